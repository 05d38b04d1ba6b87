#pragma once

#include "KpfHeader.h"

#include <cstdint>
#include <string>
#include <vector>

// Builds firmware files for tests: a header, blocks placed after it with correct CRCs, and entry
// fields that a test may then break. Written independently of the code under test (own CRC, own
// little-endian writer) so that a fault in either shows.
class KpfBuilder {
public:
    enum Which { CNE, Image1, Image2 };

    KpfBuilder() { header_.Magic = {'k', 'Q', 'x', 'V'}; }

    static uint32_t Crc32(const std::vector<uint8_t>& data) {
        if (data.empty()) {
            return 0;
        }
        uint32_t crc = 0xFFFFFFFFu;
        for (uint8_t byte : data) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        return ~crc;
    }

    static std::vector<uint8_t> Pattern(std::size_t size, uint8_t seed) {
        std::vector<uint8_t> out(size);
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = static_cast<uint8_t>(seed + i * 7);
        }
        return out;
    }

    KpfHeader& Header() { return header_; }
    KpfEntry& Entry(Which which) {
        return which == CNE ? header_.CNE : which == Image1 ? header_.Image1 : header_.Image2;
    }

    // Appends a block after the header and what came before, with its entry filled in correctly.
    KpfBuilder& Block(Which which, const std::vector<uint8_t>& data) {
        KpfEntry& entry = Entry(which);
        entry.Offset = static_cast<int32_t>(Kpf::kHeaderSize + body_.size());
        entry.Length = static_cast<int32_t>(data.size());
        entry.CRC = Crc32(data);
        body_.insert(body_.end(), data.begin(), data.end());
        return *this;
    }
    KpfBuilder& Hardware(int16_t id, int16_t version) {
        header_.HardwareID = id;
        header_.HardwareVersion = version;
        return *this;
    }
    // Extra bytes after the blocks.
    KpfBuilder& Tail(std::size_t count) {
        body_.resize(body_.size() + count, 0xEE);
        return *this;
    }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        Put(out, header_.Magic);
        Put(out, header_.HeaderWord);
        Put(out, header_.Date);
        Put(out, header_.Time);
        Le(out, static_cast<uint32_t>(header_.SWID), 4);
        Le(out, static_cast<uint32_t>(header_.SoftwareVersion), 4);
        Le(out, static_cast<uint16_t>(header_.HardwareID), 2);
        Le(out, static_cast<uint16_t>(header_.HardwareVersion), 2);
        Put(out, header_.Reserved);
        for (const KpfEntry* e : {&header_.Image1, &header_.Image2, &header_.CNE}) {
            Le(out, static_cast<uint32_t>(e->Offset), 4);
            Put(out, e->Parameter);
            Le(out, static_cast<uint32_t>(e->Length), 4);
            Le(out, e->CRC, 4);
        }
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    template <typename Array> static void Put(std::vector<uint8_t>& out, const Array& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    static void Le(std::vector<uint8_t>& out, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }

    KpfHeader header_;
    std::vector<uint8_t> body_;
};
