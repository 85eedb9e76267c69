// The token-to-text decompiler for the parsed formulas that binary workbooks store in their
// defined names (BIFF8 `NAME` records, XLSB `BrtName`): a postfix token list (rgce) becomes
// the A1 text an XLSX workbook would hold ("Sheet1!$A$1:$B$2", "OFFSET(Data!$A$1,0,0)").
//
// The token stream is read in one pass onto an explicit stack of texts, so a deep formula
// costs memory in proportion to its length, never recursion. What the tokens refer to outside
// themselves (sheets of 3-D references, other names) comes from a context the caller fills,
// which keeps this free of any record framing. Parentheses appear where the formula has a
// parenthesis token; operators print without added spacing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "reader/platform_error.hpp"

namespace belvo::reader {

// The token layouts differ in field widths: BIFF8 has 16-bit rows and 8-bit-flag strings,
// XLSB 32-bit rows and plain UTF-16 strings.
enum class TokenDialect : std::uint8_t { Biff8, Xlsb };

struct FormulaContext {
    // The sheet prefix of a 3-D reference through external-sheet entry `ixti` ("Sheet1",
    // "Sheet1:Sheet3"), unquoted; none when the entry refers to no sheet of this workbook.
    std::function<std::optional<std::string>(std::uint32_t ixti)> sheet_of_ixti;
    // The text of defined name `index` (1-based, as name tokens count).
    std::function<std::optional<std::string>(std::uint32_t index)> name_of;
};

// The formula's text, or the error of the dialect's format (XLS for BIFF8, XLSB) saying
// which token could not be read.
PlatformResult<std::string> decompile_formula(std::string_view rgce, TokenDialect dialect,
                                              const FormulaContext& context);

// `name` as a sheet prefix: quoted (inner quotes doubled) unless it is a plain identifier.
std::string quote_sheet_name(std::string_view name);

}  // namespace belvo::reader
