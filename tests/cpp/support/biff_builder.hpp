// A writer of BIFF8 (and BIFF5) workbook streams for tests and fuzz seeds: records, the
// strings they hold, a globals substream with its sheets' substreams, and the compound file
// around them. Lengths and offsets are whatever the caller writes, so damage is easy to make.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cfb_builder.hpp"

namespace belvo::test {

inline std::string rec(std::uint16_t type, const std::string& payload) {
    std::string out;
    put_u16(out, type);
    put_u16(out, static_cast<std::uint16_t>(payload.size()));
    return out + payload;
}

inline std::string u16s(std::initializer_list<std::uint16_t> values) {
    std::string out;
    for (auto v : values)
        put_u16(out, v);
    return out;
}

// An XLUnicodeString with 8-bit characters.
inline std::string xl_string(const std::string& latin1) {
    return u16s({static_cast<std::uint16_t>(latin1.size())}) + std::string(1, '\0') + latin1;
}

inline std::string bof(std::uint16_t version, std::uint16_t kind) {
    return rec(0x0809, u16s({version, kind}) + std::string(12, '\0'));
}

inline std::string eof() {
    return rec(0x000A, "");
}

inline std::string cell_header(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
    return u16s({row, col, xf});
}

// A workbook stream in a compound file; streams below 4096 bytes would go to the mini
// stream, so the cutoff is set to 0 and every stream lies in regular sectors.
inline std::vector<std::uint8_t> compound(const std::string& stream,
                                          const char16_t* name = u"Workbook") {
    test::CfbWriter w;
    w.cutoff = 0;
    w.dir = {{u"Root Entry", 5}, {name, 2, 2, stream.size()}};
    const std::size_t sectors = (stream.size() + 511) / 512;
    for (std::size_t i = 0; i < sectors; ++i) {
        const auto n = static_cast<std::uint32_t>(2 + i);
        w.sectors[n] = stream.substr(i * 512, 512);
        w.fat[n] = i + 1 < sectors ? n + 1 : test::kEnd;
    }
    const std::string file = w.build();
    return {file.begin(), file.end()};
}

// Globals, then the sheets' substreams with BOUNDSHEET offsets patched to where they land.
inline std::string workbook(const std::string& globals_body,
                            const std::vector<std::string>& sheet_names,
                            const std::vector<std::string>& sheet_bodies,
                            std::uint16_t version = 0x0600, std::uint8_t hidden_sheet = 0xFF) {
    std::string head = bof(version, 0x0005) + globals_body;
    std::vector<std::size_t> patch;
    for (std::size_t i = 0; i < sheet_names.size(); ++i) {
        std::string payload = u32(0);
        payload += static_cast<char>(i == hidden_sheet ? 1 : 0);
        payload += '\0';
        payload += static_cast<char>(sheet_names[i].size());
        if (version == 0x0600) payload += '\0';
        payload += sheet_names[i];
        patch.push_back(head.size() + 4);
        head += rec(0x0085, payload);
    }
    head += eof();
    for (std::size_t i = 0; i < sheet_bodies.size(); ++i) {
        const std::string offset = u32(static_cast<std::uint32_t>(head.size()));
        head.replace(patch[i], 4, offset);
        head += bof(version, 0x0010) + sheet_bodies[i] + eof();
    }
    return head;
}

}  // namespace belvo::test
