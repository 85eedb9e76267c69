// The error values a cell or a formula can hold, with their literals and the one-byte codes
// of the binary formats: the only table of them, shared by the readers, the formula engine
// and translator, the writer and the reader API.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace belvo {

// The order is each kind's code, which is fixed: TYPE, ERROR.TYPE and the conversion to
// Python switch on it.
enum class CellErrorKind : std::uint8_t {
    Null,
    Div0,
    Value,
    Ref,
    Name,
    Num,
    NA,
    Spill,
    Calc,
    Cycle,
    Error,
    GettingData,
};
inline constexpr std::size_t kCellErrorKindCount = 12;

struct CellErrorInfo {
    CellErrorKind kind;
    std::string_view literal;
    // The byte a BIFF8 or BIFF12 cell or formula token stores (0x2B in BIFF12 only); none
    // for the kinds those formats cannot hold.
    std::optional<std::uint8_t> binary_code;
    // A workbook cell can hold it; the others arise only inside the formula engine.
    bool stored;
    // The shorter name the reader API shows, and also reads, for the kind; empty when none.
    std::string_view short_literal;
};

inline constexpr std::array<CellErrorInfo, kCellErrorKindCount> kCellErrors = {{
    {CellErrorKind::Null, "#NULL!", 0x00, true, {}},
    {CellErrorKind::Div0, "#DIV/0!", 0x07, true, {}},
    {CellErrorKind::Value, "#VALUE!", 0x0F, true, {}},
    {CellErrorKind::Ref, "#REF!", 0x17, true, {}},
    {CellErrorKind::Name, "#NAME?", 0x1D, true, {}},
    {CellErrorKind::Num, "#NUM!", 0x24, true, {}},
    {CellErrorKind::NA, "#N/A", 0x2A, true, {}},
    {CellErrorKind::Spill, "#SPILL!", std::nullopt, true, {}},
    {CellErrorKind::Calc, "#CALC!", std::nullopt, true, {}},
    {CellErrorKind::Cycle, "#CYCLE!", std::nullopt, false, {}},
    {CellErrorKind::Error, "#ERROR!", std::nullopt, false, {}},
    {CellErrorKind::GettingData, "#GETTING_DATA", 0x2B, true, "#DATA!"},
}};

constexpr const CellErrorInfo& cell_error_info(CellErrorKind kind) {
    return kCellErrors[static_cast<std::size_t>(kind) % kCellErrorKindCount];
}

// "#DIV/0!" and the like.
constexpr std::string_view cell_error_literal(CellErrorKind kind) {
    return cell_error_info(kind).literal;
}

// The kind whose literal is exactly `text` (case and all), or none.
constexpr std::optional<CellErrorKind> parse_cell_error_literal(std::string_view text) {
    for (const CellErrorInfo& e : kCellErrors)
        if (e.literal == text) return e.kind;
    return std::nullopt;
}

// As `parse_cell_error_literal`, with the ASCII letters compared without case.
std::optional<CellErrorKind> parse_cell_error_literal_ignoring_case(std::string_view text);

// The kind a binary format's error byte stores, or none for a byte no kind has.
constexpr std::optional<CellErrorKind> cell_error_of_binary_code(std::uint8_t code) {
    for (const CellErrorInfo& e : kCellErrors)
        if (e.binary_code == code) return e.kind;
    return std::nullopt;
}

}  // namespace belvo
