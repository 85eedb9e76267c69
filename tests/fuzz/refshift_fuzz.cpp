// Fuzzes the formula-reference rewriter over arbitrary formula bytes: the editor's row and
// column shift and the shared-formula translation never crash; an insert and a delete of the
// same band give the text back, and so do a translation and its reverse, wherever nothing
// was cut at the grid's edge or held there (letters may come back in upper case); a formula
// on another sheet whose references name no sheet never changes; the range-text moves of a
// range move take only what they can read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../cpp/support/zip_builder.hpp"
#include "base/grid.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "edit/refshift.hpp"
#include "fuzz_seeds.hpp"
#include "package/formula/translate.hpp"

using namespace belvo;

namespace {

constexpr std::size_t kHeader = 13;

// Flags (bit 0: columns, bit 1: the formula lives on another sheet), the edit's index and
// amount, the translation's distances, then the formula.
std::string frame(std::uint8_t flags, std::uint32_t idx, std::uint32_t amount, std::int16_t rows,
                  std::int16_t cols, std::string_view formula) {
    std::string out(1, static_cast<char>(flags));
    test::put_u32(out, idx);
    test::put_u32(out, amount);
    test::put_u32(out, static_cast<std::uint16_t>(rows) |
                           std::uint32_t{static_cast<std::uint16_t>(cols)} << 16);
    return out + std::string(formula);
}

// A formula without #REF! that comes out holding one had a reference cut at the grid's edge.
bool holds_ref_error(std::string_view text) {
    return text.find("#REF!") != std::string_view::npos;
}

// A range whose end an insert held on the grid's last row (column) comes back from the delete
// shorter: text naming that row (column) is no round trip.
bool names_the_edge(std::string_view text, bool columns) {
    if (!columns) return text.find("1048576") != std::string_view::npos;
    for (std::size_t at = 0; at + 3 <= text.size(); ++at)
        if (equals_ignoring_ascii_case(text.substr(at, 3), "XFD")) return true;
    return false;
}

std::string_view or_self(const std::optional<std::string>& shifted, std::string_view self) {
    return shifted ? std::string_view(*shifted) : self;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(
        argc, argv,
        {frame(0, 3, 2, 1, 1, "=SUM(A1:A5)+S!$B$7*'S'!C3:c9&\"A1\""),
         frame(1, 2, 1, -1, 2, "b4+$C4+D$4+SUM(B:D)+XFD1"),
         frame(0, 5, 2, 3, 0, "SUM(3:7)+OFFSET(Sheet2!A5,1,1)+Jan:Dec!B5+[1]S!A1"),
         frame(2, 1, 1048576, 0, -3, "LOG10 (A1)+@A1+Table1[[#This Row],[A1]]+A1 : B2"),
         frame(1, 16384, 1, 5, 5, "IF(ISERROR(A1),#N/A,'It''s'!XFC1:XFD2)")});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const bool columns = (data[0] & 1) != 0;
    const bool elsewhere = (data[0] & 2) != 0;
    std::uint32_t idx = 0, amount = 0, distances = 0;
    std::memcpy(&idx, data + 1, 4);
    std::memcpy(&amount, data + 5, 4);
    std::memcpy(&distances, data + 9, 4);
    const std::uint32_t limit = columns ? kMaxCols : kMaxRows;
    const std::uint32_t first = idx % (limit + 1);  // one past the last row or column included
    amount = amount % limit + 1;
    const std::string_view formula(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);

    // Insert, then delete the same band.
    const std::string_view sheet = elsewhere ? "T" : "S";
    const edit::AxisEdit insert{columns, first, amount};
    const edit::AxisEdit remove{columns, first, -std::int64_t{amount}};
    const auto inserted = edit::shift_formula_refs(formula, sheet, "S", insert);
    const auto deleted = edit::shift_formula_refs(formula, sheet, "S", remove);
    fuzz::require(inserted.has_value() == deleted.has_value());
    if (inserted) {
        const std::string_view after_insert = or_self(*inserted, formula);
        if (!holds_ref_error(formula) && !holds_ref_error(after_insert) &&
            !names_the_edge(after_insert, columns)) {
            const auto back = edit::shift_formula_refs(after_insert, sheet, "S", remove);
            fuzz::require(back.has_value());
            fuzz::require(equals_ignoring_ascii_case(or_self(*back, after_insert), formula));
        }
        if (elsewhere && formula.find('!') == std::string_view::npos)
            fuzz::require(!inserted->has_value() && !deleted->has_value());
    }

    // Translate, then translate back.
    const auto rows = static_cast<std::int16_t>(distances & 0xFFFF);
    const auto cols = static_cast<std::int16_t>(distances >> 16);
    std::string there;
    package::translate_formula_into(there, formula, rows, cols);
    if (!holds_ref_error(formula) && !holds_ref_error(there)) {
        std::string back;
        package::translate_formula_into(back, there, -rows, -cols);
        fuzz::require(equals_ignoring_ascii_case(back, formula));
    }
    fuzz::require(is_utf8(package::translate_formula(formula, rows, cols)));

    // A move of A1:J10 inside the grid, on the formula bytes read as range texts.
    const edit::RangeMove move{{0, 0, 9, 9},
                               static_cast<std::int64_t>(static_cast<std::uint16_t>(rows) % 1000),
                               static_cast<std::int64_t>(static_cast<std::uint16_t>(cols) % 1000)};
    if (auto moved = edit::translate_sqref_if_inside(formula, move)) {
        fuzz::require(!moved->empty());
    }
    return 0;
}
