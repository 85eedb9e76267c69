// Which cell styles make a number a date, for every reader that classifies number formats
// (XLSX styles.xml, XLS FORMAT/XF records, XLSB). A numeric cell is a date serial when its
// style's number format shows a date or a time, and a duration when it shows elapsed time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "package/numfmt/numfmt.hpp"
#include "package/structural/styles_index.hpp"

namespace belvo::reader {

using NumberFormatClass = package::numfmt::FormatClass;

inline NumberFormatClass classify_builtin_format(std::uint32_t id) {
    return package::numfmt::builtin_class(id);
}

// Classifies a custom format code (entity-decoded).
inline NumberFormatClass classify_format_code(std::string_view code) {
    return package::numfmt::classify(code, package::numfmt::DatePolicy::Values);
}

// The class of every `cellXfs` entry of the styles part `index` indexes, by a cell's `s`
// attribute. Custom `numFmt` definitions override the built-in meaning of their id. Never
// fails: what cannot be read counts as a number format.
std::vector<NumberFormatClass> read_cell_format_classes(const package::StylesIndex& index);

}  // namespace belvo::reader
