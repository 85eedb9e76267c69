// Fuzzes the editor: the input's first byte gives the length of an edit script, the script
// follows, and the rest is a package. The package is opened, the script's edits are queued
// (values of every kind, styles, inserts and deletes of rows and columns, and range moves on
// the package's sheets) and the model is saved to bytes. A failure must be a refusal or a
// package error with its message; a saved package must reopen, validate without a finding its
// input lacked, and equal a second save of the same model; the opened bytes never change.
// Before any edit, every stored cell is read as the editor's item access reads it.
// The script's first insert is also saved alone followed by the delete of the same band:
// where nothing lies near the grid's edge for the insert to cut, every cell's value, every
// formula (as the cells read it back) and every merged range and link comes back. Likewise
// its first range move down or right, translated, followed by the move back, where the
// destination holds no cell and no merge or link lies across either rectangle.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "base/text.hpp"
#include "edit/overlay/model.hpp"
#include "edit/overlay/sheet_reads.hpp"
#include "edit/save/save.hpp"
#include "fuzz_seeds.hpp"
#include "package/decode/encoding.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/sheet_walk.hpp"
#include "package/structural/sheet_links.hpp"
#include "package/structural/styles_index.hpp"
#include "package/zipmin.hpp"
#include "package_bound.hpp"
#include "validate/validate.hpp"
#include "write/scanner/sheet_scanner.hpp"
#include "xlsx_fixture.hpp"

using namespace belvo;

