// The sparkline groups of one worksheet part: read from the part's extension list without an
// XML parser, and spliced back in place of the sparkline extension, every other byte of the
// part kept as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/error.hpp"
#include "package/vocab/sparkline.hpp"

namespace belvo::features {

using package::Sparkline;
using package::SparklineGroup;
using package::SparklineKind;
using package::parse_sparkline_kind;
using package::sparkline_kind_text;

// The `x14:sparklineGroup` elements of a part read as its text, as a reader takes them: one
// branch of each alternative, and never an element of another namespace that shares a name.
// Never fails: whatever groups a damaged part still shows are returned.
[[nodiscard]] std::vector<SparklineGroup> read_sparkline_groups(std::string_view sheet_xml);

// The groups of the worksheet part numbered `sheet_index` + 1 (xl/worksheets/sheet1.xml for
// 0), whatever the workbook's tab order; a package without that part has none.
[[nodiscard]] package::PackageResult<std::vector<SparklineGroup>> read_sheet_sparklines(
    std::string_view archive, std::uint64_t sheet_index);

// The part with its first sparkline extension replaced by `groups` and any further one
// removed, or with the extension added as the last child of the extension list (made when
// missing), each new element written with the prefix of the element it goes into. Markup
// inside comments, CDATA sections and processing instructions is text. Fails for a part with
// neither an extension list nor a closed worksheet root, for one whose sparkline extensions
// nest or overlap, and for one whose extension list is left open by a part that ends inside a
// tag or a comment.
[[nodiscard]] package::PackageResult<std::string> splice_sparkline_groups(
    std::string_view sheet_xml, std::span<const SparklineGroup> groups);

}  // namespace belvo::features
