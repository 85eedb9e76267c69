// xl/styles.xml written from a filled style registry, and the element writers of the style
// records. The element writers produce, for one record, exactly the element the whole part
// holds for it, so a caller can append new entries to an existing styles part. Text is built
// by appending to one buffer; no writer fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "write/model/style_spec.hpp"
#include "write/style_engine/style_registry.hpp"

namespace belvo::write {

[[nodiscard]] std::string write_styles_xml(const StyleRegistry& registry);

// One `<numFmt>` of `numFmts`.
void write_num_fmt_xml(std::uint32_t id, std::string_view code, std::string& out);
// One `<xf>` of `cellXfs`: its ids as `xf` holds them (a caller appending to another part
// passes them in that part's numbering), apply flags where it differs from `base`, the cell
// style format it is based on, and its alignment and protection (records of `registry`) as
// children.
void write_cell_xf_xml(const StyleRegistry& registry, const CellXf& xf, const CellXf& base,
                       std::string& out);
void write_font_xml(const FontSpec& font, std::string& out);
void write_fill_xml(const FillSpec& fill, std::string& out);
void write_border_xml(const BorderSpec& border, std::string& out);
void write_alignment_xml(const AlignmentSpec& alignment, std::string& out);
void write_color_xml(const ColorSpec& color, std::string_view element, std::string& out);
void write_protection_xml(bool locked, bool hidden, std::string& out);

}  // namespace belvo::write
