// Fuzzes the whole turbo load from bytes. The input is the first worksheet of an otherwise
// valid package (stored, so the scan sees it as given) and, separately, a whole package. The
// load must never crash, and the sheet scan cut into any number of chunks must give exactly
// the one-chunk result, error included.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_seeds.hpp"
#include "package/scan/shared_strings.hpp"
#include "turbo/mod/load.hpp"
#include "turbo/scan/sheet_scan.hpp"
#include "xlsx_fixture.hpp"

using namespace belvo;

namespace {

// The scan as bytes: the body, every value, string, record and count.
std::string flatten(const package::PackageResult<turbo::SheetScan>& scan) {
    if (!scan) return "error " + scan.error().message;
    const turbo::ChunkScan& s = scan->cells;
    std::string out = std::to_string(scan->body.start) + "-" + std::to_string(scan->body.end) +
                      "|" + std::to_string(s.row_count) + "x" + std::to_string(s.column_count);
    for (const auto& h : s.header)
        out += "|h" + h;
    const auto put = [&](const void* p, std::size_t n) {
        out.append(static_cast<const char*>(p), n);
    };
    // Present cells and non-zero styles only, by row: a column may be sparse, and a sheet
    // of a few cells far apart would otherwise cost a million rows per column.
    for (const auto& c : s.columns) {
        out += "|k" + std::to_string(static_cast<int>(c.kind));
        fuzz::require(c.size() <= s.row_count);
        c.for_each_present(s.row_count, [&](std::size_t r, const turbo::MixedCell& cell) {
            out += "@" + std::to_string(r);
            if (cell.tag == turbo::MixedCell::kNumber) {
                put(&cell.number, 8);
            } else {
                out += s.strings.get(cell.id);
            }
        });
    }
    for (const auto& st : s.style_columns) {
        fuzz::require(st.size() <= s.row_count);
        out += "|s";
        for (std::size_t r = 0; r < st.size(); ++r)
            if (st[r] != 0) out += "@" + std::to_string(r) + "=" + std::to_string(st[r]);
    }
    for (const auto& f : s.formulas.records) {
        put(&f.kind, 4);
        put(&f.row, 4);
        put(&f.col, 4);
        put(&f.si, 4);
        if (f.kind != turbo::FormulaKind::Shared) out += s.formulas.texts.get(f.text_id);
    }
    for (const auto& a : s.formulas.masters)
        out += std::to_string(a.si) + "@" + std::to_string(a.row) + "," + std::to_string(a.col) +
               std::string(s.formulas.texts.get(a.text_id));
    for (const auto& e : s.errors)
        out += "|e" + std::string(cell_error_literal(e.kind)) + std::to_string(e.row) + "," +
               std::to_string(e.col);
    for (const auto& d : s.row_attributes)
        out += "|r" + std::to_string(d.row);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string wide = "<worksheet><sheetData>";
    for (int r = 1; r <= 40; ++r) {
        const std::string n = std::to_string(r % 9 == 0 ? r - 3 : r);
        wide += (r % 5 == 0 ? std::string("<row>") : "<row r=\"" + n + "\" ht=\"3\">") +
                "<c r=\"A" + n + "\"><f t=\"shared\" ref=\"A1:A4\" si=\"0\">B1</f><v>" + n +
                "</v></c><c t=\"s\"><v>" + std::to_string(r % 3) + "</v></c></row>";
    }
    wide += "</sheetData></worksheet>";
    fuzz::write_seeds(argc, argv, {std::string(fuzz::kSheetOfEveryKind), wide});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const turbo::ScanFlags flags{turbo::ScanFlags::kStyles | turbo::ScanFlags::kFormulas |
                                 turbo::ScanFlags::kSheetMeta};
    const auto sst = package::parse_shared_strings(fuzz::kSharedStrings);
    if (const auto start = turbo::find_sheet_data_start(bytes)) {
        const std::string serial = flatten(turbo::scan_sheet_from(bytes, *start, 1, &sst, flags));
        fuzz::require(
            flatten(turbo::scan_sheet_from(bytes, *start, 2 + size % 31, &sst, flags)) == serial);
    }

    const std::string package = fuzz::xlsx_package(bytes, "<worksheet/>", false, false, false);
    for (std::uint64_t sheet : {0u, 1u}) {
        auto book = turbo::load_turbo_workbook_bytes(package,
                                                     turbo::Features{turbo::Features::kAll}, sheet);
        if (book) fuzz::require(book->sheets.size() == 1);
    }
    (void)turbo::load_turbo_workbook_bytes(bytes, turbo::Features{turbo::Features::kAll}, 0);
    return 0;
}
