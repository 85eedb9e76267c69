// Sparkline groups read from a worksheet's extension list and spliced back in its place.
#include "features/sparklines/sparklines.hpp"

#include <algorithm>
#include <vector>

#include "base/strcat.hpp"
#include "package/decode/element.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/start_tag.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_names.hpp"
#include "package/part_text.hpp"
#include "package/splice.hpp"
#include "package/structural/workbook_opener.hpp"
#include "package/structural/worksheets.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/zipmin.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::features {

namespace {

using package::element_end;
using package::find_start_tag;
using package::tag_end;
constexpr std::size_t npos = std::string_view::npos;

constexpr std::string_view kSparklineUri = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";

// The elements named `qualified` that a reader takes in `in`: in the branch it takes of each
// `mc:AlternateContent`, and of the namespace the prefix names alone, as a part read as its
// text spells every namespace the readers know. The groups live in the 2009 extensions
// (`x14:`), their references in `xm:`; an element of the same local name in another namespace
// (SpreadsheetML's own, unprefixed) is none of theirs.
class Named {
  public:
    Named(std::string_view in, std::string_view qualified)
        : in_(in), qualified_(qualified), found_(in, qualified.substr(qualified.find(':') + 1)) {}

    std::optional<package::Element> next() {
        while (const auto e = found_.next())
            if (package::tag_name_at(in_, e->lt + 1).qualified == qualified_) return e;
        return std::nullopt;
    }

  private:
    std::string_view in_;
    std::string_view qualified_;
    package::ChosenElements found_;
};

std::optional<package::Element> first_named(std::string_view in, std::string_view qualified) {
    return Named(in, qualified).next();
}

std::optional<std::string> rgb_of(std::string_view content, std::string_view name) {
    const auto e = first_named(content, name);
    if (!e) return std::nullopt;
    return package::attr_text(e->start_tag(content), "rgb");
}

std::optional<std::string> text_of(std::string_view content, std::string_view name) {
    const auto e = first_named(content, name);
    if (!e) return std::nullopt;
    return package::element_text(e->whole(content), name.substr(name.find(':') + 1));
}

std::vector<Sparkline> read_sparklines(std::string_view content) {
    std::vector<Sparkline> out;
    const auto list = first_named(content, "x14:sparklines");
    if (!list) return out;
    const std::string_view items = list->content(content);
    Named sparklines(items, "x14:sparkline");
    while (const auto sparkline = sparklines.next()) {
        const std::string_view body = sparkline->content(items);
        Sparkline s;
        s.source = text_of(body, "xm:f").value_or(std::string());
        s.location = text_of(body, "xm:sqref").value_or(std::string());
        out.push_back(std::move(s));
    }
    return out;
}

void push_attr(std::string& out, std::string_view text) {
    write::escape_xml(out, text, true);
}

// `groups` as one extension, its `ext` element written with `prefix` ("x:" or ""): the one the
// part gives SpreadsheetML's elements where the block goes.
std::string sparkline_block(std::span<const SparklineGroup> groups, std::string_view prefix) {
    std::string out;
    out.reserve(256 + 128 * groups.size());
    out.push_back('<');
    out.append(prefix);
    out.append("ext uri=\"");
    out.append(kSparklineUri);
    out.append("\" xmlns:x14=\"");
    out.append(package::xmlns::kSpreadsheetMain2009);
    out.append("\"><x14:sparklineGroups xmlns:xm=\"");
    out.append(package::xmlns::kExtensionMain);
    out.append("\">");
    for (const auto& g : groups) {
        out.append("<x14:sparklineGroup type=\"");
        out.append(sparkline_kind_text(g.kind));
        out.append("\" displayEmptyCellsAs=\"");
        push_attr(out, g.display_empty_as);
        out.push_back('"');
        if (g.markers) out.append(" markers=\"1\"");
        if (g.high) out.append(" high=\"1\"");
        if (g.low) out.append(" low=\"1\"");
        out.push_back('>');
        if (g.color_series) {
            out.append("<x14:colorSeries rgb=\"");
            push_attr(out, *g.color_series);
            out.append("\"/>");
        }
        if (g.color_negative) {
            out.append("<x14:colorNegative rgb=\"");
            push_attr(out, *g.color_negative);
            out.append("\"/>");
        }
        out.append("<x14:sparklines>");
        for (const auto& s : g.sparklines) {
            out.append("<x14:sparkline><xm:f>");
            write::escape_xml(out, s.source, false);
            out.append("</xm:f><xm:sqref>");
            write::escape_xml(out, s.location, false);
            out.append("</xm:sqref></x14:sparkline>");
        }
        out.append("</x14:sparklines></x14:sparklineGroup>");
    }
    out.append("</x14:sparklineGroups></");
    out.append(prefix);
    out.append("ext>");
    return out;
}

struct Span {
    std::size_t begin;
    std::size_t end;  // npos when the extension is cut off
};

std::vector<Span> sparkline_extensions(std::string_view part) {
    std::vector<Span> spans;
    std::size_t pos = 0;
    while (pos <= part.size()) {
        const auto lt = find_start_tag(part, pos, "ext");
        if (!lt) break;
        const std::size_t gt = tag_end(part, *lt);
        const std::string_view tag = part.substr(*lt, gt == npos ? npos : gt - *lt);
        if (package::attr_is(tag, "uri", kSparklineUri)) {
            const auto ext = element_end(part, *lt);
            spans.push_back({*lt, ext.closed ? ext.end : npos});
        }
        if (gt == npos) break;
        pos = gt + 1;
    }
    return spans;
}

}  // namespace

