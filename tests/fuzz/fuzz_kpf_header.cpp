// The firmware file header and integrity check over arbitrary file contents: no crash, no read
// outside the input, and a file that passes gives the upload exactly the blocks that were checked.
#include "FuzzCheck.h"
#include "KpfHeader.h"
#include "KpfImage.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    const KpfHeader header = Kpf::ParseHeader(file);
    (void)Kpf::HasMagic(header);
    (void)Kpf::HardwareFits(header, header.SWID, header.SoftwareVersion);

    const Kpf::IntegrityReport report = Kpf::CheckIntegrity(QStringLiteral("fuzz.kpf"), file);
    FUZZ_CHECK(report.bad || report.errorLines.isEmpty());
    if (!report.bad) {
        for (const KpfEntry* entry : {&header.CNE, &header.Image1, &header.Image2}) {
            if (entry->Offset != 0) {
                const std::vector<uint8_t> block = Kpf::BlockBytes(*entry, file);
                FUZZ_CHECK(block.size() == static_cast<std::size_t>(entry->Length));
                FUZZ_CHECK(Kpf::BlockCrc(block) == entry->CRC);
                // The upload's frames put together are the block that was checked.
                const Kpf::ByteReader reader = [file](int64_t offset, int32_t length) {
                    const auto from = static_cast<std::size_t>(std::min<int64_t>(offset, file.size()));
                    const std::size_t count = std::min(file.size() - from, static_cast<std::size_t>(length));
                    return std::vector<uint8_t>(file.begin() + from, file.begin() + from + count);
                };
                std::vector<uint8_t> framed;
                for (int32_t from = 0; from < entry->Length; from += 1450) {
                    const std::vector<uint8_t> frame = Kpf::BlockBytes(*entry, reader, from, 1450);
                    framed.insert(framed.end(), frame.begin(), frame.end());
                }
                FUZZ_CHECK(framed == block);
            }
        }
    }
    return 0;
}
