// A small ZIP writer for tests and fuzz seeds: stored and deflated entries (libdeflate),
// Zip64 records on request, and hooks to damage the archive (garbage between central
// records, lying sizes, odd methods, raw extra fields). Header-only so any test can use it.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace belvo::test {

inline void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

inline void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One little-endian field of `bytes` overwritten, for damaging a record.
inline void patch_u16(std::string& bytes, std::size_t at, std::uint16_t v) {
    std::string le;
    put_u16(le, v);
    bytes.replace(at, 2, le);
}
inline void patch_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    std::string le;
    put_u32(le, v);
    bytes.replace(at, 4, le);
}

// One little-endian value as bytes, for building binary records.
inline std::string u16(std::uint16_t v) {
    std::string out;
    put_u16(out, v);
    return out;
}
inline std::string u32(std::uint32_t v) {
    std::string out;
    put_u32(out, v);
    return out;
}
inline std::string f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    std::string out;
    put_u64(out, bits);
    return out;
}

// Raw DEFLATE (no zlib header) of `data`.
inline std::string deflate_raw(std::string_view data, int level = 6) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (c == nullptr) throw std::runtime_error("libdeflate_alloc_compressor failed");
    std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
    const std::size_t n =
        libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    if (n == 0) throw std::runtime_error("libdeflate_deflate_compress failed");
    out.resize(n);
    return out;
}

struct ZipBuilderEntry {
    std::string name;
    std::string payload;  // the bytes stored in the archive (already compressed)
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t uncompressed_size = 0;  // as declared in the central record
    bool zip64 = false;                   // sentinels in the central record, values in 0x0001
    bool zip64_extra = true;              // with zip64: write the 0x0001 record at all
    std::string central_extra;            // extra records written before the Zip64 one
    std::string local_extra;
    std::string garbage_before;  // bytes written in the central directory before this record
    std::optional<std::uint16_t> central_extra_length;  // lie about the extra-field length
    // The CRC-32 and sizes deferred to a data descriptor after the data (flag bit 3; the
    // local header's fields 0), written with its signature unless told otherwise.
    enum class Descriptor : std::uint8_t { None, Signed, Unsigned } descriptor = Descriptor::None;
};

class ZipBuilder {
  public:
    ZipBuilderEntry& add_stored(std::string name, std::string_view data) {
        ZipBuilderEntry e;
        e.name = std::move(name);
        e.payload = std::string(data);
        e.method = 0;
        e.crc32 = libdeflate_crc32(0, data.data(), data.size());
        e.uncompressed_size = data.size();
        entries_.push_back(std::move(e));
        return entries_.back();
    }

    ZipBuilderEntry& add_deflated(std::string name, std::string_view data, int level = 6) {
        ZipBuilderEntry e;
        e.name = std::move(name);
        e.payload = deflate_raw(data, level);
        e.method = 8;
        e.crc32 = libdeflate_crc32(0, data.data(), data.size());
        e.uncompressed_size = data.size();
        entries_.push_back(std::move(e));
        return entries_.back();
    }

    ZipBuilderEntry& entry(std::size_t i) { return entries_.at(i); }

    // Writes a Zip64 end record and locator, with sentinels in the classic end record
    // unless `keep_classic_fields`.
    ZipBuilder& zip64_end(bool on = true, bool keep_classic_fields = false) {
        zip64_end_ = on;
        keep_classic_fields_ = keep_classic_fields;
        return *this;
    }
    ZipBuilder& comment(std::string c) {
        comment_ = std::move(c);
        return *this;
    }
    ZipBuilder& declared_count(std::uint64_t n) {
        declared_count_ = n;
        return *this;
    }
    // Bytes placed before the first local header (a self-extractor stub, say).
    ZipBuilder& prefix(std::string p) {
        prefix_ = std::move(p);
        return *this;
    }