namespace {

constexpr std::size_t kOpBytes = 5;

std::vector<validate::Finding> findings(std::shared_ptr<const std::string> bytes) {
    return validate::validate_bytes(std::move(bytes)).report.findings;
}

constexpr int kKinds = 12;
constexpr int kMove = 11;

// The range move an op of kind 11 queues: one to four rows by one to four columns from the
// op's cell, moved -7 to 8 rows and -2 to 2 columns, translated when the column byte's high
// bit is set.
struct MoveOp {
    edit::RangeMove move;
    bool translate = false;
};
MoveOp move_op(const std::uint8_t* op) {
    const std::uint32_t row = op[2] == 255 ? belvo::kMaxRows - 1 : op[2] % 40u;
    const std::uint32_t col = op[3] % 12u;
    const CellRange source{row, col, row + (op[4] & 3u), col + ((op[4] >> 2) & 3u)};
    return {edit::RangeMove{source, std::int64_t{(op[4] >> 4) & 15} - 7,
                            std::int64_t{op[2] / 40 % 5} - 2},
            op[3] >= 128};
}

// The insert or delete an op of kinds 7 to 10 queues: rows or columns, at the op's row or
// column, one to four of them.
edit::AxisEdit axis_edit(const std::uint8_t* op) {
    const int kind = op[0] % kKinds;
    const bool columns = kind >= 9;
    const std::uint32_t first = columns ? (op[3] == 255 ? belvo::kMaxCols - 1 : op[3] % 12u)
                                        : (op[2] == 255 ? belvo::kMaxRows - 1 : op[2] % 40u);
    const std::int64_t amount = 1 + op[4] % 4;
    return {columns, first, kind % 2 == 1 ? amount : -amount};
}

// One op: kind, sheet, row, column, value. Rows reach past the sheet's usual span at times,
// and the last row of the grid.
void queue(edit::EditModel& model, const std::vector<std::string>& sheets, const std::uint8_t* op) {
    const std::string& sheet = sheets[op[1] % sheets.size()];
    const std::uint32_t row = op[2] == 255 ? belvo::kMaxRows - 1 : op[2] % 40u;
    const std::uint32_t col = op[3] % 12u;
    const edit::CellKey key{row, col};
    if (op[0] % kKinds == kMove) {
        const MoveOp m = move_op(op);
        edit::push_range_move(model, sheet, m.move, m.translate);
        return;
    }
    if (op[0] % kKinds >= 7) {
        edit::push_axis_edit(model, sheet, axis_edit(op));
        return;
    }
    switch (op[0] % kKinds) {
        case 0:
            edit::set_overlay_cell(model, sheet, key, write::cell::Number{op[4] * 0.5});
            break;
        case 1:
            edit::set_overlay_cell(model, sheet, key,
                                   write::cell::Text{std::string(op[4] % 4, "x<&\""[op[4] % 4])});
            break;
        case 2:
            edit::set_overlay_cell(model, sheet, key,
                                   write::cell::DateSerial{40000.0 + op[4] / 4.0});
            break;
        case 3:
            edit::set_overlay_cell(model, sheet, key, write::CellInput{});
            break;
        case 4:
            edit::set_overlay_cell(model, sheet, key,
                                   write::cell::Bool{static_cast<std::uint8_t>(op[4] & 1u)});
            break;
        default: {
            write::StyleSpec style;
            if (op[4] & 1u) {
                style.font = write::FontSpec{};
                style.font->b = true;
            }
            if (op[4] & 2u)
                style.fill = write::PatternFill{"solid", write::RgbColor{0xFF00FF00u}, {}};
            if (op[4] & 4u) style.num_fmt = (op[4] & 8u) ? "0.00" : "0.0\" x\"";
            if (op[4] & 16u) style.border = write::BorderSpec{};
            edit::set_overlay_style(model, sheet, key, std::move(style));
        }
    }
}

std::string seed(std::string_view script, const std::string& package) {
    return std::string(1, static_cast<char>(script.size())) + std::string(script) + package;
}

// What a round trip must give back of one sheet part: every cell's value, a formula by its
// text (letters in either case: a moved reference is written in upper case), the merged
// ranges and the links' cells.
struct SheetShape {
    std::vector<std::string> cells;
    std::vector<CellRange> merges;
    std::vector<CellRange> links;
    bool operator==(const SheetShape&) const = default;
};

// A part as the editor's open and validation take it: where a damaged archive names one entry
// twice, the later entry is the part, read as its text (a UTF-16 part transcoded), so that a
// part carried as stored and the same part rewritten in UTF-8 compare alike.
std::optional<std::string> read_part(std::string_view zip, std::string_view name) {
    const auto index = package::index_entries(zip);
    if (!index) return std::nullopt;
    const package::ZipEntry* last = nullptr;
    for (const package::ZipEntry& e : index->entries)
        if (e.name == name) last = &e;
    if (!last) return std::nullopt;
    auto bytes = package::read_indexed_entry(zip, *last);
    if (!bytes) return std::nullopt;
    (void)package::take_part_text(*bytes);
    return std::move(*bytes);
}

// Whether validation counts the cell formats of these styles, so that it checked the cells'
// style indices against them: a <cellXfs> list holding at least one <xf>. Against an empty
// or self-closed list it checks nothing, and a save that fills the list exposes indices the
// input already had wrong.
bool counts_cell_formats(std::string_view styles) {
    const auto xfs = package::find_styles_list(styles, package::kCellXfs);
    return xfs && !xfs->entries.empty();
}

// Reads every cell the sheets store through the editor's stored sheet, each shared formula's
// member made into its text.
void read_stored_cells(const edit::EditModel& model, std::string_view zip,
                       const std::vector<std::string>& sheets) {
    for (const std::string& name : sheets) {
        const auto stored = edit::scan_stored_sheet(edit::scan_input(model, name));
        const std::string* part = edit::sheet_part(model, name);
        if (!stored || !*stored || part == nullptr) continue;
        const auto bytes = read_part(zip, *part);
        if (!bytes) continue;
        const auto sheet = write::scan_sheet_cells(*bytes, package::SharedStrings{}, {});
        if (!sheet) continue;
        for (const write::RowSpec& row : sheet->rows) {
            if (row.row == 0) continue;  // a row number that does not read
            for (const write::SheetCell& cell : row.cells) {
                const CellCoord at{row.row - 1, cell.col - 1};
                (void)(*stored)->find(at);
                (void)(*stored)->text_bytes(at);
            }
        }
    }
}

std::optional<SheetShape> shape_of(std::string_view zip, const std::string& part) {
    const auto bytes = read_part(zip, part);
    if (!bytes) return std::nullopt;
    const package::SharedStrings none;
    auto sheet = write::scan_sheet_cells(*bytes, none, {});
    if (!sheet) return std::nullopt;
    // The cells an array formula or data table fills hold its results, which a save that
    // changes values drops with every cached result.
    std::vector<CellRange> filled;
    for (const write::RowSpec& row : sheet->rows) {
        for (const write::SheetCell& cell : row.cells) {
            const write::cell::Formula* f = write::formula_if(&cell.value);
            if (!f) continue;
            std::string_view ref;
            if (const auto* a = std::get_if<write::ArrayFormula>(&f->kind)) ref = a->ref;
            if (const auto* d = std::get_if<write::DataTableFormula>(&f->kind)) ref = d->ref;
            if (const auto range = package::parse_a1_reference(ref)) filled.push_back(*range);
        }
    }
    const auto is_filled = [&](std::uint32_t row, std::uint32_t col) {
        return std::any_of(filled.begin(), filled.end(), [&](const CellRange& r) {
            return row - 1 >= r.first_row && row - 1 <= r.last_row && col - 1 >= r.first_col &&
                   col - 1 <= r.last_col;
        });
    };
    SheetShape shape;
    for (const write::RowSpec& row : sheet->rows) {
        for (const write::SheetCell& cell : row.cells) {
            if (!write::formula_if(&cell.value) && is_filled(row.row, cell.col)) continue;
            std::string text = std::to_string(row.row) + ":" + std::to_string(cell.col) + "=";
            if (const write::cell::Formula* f = write::formula_if(&cell.value)) {
                text += 'f';
                for (const char c : f->text)
                    text += ascii_upper(c);
            } else if (const auto* t = std::get_if<write::cell::Text>(&cell.value)) {
                text += "t" + std::string(t->text);
            } else if (const auto* n = std::get_if<write::cell::Number>(&cell.value)) {
                text += "n" + std::to_string(n->value);
            } else {
                text += std::to_string(cell.value.index());
            }
            shape.cells.push_back(std::move(text));
        }
    }
    shape.merges = package::read_merge_cells(*bytes);
    for (const auto& link : package::read_hyperlinks(*bytes, {}).links)
        shape.links.push_back(link.ref);
    return shape;
}

// The first insert of the script saved alone, then the delete of its band: each sheet as it
// was, where nothing lies near the grid's edge (a row or column the insert could push past
// it); an edit refused either way proves nothing.
void round_trip(const std::shared_ptr<const std::string>& bytes,
                const std::vector<std::string>& sheets, const std::uint8_t* script,
                std::size_t script_size) {
    for (std::size_t at = 0; at + kOpBytes <= script_size; at += kOpBytes) {
        const std::uint8_t* op = script + at;
        const int kind = op[0] % kKinds;
        if (kind != 7 && kind != 9) continue;
        const edit::AxisEdit insert = axis_edit(op);
        for (const std::string_view near_edge : {"XF", "xf", "1638", "10485"})
            if (bytes->find(near_edge) != std::string::npos) return;
        auto model = edit::open_edit_model(bytes);
        if (!model) return;
        const std::string& sheet = sheets[op[1] % sheets.size()];
        edit::push_axis_edit(*model, sheet, insert);
        edit::push_axis_edit(*model, sheet,
                             edit::AxisEdit{insert.is_column, insert.first, -insert.delta});
        auto saved = edit::save_to_bytes(*model);
        if (!saved) return;
        // The package as a save without edits writes it, read as the saved one is: a damaged
        // archive may name one entry twice.
        auto plain_model = edit::open_edit_model(bytes);
        if (!plain_model) return;
        const auto plain = edit::save_to_bytes(*plain_model);
        if (!plain) return;
        for (const auto& [name, part] : model->package.sheet_parts) {
            const auto before = shape_of(*plain, part);
            if (!before) continue;
            fuzz::require(shape_of(*saved, part) == before);
        }
        return;
    }
}

// Whether the bytes hold a column name of the grid's last four columns (XFA to XFD, in
// either case), which a translated reference moved right could push off the grid. Element
// names such as `<xf ` do not count.
bool near_last_columns(std::string_view bytes) {
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (ascii_upper(bytes[i]) != 'X' || ascii_upper(bytes[i + 1]) != 'F') continue;
        const char c = ascii_upper(bytes[i + 2]);
        if (c >= 'A' && c <= 'D') return true;
    }
    return false;
}

