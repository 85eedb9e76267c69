// A worksheet's dimension widened (see dimension.hpp).
#include "package/scan/dimension.hpp"

#include <algorithm>
#include <string>

#include "package/decode/xml.hpp"
#include "package/scan/a1.hpp"

namespace belvo::package {

std::optional<ByteEdit> widen_dimension(std::string_view head, const CellRange& cover) {
    const auto lt = find_start_tag(head, 0, "dimension");
    if (!lt) return std::nullopt;
    const std::size_t gt = tag_end(head, *lt);
    if (gt == std::string_view::npos) return std::nullopt;
    // The search is held to this one tag, and the slice still points into `head`, which the offset
    // below depends on.
    const auto ref = find_attr_value(head.substr(*lt, gt - *lt), "ref");
    if (!ref) return std::nullopt;
    std::string scratch;
    const auto old = parse_a1_reference(attr_value_text(*ref, scratch));
    if (!old) return std::nullopt;
    // Each side moves outwards on its own: B2:C3 with a cover of A5 becomes A2:C5.
    const CellRange grown{
        std::min(old->first_row, cover.first_row), std::min(old->first_col, cover.first_col),
        std::max(old->last_row, cover.last_row), std::max(old->last_col, cover.last_col)};
    if (grown == *old) return std::nullopt;
    // The offset comes from the value's raw bytes, not its decoded text, which may lie in
    // `scratch`, outside `head`.
    const auto offset = static_cast<std::size_t>(ref->bytes.data() - head.data());
    return ByteEdit{offset, ref->bytes.size(), a1_range_text(grown)};
}

}  // namespace belvo::package
