// Writes XLSB records and packages for tests and fuzz seeds, since no common tool writes
// XLSB. Records are framed as the format frames them (variable-length type and size); the
// package holds the workbook, its relationships, and the shared-string, style and worksheet
// parts a test gives. Header-only, on top of the ZIP writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zip_builder.hpp"

namespace belvo::test::xlsb {

// Seven bits a byte, low bits first, the high bit set on every byte but the last.
inline void put_varint(std::string& out, std::uint32_t v) {
    do {
        const std::uint8_t low = v & 0x7F;
        v >>= 7;
        out.push_back(static_cast<char>(v != 0 ? low | 0x80 : low));
    } while (v != 0);
}

inline std::string rec(std::uint32_t type, std::string_view payload = {}) {
    std::string out;
    put_varint(out, type);
    put_varint(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}

inline std::string u8(std::uint8_t v) {
    return std::string(1, static_cast<char>(v));
}
using test::f64;
using test::u16;
using test::u32;

// An XLWideString of UTF-16 text.
inline std::string wide(std::u16string_view text) {
    std::string out = u32(static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text)
        put_u16(out, static_cast<std::uint16_t>(c));
    return out;
}
inline std::string wide(std::string_view ascii) {
    return wide(std::u16string(ascii.begin(), ascii.end()));
}

// The Cell structure that opens every cell record: column and style index.
inline std::string cell(std::uint32_t col, std::uint32_t style = 0) {
    return u32(col) + u32(style);
}
// What opens a short cell record: the style alone, the column being the one after the
// previous cell of the row.
inline std::string short_cell(std::uint32_t style = 0) {
    return u32(style);
}
inline std::string row_header(std::uint32_t row) {
    return rec(0, u32(row) + u32(0) + u16(300) + u16(0) + u8(0) + u32(0));
}
// An RkNumber holding an integer.
inline std::uint32_t rk_int(std::int32_t v) {
    return (static_cast<std::uint32_t>(v) << 2) | 2;
}

struct Sheet {
    std::string name;
    std::uint32_t state = 0;  // 0 visible, 1 hidden, 2 very hidden
    std::string records;      // the sheet-data records (rows and cells)
    bool chart = false;       // a chart sheet: `records` is its whole part
};

// BrtName: flags, shortcut key, scope (none), name, token list, no comment.
inline std::string name_record(std::string_view name, std::string_view rgce,
                               std::uint32_t flags = 0) {
    return rec(39, u32(flags) + u8(0) + u32(0xFFFFFFFF) + wide(name) +
                       u32(static_cast<std::uint32_t>(rgce.size())) + std::string(rgce) + u32(0) +
                       u32(0xFFFFFFFF));
}

// The workbook part: properties, sheets, one self supporting link whose external sheets are
// `xti` (pairs of sheet indices), then `names` (BrtName records).
inline std::string workbook_part(const std::vector<Sheet>& sheets, bool date1904,
                                 const std::vector<std::pair<std::int32_t, std::int32_t>>& xti,
                                 std::string_view names) {
    std::string out = rec(131) + rec(153, u32(date1904 ? 1 : 0) + u32(0) + wide("")) + rec(143);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        out += rec(156, u32(sheets[i].state) + u32(static_cast<std::uint32_t>(i + 1)) +
                            wide("rId" + std::to_string(i + 1)) + wide(sheets[i].name));
    }
    out += rec(144) + rec(353) + rec(357);
    std::string x = u32(static_cast<std::uint32_t>(xti.size()));
    for (const auto& [first, last] : xti)
        x +=
            u32(0) + u32(static_cast<std::uint32_t>(first)) + u32(static_cast<std::uint32_t>(last));
    out += rec(362, x) + rec(354);
    out += names;
    return out + rec(132);
}

inline std::string shared_strings_part(const std::vector<std::u16string>& items) {
    const auto n = static_cast<std::uint32_t>(items.size());
    std::string out = rec(159, u32(n) + u32(n));
    for (const auto& item : items)
        out += rec(19, u8(0) + wide(item));
    return out + rec(160);
}

// Custom formats (id, code), then one cell XF per entry of `xf_formats`. A style XF with a
// date format sits in the cell-style XFs, which cells never use.
inline std::string styles_part(const std::vector<std::pair<std::uint16_t, std::string>>& formats,
                               const std::vector<std::uint16_t>& xf_formats) {
    auto xf = [](std::uint16_t fmt) {
        return rec(47, u16(0xFFFF) + u16(fmt) + std::string(12, '\0'));
    };
    std::string out = rec(278) + rec(615, u32(static_cast<std::uint32_t>(formats.size())));
    for (const auto& [id, code] : formats)
        out += rec(44, u16(id) + wide(code));
    out += rec(616) + rec(626, u32(1)) + xf(14) + rec(627);
    out += rec(617, u32(static_cast<std::uint32_t>(xf_formats.size())));
    for (std::uint16_t f : xf_formats)
        out += xf(f);
    return out + rec(618) + rec(279);
}

inline std::string sheet_part(std::string_view records) {
    return rec(129) + rec(145) + std::string(records) + rec(146) + rec(130);
}

struct Package {
    std::vector<Sheet> sheets;
    bool date1904 = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> xti;
    std::string names;
    std::vector<std::u16string> shared_strings;
    std::vector<std::pair<std::uint16_t, std::string>> formats;
    std::vector<std::uint16_t> xf_formats{0};
    // Parts stored rather than deflated, so that a fuzzer's mutations reach the records.
    bool stored = false;

    std::string part_name(std::size_t i) const {
        return (sheets[i].chart ? "xl/chartsheets/sheet" : "xl/worksheets/sheet") +
               std::to_string(i + 1) + ".bin";
    }

    std::string build() const {
        std::string wb_rels =
            "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
            "package/2006/relationships\">";
        const std::string t =
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            wb_rels += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + t +
                       (sheets[i].chart ? "chartsheet" : "worksheet") + "\" Target=\"" +
                       part_name(i).substr(3) + "\"/>";
        }
        wb_rels += "<Relationship Id=\"rIdS\" Type=\"" + t +
                   "sharedStrings\" Target=\"sharedStrings.bin\"/>" +
                   "<Relationship Id=\"rIdY\" Type=\"" + t + "styles\" Target=\"styles.bin\"/>" +
                   "</Relationships>";
        ZipBuilder zip;
        auto add = [&](std::string name, std::string_view data) {
            if (stored) {
                zip.add_stored(std::move(name), data);
            } else {
                zip.add_deflated(std::move(name), data);
            }
        };
        add("_rels/.rels",
            "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
            "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"r1\" "
            "Type=\"" +
                t + "officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>");
        add("xl/workbook.bin", workbook_part(sheets, date1904, xti, names));
        add("xl/_rels/workbook.bin.rels", wb_rels);
        add("xl/sharedStrings.bin", shared_strings_part(shared_strings));
        add("xl/styles.bin", styles_part(formats, xf_formats));
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            add(part_name(i), sheets[i].chart ? sheets[i].records : sheet_part(sheets[i].records));
        }
        return zip.build();
    }
};

}  // namespace belvo::test::xlsb
