// A writer of small version-3 compound files for tests and fuzz seeds: sector 0 holds the
// FAT, sector 1 the directory, later sectors whatever the test puts there. Every header
// field and FAT link can be bent to damage the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zip_builder.hpp"

namespace belvo::test {

constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;

struct CfbDir {
    std::u16string name;
    std::uint8_t type;
    std::uint32_t start = kEnd;
    std::uint64_t size = 0;
};

struct CfbWriter {
    std::vector<CfbDir> dir;
    std::map<std::uint32_t, std::string> sectors;  // extra sectors by number (>= 2)
    std::map<std::uint32_t, std::uint32_t> fat{{0, kFatSect}, {1, kEnd}};
    std::uint32_t first_dir = 1;
    std::uint32_t first_mini_fat = kEnd;
    std::uint32_t first_difat = kEnd;
    std::uint32_t cutoff = 4096;

    std::string build() const {
        std::string out("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        out += std::string(16, '\0');
        put_u16(out, 0x3E);
        put_u16(out, 3);
        put_u16(out, 0xFFFE);
        put_u16(out, 9);
        put_u16(out, 6);
        out += std::string(6, '\0');
        put_u32(out, 0);  // directory sectors (v3)
        put_u32(out, 1);  // FAT sectors
        put_u32(out, first_dir);
        put_u32(out, 0);
        put_u32(out, cutoff);
        put_u32(out, first_mini_fat);
        put_u32(out, 0);
        put_u32(out, first_difat);
        put_u32(out, 0);
        put_u32(out, 0);  // the FAT lives in sector 0
        for (int i = 1; i < 109; ++i)
            put_u32(out, kFree);

        std::uint32_t last = 1;
        for (const auto& [n, bytes] : sectors)
            last = std::max(last, n);
        for (std::uint32_t i = 0; i < 128; ++i) {
            auto it = fat.find(i);
            put_u32(out, it == fat.end() ? kFree : it->second);
        }
        std::string directory;
        for (const auto& d : dir) {
            std::string entry;
            for (char16_t c : d.name)
                put_u16(entry, c);
            put_u16(entry, 0);
            entry.resize(64, '\0');
            put_u16(entry, static_cast<std::uint16_t>(2 * (d.name.size() + 1)));
            entry.push_back(static_cast<char>(d.type));
            entry.push_back(1);
            for (int i = 0; i < 3; ++i)
                put_u32(entry, kFree);
            entry += std::string(16 + 4 + 16, '\0');
            put_u32(entry, d.start);
            test::put_u64(entry, d.size);
            directory += entry;
        }
        directory.resize(512, '\0');
        out += directory;
        for (std::uint32_t n = 2; n <= last; ++n) {
            auto it = sectors.find(n);
            std::string s = it == sectors.end() ? std::string() : it->second;
            s.resize(512, '\0');
            out += s;
        }
        return out;
    }
};

// An encrypted package: a root with a one-sector mini stream, a small EncryptionInfo in it
// and a large EncryptedPackage stream in regular sectors.
inline CfbWriter encrypted_package_cfb() {
    CfbWriter w;
    w.dir = {{u"Root Entry", 5, 2, 512},
             {u"EncryptionInfo", 2, 0, 200},
             {u"EncryptedPackage", 2, 3, 4096}};
    w.sectors[2] = "mini stream";
    w.fat[2] = kEnd;
    for (std::uint32_t n = 3; n < 11; ++n) {
        w.sectors[n] = "package";
        w.fat[n] = n + 1 < 11 ? n + 1 : kEnd;
    }
    return w;
}

}  // namespace belvo::test
