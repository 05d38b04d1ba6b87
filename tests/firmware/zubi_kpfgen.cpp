// zubi-kpfgen: writes a firmware file for tests and benchmarks.
//   zubi-kpfgen OUT [--image BYTES] [--cne BYTES] [--hw ID] [--hwver N] [--swid N] [--version N]
//                   [--corrupt magic|image-crc|cne-crc|image-length|negative-length|truncated|no-images]
// Numbers are decimal or hex with 0x. Without --corrupt the file is valid: a main image (default
// 4096 bytes) and, with --cne, a configuration block before it, for hardware --hw.--hwver.
#include "KpfBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Returns 2 so that callers can write return Usage(); wrong arguments thus end with 2 and a failed
// write with 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: zubi-kpfgen OUT [--image BYTES] [--cne BYTES] [--hw ID] [--hwver N] [--swid N] "
                 "[--version N] [--corrupt magic|image-crc|cne-crc|image-length|negative-length|"
                 "truncated|no-images]\n");
    return 2;
}

// Accepts the text only if strtoll used all of it: "12k" stops at the k and fails, and empty text
// fails because end never moves. Base 0 lets the prefix choose the base, so "0x10" gives 16.
bool Number(const char* text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 0);
    return end != text && *end == '\0';
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        return Usage();
    }
    const std::string out = argv[1];
    long long image = 4096, cne = 0, hw = 0x1234, hwver = 2, swid = 0x78, version = 1;
    std::string corrupt;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so a name in last place is refused whatever it is.
        if (i + 1 >= argc) {
            return Usage();
        }
        const char* value = argv[++i];
        long long* target = arg == "--image"     ? &image
                            : arg == "--cne"     ? &cne
                            : arg == "--hw"      ? &hw
                            : arg == "--hwver"   ? &hwver
                            : arg == "--swid"    ? &swid
                            : arg == "--version" ? &version
                                                 : nullptr;
        // Tested before target, which is null for --corrupt because its value is text and not a
        // number.
        if (arg == "--corrupt") {
            corrupt = value;
        } else if (target == nullptr || !Number(value, *target) || (target == &image && image < 0) ||
                   (target == &cne && cne < 0)) {
            return Usage();
        }
    }
    // Sizes below zero were refused above, since the cast to size_t would make -1 a huge count.
    // The 16-bit casts keep the bits of large IDs: 0xFFFF becomes -1.
    KpfBuilder file = KpfBuilder::Firmware(static_cast<std::size_t>(image), static_cast<std::size_t>(cne),
                                           static_cast<int16_t>(hw), static_cast<int16_t>(hwver),
                                           static_cast<int32_t>(swid), static_cast<int32_t>(version));
    std::vector<uint8_t> bytes;
    if (corrupt.empty()) {
    } else if (corrupt == "magic") {
        file.Header().Magic[3] ^= 1;
    } else if (corrupt == "image-crc") {
        // Flipping one bit guarantees a CRC that differs from the stored one.
        file.Entry(KpfBuilder::Image1).CRC ^= 1;
    } else if (corrupt == "cne-crc" && cne > 0) {
        // Without --cne there is no block to damage, so this name falls through to the usage
        // error.
        file.Entry(KpfBuilder::CNE).CRC ^= 1;
    } else if (corrupt == "image-length") {
        // Adds 1048576 to the length while the image itself keeps its size.
        file.Entry(KpfBuilder::Image1).Length += 1 << 20;
    } else if (corrupt == "negative-length") {
        file.Entry(KpfBuilder::Image1).Length = -1;
    } else if (corrupt == "no-images") {
        file.Entry(KpfBuilder::Image1) = KpfEntry{};
        file.Entry(KpfBuilder::CNE) = KpfEntry{};
    } else if (corrupt != "truncated") {
        // Reached by unknown names; "truncated" passes because it cuts the finished bytes further
        // down.
        return Usage();
    }
    bytes = file.Bytes();
    if (corrupt == "truncated") {
        bytes.resize(40); // shorter than the header
    }
    std::FILE* f = std::fopen(out.c_str(), "wb");
    // The order matters: a failed open stops before fwrite. fclose is checked too, because
    // buffered data may first fail to reach the disk there.
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "zubi-kpfgen: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
