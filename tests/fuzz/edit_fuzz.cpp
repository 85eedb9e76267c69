// Fuzzes the editor: the input's first byte gives the length of an edit script, the script
// follows, and the rest is a package. The package is opened, the script's edits are queued
// (values of every kind and styles on the package's sheets) and the model is saved to bytes.
// A failure must be a refusal or a package error with its message; a saved package must
// reopen, validate without a finding its input lacked, and equal a second save of the same
// model; the opened bytes never change.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid.hpp"
#include "edit/overlay/model.hpp"
#include "edit/save/save.hpp"
#include "fuzz_seeds.hpp"
#include "package/zipmin.hpp"
#include "validate/validate.hpp"
#include "xlsx_fixture.hpp"

using namespace belvo;

namespace {

constexpr std::size_t kOpBytes = 5;

std::vector<validate::Finding> findings(std::shared_ptr<const std::string> bytes) {
    return validate::validate_bytes(std::move(bytes)).report.findings;
}

// One op: kind, sheet, row, column, value. Rows reach past the sheet's usual span at times,
// and the last row of the grid.
void queue(edit::EditModel& model, const std::vector<std::string>& sheets, const std::uint8_t* op) {
    const std::string& sheet = sheets[op[1] % sheets.size()];
    const std::uint32_t row = op[2] == 255 ? belvo::kMaxRows : 1u + op[2] % 40u;
    const std::uint32_t col = 1u + op[3] % 12u;
    const edit::CellKey key{row, col};
    switch (op[0] % 7) {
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string plain = fuzz::xlsx_package(fuzz::kSheetOfEveryKind,
                                                 "<worksheet><sheetData/></worksheet>", true,
                                                 false, false);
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
    const std::string script = std::string("\x00\x00\x00\x01\x04", 5) +
                               std::string("\x05\x01\x00\x00\x07", 5) +
                               std::string("\x01\x00\x08\x00\x02", 5) +
                               std::string("\x02\x01\x01\x02\x09", 5);
    fuzz::write_seeds(argc, argv, {seed(script, plain), seed(script, shared), seed("", shared)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t script_size = std::min<std::size_t>(data[0], size - 1);
    const std::uint8_t* script = data + 1;
    auto bytes = std::make_shared<const std::string>(
        reinterpret_cast<const char*>(data) + 1 + script_size, size - 1 - script_size);
    const std::string original = *bytes;

    auto opened = edit::open_edit_model(bytes);
    if (!opened) {
        fuzz::require(opened.error().kind == package::PackageError::Kind::Format &&
                      !opened.error().message.empty());
        return 0;
    }
    edit::EditModel& model = *opened;
    std::vector<std::string> sheets;
    for (const auto& [name, part] : model.package.sheet_parts)
        sheets.push_back(name);
    if (!sheets.empty()) {
        for (std::size_t at = 0; at + kOpBytes <= script_size; at += kOpBytes)
            queue(model, sheets, script + at);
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
    // validation could not look at what it concerns in the input: a part it could not read
    // or whose checksum failed (it looks no further into those), or style indices where the
    // input has no styles part to count them against (a save that writes such a part anew
    // exposes what the input already had).
    std::set<validate::FindingCode> before;
    std::set<std::string> unread;
    for (const auto& f : findings(bytes)) {
        before.insert(f.code);
        if (f.code == validate::FindingCode::PartUnreadable ||
            f.code == validate::FindingCode::CrcMismatch) {
            unread.insert(f.part);
        }
    }
    // Without a workbook part validation could read, none of the workbook's checks ran.
    if (before.contains(validate::FindingCode::MissingWorkbook) ||
        before.contains(validate::FindingCode::NotOoxmlPackage)) {
        return 0;
    }
    const auto styles = package::read_entry(*bytes, "xl/styles.xml");
    if (!styles || !*styles || (*styles)->find("cellXfs") == std::string::npos)
        before.insert(validate::FindingCode::StyleIndexOor);
    for (const auto& f : findings(out))
        fuzz::require(before.contains(f.code) || unread.contains(f.part));
    return 0;
}