std::vector<SparklineGroup> read_sparkline_groups(std::string_view part) {
    std::vector<SparklineGroup> groups;
    if (package::find_bytes(part, 0, "sparklineGroup") == npos) return groups;
    Named found(part, "x14:sparklineGroup");
    while (const auto e = found.next()) {
        const std::string_view tag = e->start_tag(part);
        SparklineGroup g;
        if (package::attr_is(tag, "type", "column")) g.kind = SparklineKind::Column;
        if (package::attr_is(tag, "type", "stacked")) g.kind = SparklineKind::Stacked;
        if (auto empty = package::attr_text(tag, "displayEmptyCellsAs"))
            g.display_empty_as = std::move(*empty);
        g.markers = package::attr_flag(tag, "markers");
        g.high = package::attr_flag(tag, "high");
        g.low = package::attr_flag(tag, "low");
        const std::string_view content = e->content(part);
        g.color_series = rgb_of(content, "x14:colorSeries");
        g.color_negative = rgb_of(content, "x14:colorNegative");
        g.sparklines = read_sparklines(content);
        groups.push_back(std::move(g));
    }
    return groups;
}

package::PackageResult<std::vector<SparklineGroup>> read_sheet_sparklines(
    std::string_view archive, std::uint64_t sheet_index) {
    auto index = BELVO_TRY(package::index_entries(archive));
    std::vector<std::string> names;
    names.reserve(index.entries.size());
    for (package::ZipEntry& entry : index.entries)
        names.push_back(std::move(entry.name));
    package::InflateBudget budget(archive);
    // The workbook only adds names to those of the parts: one that does not read names none.
    package::WorkbookOpener opener(package::archive_parts(archive, budget),
                                   {.unreadable_structure_absent = true});
    const std::vector<package::WorksheetPart> sheets =
        BELVO_TRY(opener.worksheet_parts(names, package::WorksheetOrder::PartNumber));
    // The index counts the conventional part numbers from 0, whatever the tab order, in the
    // workbook's folder wherever it lies.
    const std::string_view folder = BELVO_TRY(opener.parts())->folder;
    const auto numbered = std::ranges::find_if(sheets, [&](const package::WorksheetPart& p) {
        const std::uint32_t number = package::worksheet_part_number(
            package::same_part_name(std::string_view(p.path).substr(0, folder.size()), folder)
                ? cat("xl/", std::string_view(p.path).substr(folder.size()))
                : p.path);
        return number != 0 && number != UINT32_MAX && number - 1 == sheet_index;
    });
    if (numbered == sheets.end()) return std::vector<SparklineGroup>{};
    auto part = BELVO_TRY(package::read_part_text(archive, numbered->path, budget));
    if (!part) return std::vector<SparklineGroup>{};
    return read_sparkline_groups(*part);
}

package::PackageResult<std::string> splice_sparkline_groups(
    std::string_view part, std::span<const SparklineGroup> groups) {
    const std::vector<Span> spans = sparkline_extensions(part);
    // The block beside or inside the element at `lt`, with that element's prefix; wrapped in an
    // extension list of its own.
    const auto block = [&](std::size_t lt) {
        return sparkline_block(groups, package::prefix_at(part, lt));
    };
    const auto wrapped = [&](std::size_t lt) {
        const std::string_view prefix = package::prefix_at(part, lt);
        return cat('<', prefix, "extLst>", sparkline_block(groups, prefix), "</", prefix, "extLst>");
    };
    package::Splice splice;
    if (!spans.empty()) {
        // One cut off would leave bytes that read otherwise once it is gone.
        for (std::size_t i = 0; i < spans.size(); ++i) {
            if (spans[i].end == npos || (i > 0 && spans[i].begin < spans[i - 1].end))
                return std::unexpected(package::PackageError::format(
                    "worksheet part has nested or unclosed sparkline extensions"));
        }
        splice.add(spans.front().begin, spans.front().end - spans.front().begin,
                   block(spans.front().begin));
        for (std::size_t i = 1; i < spans.size(); ++i)
            splice.remove(spans[i].begin, spans[i].end - spans[i].begin);
    } else if (const auto list = package::find_element(part, 0, "extLst")) {
        if (list->self_closing) {
            splice.add(list->lt, list->end - list->lt, wrapped(list->lt));
        } else if (list->closed) {
            splice.insert(list->close, block(list->lt));
        } else {
            // What is appended to a part cut off inside a tag or a comment joins it.
            package::TagWalk walk(part, list->lt, package::Branches::EveryTag);
            while (walk.next_markup()) {
            }
            if (walk.ended_inside_markup())
                return std::unexpected(package::PackageError::format(
                    "worksheet part ends inside a tag, comment, CDATA section or processing "
                    "instruction"));
            splice.insert(part.size(), block(list->lt));
        }
    } else {
        const auto root = package::find_element(part, 0, "worksheet");
        if (!root || root->close == npos)
            return std::unexpected(
                package::PackageError::format("worksheet part has no </worksheet>"));
        splice.insert(root->close, wrapped(root->lt));
    }
    return splice.apply(part);
}

}  // namespace belvo::features