    std::string build() const {
        std::string out = prefix_;
        std::vector<std::uint64_t> offsets;
        for (const auto& e : entries_) {
            offsets.push_back(out.size());
            const bool deferred = e.descriptor != ZipBuilderEntry::Descriptor::None;
            put_u32(out, 0x04034B50);
            put_u16(out, 20);
            put_u16(out, deferred ? 0x0008 : 0);
            put_u16(out, e.method);
            put_u32(out, 0);
            if (deferred) {
                put_u32(out, 0);
                put_u32(out, 0);
                put_u32(out, 0);
            } else {
                put_u32(out, e.crc32);
                put_u32(out, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.payload.size()));
                put_u32(out,
                        e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.uncompressed_size));
            }
            put_u16(out, static_cast<std::uint16_t>(e.name.size()));
            put_u16(out, static_cast<std::uint16_t>(e.local_extra.size()));
            out += e.name;
            out += e.local_extra;
            out += e.payload;
            if (deferred) {
                if (e.descriptor == ZipBuilderEntry::Descriptor::Signed) put_u32(out, 0x08074B50);
                put_u32(out, e.crc32);
                put_u32(out, static_cast<std::uint32_t>(e.payload.size()));
                put_u32(out, static_cast<std::uint32_t>(e.uncompressed_size));
            }
        }
        const std::uint64_t cd_offset = out.size();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const auto& e = entries_[i];
            out += e.garbage_before;
            std::string extra = e.central_extra;
            if (e.zip64 && e.zip64_extra) {
                put_u16(extra, 0x0001);
                put_u16(extra, 24);
                put_u64(extra, e.uncompressed_size);
                put_u64(extra, e.payload.size());
                put_u64(extra, offsets[i]);
            }
            put_u32(out, 0x02014B50);
            put_u16(out, 45);
            put_u16(out, 45);
            put_u16(out, e.descriptor != ZipBuilderEntry::Descriptor::None ? 0x0008 : 0);
            put_u16(out, e.method);
            put_u32(out, 0);
            put_u32(out, e.crc32);
            put_u32(out, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.payload.size()));
            put_u32(out, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.uncompressed_size));
            put_u16(out, static_cast<std::uint16_t>(e.name.size()));
            put_u16(out, e.central_extra_length.value_or(static_cast<std::uint16_t>(extra.size())));
            put_u16(out, 0);
            put_u16(out, 0);
            put_u16(out, 0);
            put_u32(out, 0);
            put_u32(out, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offsets[i]));
            out += e.name;
            out += extra;
        }
        const std::uint64_t cd_size = out.size() - cd_offset;
        const std::uint64_t count = declared_count_.value_or(entries_.size());
        if (zip64_end_) {
            const std::uint64_t z = out.size();
            put_u32(out, 0x06064B50);
            put_u64(out, 44);
            put_u16(out, 45);
            put_u16(out, 45);
            put_u32(out, 0);
            put_u32(out, 0);
            put_u64(out, count);
            put_u64(out, count);
            put_u64(out, cd_size);
            put_u64(out, cd_offset);
            put_u32(out, 0x07064B50);
            put_u32(out, 0);
            put_u64(out, z);
            put_u32(out, 1);
        }
        const bool sentinels = zip64_end_ && !keep_classic_fields_;
        put_u32(out, 0x06054B50);
        put_u16(out, 0);
        put_u16(out, 0);
        put_u16(out, sentinels ? 0xFFFF : static_cast<std::uint16_t>(count));
        put_u16(out, sentinels ? 0xFFFF : static_cast<std::uint16_t>(count));
        put_u32(out, sentinels ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_size));
        put_u32(out, sentinels ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_offset));
        put_u16(out, static_cast<std::uint16_t>(comment_.size()));
        out += comment_;
        return out;
    }

  private:
    std::deque<ZipBuilderEntry> entries_;  // stable references for add_*()
    bool zip64_end_ = false;
    bool keep_classic_fields_ = false;
    std::optional<std::uint64_t> declared_count_;
    std::string comment_;
    std::string prefix_;
};

}  // namespace belvo::test
