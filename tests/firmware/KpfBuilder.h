#pragma once

#include "KpfHeader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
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

    // A valid firmware file for a device of this hardware: a main image of imageSize bytes and, when
    // cneSize is not 0, a configuration block before it; dates and identifiers filled in.
    static KpfBuilder Firmware(std::size_t imageSize, std::size_t cneSize, int16_t hardwareId,
                               int16_t hardwareVersion, int32_t swid = 0x78, int32_t softwareVersion = 300) {
        KpfBuilder b;
        const std::string date = "20070315";
        const std::string time = "10203000";
        std::copy(date.begin(), date.end(), b.header_.Date.begin());
        std::copy(time.begin(), time.end(), b.header_.Time.begin());
        b.header_.HeaderWord = {1, 0, 0, 0};
        b.header_.SWID = swid;
        b.header_.SoftwareVersion = softwareVersion;
        b.Hardware(hardwareId, hardwareVersion);
        if (cneSize > 0) {
            b.Block(CNE, Pattern(cneSize, 0x31));
            b.Entry(CNE).Parameter = {0xC1, 0xC2, 0xC3, 0xC4};
        }
        b.Block(Image1, Pattern(imageSize, 0x52));
        b.Entry(Image1).Parameter = {0xA1, 0xA2, 0xA3, 0xA4};
        return b;
    }

    // The bytes of one block as the file holds them (bytes past the end of the file as zeros).
    std::vector<uint8_t> BlockOf(Which which) const {
        const KpfEntry& e = which == CNE ? header_.CNE : which == Image1 ? header_.Image1 : header_.Image2;
        const std::vector<uint8_t> file = Bytes();
        std::vector<uint8_t> out(static_cast<std::size_t>(std::max(e.Length, 0)), 0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::size_t at = static_cast<std::size_t>(e.Offset) + i;
            out[i] = at < file.size() ? file[at] : 0;
        }
        return out;
    }

    bool WriteFile(const std::string& path) const {
        const std::vector<uint8_t> bytes = Bytes();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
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