// The first move of the script down or right, translated, saved alone followed by the move
// back: each sheet as it was, where nothing lies near the grid's edge, the destination holds
// no cell and no merge or link lies across either rectangle; a move refused either way
// proves nothing.
void move_round_trip(const std::shared_ptr<const std::string>& bytes,
                     const std::vector<std::string>& sheets, const std::uint8_t* script,
                     std::size_t script_size) {
    for (std::size_t at = 0; at + kOpBytes <= script_size; at += kOpBytes) {
        const std::uint8_t* op = script + at;
        if (op[0] % kKinds != kMove) continue;
        const edit::RangeMove there = move_op(op).move;
        if (there.rows < 0 || there.cols < 0 || (there.rows == 0 && there.cols == 0)) continue;
        if (near_last_columns(*bytes) || bytes->find("10485") != std::string::npos) return;
        const CellRange& s = there.source;
        const CellRange d{static_cast<std::uint32_t>(s.first_row + there.rows),
                          static_cast<std::uint32_t>(s.first_col + there.cols),
                          static_cast<std::uint32_t>(s.last_row + there.rows),
                          static_cast<std::uint32_t>(s.last_col + there.cols)};
        auto plain_model = edit::open_edit_model(bytes);
        if (!plain_model) return;
        const auto plain = edit::save_to_bytes(*plain_model);
        if (!plain) return;
        const std::string& sheet = sheets[op[1] % sheets.size()];
        const std::string* part = plain_model->package.sheet_parts.find(sheet);
        if (!part) return;
        const auto before = shape_of(*plain, *part);
        if (!before) return;
        for (const std::string& cell : before->cells) {
            const std::size_t colon = cell.find(':');
            const auto row = package::parse_u32(std::string_view(cell).substr(0, colon));
            const auto col = package::parse_u32(
                std::string_view(cell).substr(colon + 1, cell.find('=') - colon - 1));
            if (!row || !col) return;
            if (range_holds(d, *row - 1, *col - 1) && !range_holds(s, *row - 1, *col - 1)) return;
        }
        for (const auto* list : {&before->merges, &before->links}) {
            for (const CellRange& r : *list) {
                const CellRange o{
                    std::min(r.first_row, r.last_row), std::min(r.first_col, r.last_col),
                    std::max(r.first_row, r.last_row), std::max(r.first_col, r.last_col)};
                if ((ranges_overlap(o, s) || ranges_overlap(o, d)) && !range_within(o, s)) return;
            }
        }
        auto model = edit::open_edit_model(bytes);
        if (!model) return;
        edit::push_range_move(*model, sheet, there, true);
        edit::push_range_move(*model, sheet, edit::RangeMove{d, -there.rows, -there.cols}, true);
        auto saved = edit::save_to_bytes(*model);
        if (!saved) return;
        fuzz::require(shape_of(*saved, *part) == before);
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string plain = fuzz::xlsx_package(
        fuzz::kSheetOfEveryKind, "<worksheet><sheetData/></worksheet>", true, false, false);
    const std::string shared = fuzz::xlsx_package(
        "<worksheet><dimension ref=\"A1:B4\"/><sheetData><row r=\"1\" spans=\"1:2\"><c r=\"A1\">"
        "<v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" si=\"0\">A1*2</f><v>2</v></c></row>"
        "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row><row r=\"4\">"
        "<c r=\"A4\"><f t=\"array\" ref=\"A4:B4\">A1:B1</f><v>1</v></c><c r=\"B4\"><v>2</v></c>"
        "</row></sheetData></worksheet>",
        "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row><x:c><x:v>1</x:v></x:c></x:row>"
        "</x:sheetData></x:worksheet>",
        true, true, false);
    // Ops: a number on S!B1 (a shared master), a style on T!A1, text on S!A9, a date on T!C2.
    const std::string script =
        std::string("\x00\x00\x00\x01\x04", 5) + std::string("\x05\x01\x00\x00\x07", 5) +
        std::string("\x01\x00\x08\x00\x02", 5) + std::string("\x02\x01\x01\x02\x09", 5);
    // Ops: insert 2 rows at S!2, delete a column at T!B, a number on S!A3, delete a row at S!4.
    const std::string shifts =
        std::string("\x07\x00\x01\x00\x01", 5) + std::string("\x0a\x01\x00\x01\x00", 5) +
        std::string("\x00\x00\x02\x00\x04", 5) + std::string("\x08\x00\x03\x00\x00", 5);
    const std::string ranges = fuzz::xlsx_package(
        "<worksheet><dimension ref=\"A1:D6\"/><sheetViews><sheetView><selection "
        "activeCell=\"B3\" sqref=\"B3:C4\"/></sheetView></sheetViews><cols><col min=\"2\" "
        "max=\"3\" width=\"12\"/></cols><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c "
        "r=\"B1\"><f>SUM(A1:A6)</f></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"C3\">"
        "<f t=\"array\" ref=\"C3:D3\">A3:B3*2</f></c></row><row r=\"6\"><c r=\"D6\" t=\"str\">"
        "<f>T!A1&amp;\"A1\"</f></c></row></sheetData><mergeCells count=\"1\"><mergeCell "
        "ref=\"A4:B5\"/></mergeCells><conditionalFormatting sqref=\"A1:A6\"><cfRule "
        "type=\"expression\"><formula>A1&gt;$A$3</formula></cfRule></conditionalFormatting>"
        "<dataValidations count=\"1\"><dataValidation sqref=\"D1:D6\"><formula1>$A$1:$A$3"
        "</formula1></dataValidation></dataValidations><hyperlinks><hyperlink ref=\"A6\" "
        "location=\"S!B2\"/></hyperlinks></worksheet>",
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><f>S!A3+S!B1</f></c></row>"
        "</sheetData></worksheet>",
        true, false, false);
    // Ops: move S!A3:B4 two rows down and two columns right, translated, a number on S!A1,
    // move T!A1 one row up and two columns left (refused: off the grid).
    const std::string moves = std::string("\x0b\x00\xa2\x80\x95", 5) +
                              std::string("\x00\x00\x00\x00\x04", 5) +
                              std::string("\x0b\x01\x00\x00\x60", 5);
    // C3 written twice: a member of group 0, then one of group 1, which has no master.
    const std::string twice = fuzz::xlsx_package(
        "<worksheet><sheetData><row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"C2\"><f t=\"shared\" "
        "ref=\"C2:C4\" si=\"0\">B2*2</f><v>2</v></c></row><row r=\"3\"><c r=\"C3\"><f "
        "t=\"shared\" si=\"0\"/></c><c r=\"C3\"><f t=\"shared\" si=\"1\"/></c></row><row "
        "r=\"4\"><c r=\"C4\"><f t=\"shared\" si=\"0\"/></c></row></sheetData></worksheet>",
        "<worksheet><sheetData/></worksheet>", true, false, false);
    fuzz::write_seeds(
        argc, argv,
        {seed(script, plain), seed(script, shared), seed("", shared), seed(shifts, shared),
         seed(shifts, ranges), seed(moves, ranges), seed(moves, shared), seed(shifts, twice)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t script_size = std::min<std::size_t>(data[0], size - 1);
    const std::uint8_t* script = data + 1;
    auto bytes = std::make_shared<const std::string>(
        reinterpret_cast<const char*>(data) + 1 + script_size, size - 1 - script_size);
    // The saved package is validated against the input's findings, so an input past the
    // validation harness's bound is neither opened nor validated.
    if (!fuzz::inflates_within_bound(*bytes)) return 0;
    const std::string original = *bytes;

    auto opened = edit::open_edit_model(bytes);
    if (!opened) {
        // The workbook part is read on opening, so a corrupt entry of it fails as it inflates.
        const auto kind = opened.error().kind;
        fuzz::require((kind == package::PackageError::Kind::Format ||
                       kind == package::PackageError::Kind::Inflate) &&
                      !opened.error().message.empty());
        return 0;
    }
    edit::EditModel& model = *opened;
    std::vector<std::string> sheets;
    for (const auto& [name, part] : model.package.sheet_parts)
        sheets.push_back(name);
    read_stored_cells(model, *bytes, sheets);
    if (!sheets.empty()) {
        for (std::size_t at = 0; at + kOpBytes <= script_size; at += kOpBytes)
            queue(model, sheets, script + at);
    }

    if (!sheets.empty()) {
        round_trip(bytes, sheets, script, script_size);
        move_round_trip(bytes, sheets, script, script_size);
    }

    auto saved = edit::save_to_bytes(model);
    fuzz::require(*bytes == original);
    if (!saved) {
        using Kind = package::PackageError::Kind;
        const Kind kind = saved.error().kind;
        fuzz::require((kind == Kind::Refused || kind == Kind::Format || kind == Kind::Inflate) &&
                      !saved.error().message.empty());
        return 0;
    }
    auto again = edit::save_to_bytes(model);
    fuzz::require(again && *again == *saved);
    auto out = std::make_shared<const std::string>(std::move(*saved));
    fuzz::require(edit::open_edit_model(out).has_value());
    // A finding the input lacked is one whose code the input's report does not hold, unless
    // validation could not look at what it concerns in the input: a part it could not read,
    // whose checksum failed (it looks no further into those), whose headers disagree or
    // which is missing, or style indices where the input has no cell formats to count them
    // against (a save that writes them anew exposes what the input already had).
    std::set<validate::FindingCode> before;
    std::set<std::string> unread;
    for (const auto& f : findings(bytes)) {
        before.insert(f.code);
        if (f.code == validate::FindingCode::PartUnreadable ||
            f.code == validate::FindingCode::CrcMismatch) {
            unread.insert(f.part);
        }
        // An entry whose headers disagree on its size: which of them a reader believes
        // decides what it reads.
        if (f.code == validate::FindingCode::CorruptZip && f.location) unread.insert(*f.location);
        // A sheet's part the package lacks, which the save may write anew.
        if (f.code == validate::FindingCode::MissingSheetPart) unread.insert(f.part);
    }
    // Without a workbook part validation could read, none of the workbook's checks ran; where
    // its entry's headers disagree, the sheets it names depend on which header a reader takes.
    if (before.contains(validate::FindingCode::MissingWorkbook) ||
        before.contains(validate::FindingCode::NotOoxmlPackage) ||
        unread.contains("xl/workbook.xml")) {
        return 0;
    }
    // A delete may take every cell a defined name names, which then reads #REF!, as the
    // spreadsheet application makes it.
    for (std::size_t at = 0; at + kOpBytes <= script_size; at += kOpBytes) {
        const int kind = script[at] % kKinds;
        if (kind == 8 || kind == 10) before.insert(validate::FindingCode::DefinedNameRefError);
    }
    const auto styles = read_part(*bytes, "xl/styles.xml");
    if (!styles || !counts_cell_formats(*styles))
        before.insert(validate::FindingCode::StyleIndexOor);
    for (const auto& f : findings(out)) {
        fuzz::require(before.contains(f.code) || unread.contains(f.part) ||
                      (f.location && unread.contains(*f.location)));
    }
    return 0;
}
