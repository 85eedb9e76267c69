// Sparkline groups read from a worksheet's extension list and spliced back in its place.
#include "features/sparklines/sparklines.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/strcat.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_names.hpp"
#include "package/part_text.hpp"
#include "package/splice.hpp"
#include "package/structural/worksheets.hpp"
#include "package/vocab/namespaces.hpp"
#include "package/zipmin.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::features {

namespace {

using package::find_byte;
using package::find_close_tag;
using package::find_start_tag;
using package::start_tag_at;
using package::tag_end;
constexpr std::size_t npos = std::string_view::npos;

constexpr std::string_view kSparklineUri = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}";

// Where a part's markup is: every search for a tag steps over its comments, CDATA sections
// and processing instructions, and over a tag cut off by the next '<', text that only looks
// like markup, so a commented-out `<extLst>` is neither read nor spliced into.
class Opaque {
  public:
    explicit Opaque(std::string_view part) : part_(part) {
        std::size_t pos = 0;
        while (true) {
            const std::size_t lt = find_byte(part, pos, '<');
            if (lt == npos) break;
            const std::string_view rest = part.substr(lt);
            std::string_view close;
            if (rest.starts_with("<!--")) {
                close = "-->";
            } else if (rest.starts_with("<![CDATA[")) {
                close = "]]>";
            } else if (rest.starts_with("<?")) {
                close = "?>";
            } else {
                pos = lt + 1;
                continue;
            }
            const std::size_t end = package::find_bytes(part, lt + 2, close);
            pos = end == npos ? part.size() : end + close.size();
            sections_.push_back({lt, pos});
            if (end == npos) {
                ends_open_ = true;
                break;
            }
        }
    }

    // The part ends inside a section: what is appended to it would be part of that text.
    bool ends_open() const { return ends_open_; }

    // The end of the section holding `at`, or npos when `at` lies in markup.
    std::size_t section_end(std::size_t at) const {
        const auto after =
            std::upper_bound(sections_.begin(), sections_.end(), at,
                             [](std::size_t value, const Section& s) { return value < s.begin; });
        if (after == sections_.begin()) return npos;
        const Section& s = *std::prev(after);
        return at < s.end ? s.end : npos;
    }

    // The first start tag (or close tag) of that local name at or after `from` in markup.
    std::optional<std::size_t> start_tag(std::size_t from, std::string_view name) const {
        return outside(from, [&](std::size_t at) { return find_start_tag(part_, at, name); });
    }
    std::optional<std::size_t> close_tag(std::size_t from, std::string_view name) const {
        return outside(from, [&](std::size_t at) { return find_close_tag(part_, at, name); });
    }
    // The first occurrence of `bytes` at or after `from` in markup, or npos.
    std::size_t bytes(std::size_t from, std::string_view bytes) const {
        const auto hit = outside(from, [&](std::size_t at) -> std::optional<std::size_t> {
            const std::size_t found = package::find_bytes(part_, at, bytes);
            if (found == npos) return std::nullopt;
            return found;
        });
        return hit ? *hit : npos;
    }

  private:
    struct Section {
        std::size_t begin, end;
    };

    // A hit outside every section whose tag ends before another begins: a tag cut off by
    // the next '<' is no tag.
    template <class Find>
    std::optional<std::size_t> outside(std::size_t from, Find find) const {
        while (true) {
            const std::optional<std::size_t> hit = find(from);
            if (!hit) return std::nullopt;
            const std::size_t end = section_end(*hit);
            if (end == npos) {
                if (ends_whole(*hit)) return hit;
                from = *hit + 1;
                continue;
            }
            from = end;
        }
    }

    bool ends_whole(std::size_t lt) const {
        const std::size_t gt = tag_end(part_, lt);
        return gt != npos && gt < find_byte(part_, lt + 1, '<');
    }

    std::string_view part_;
    std::vector<Section> sections_;
    bool ends_open_ = false;
};

// Just past the element whose start tag opens at `lt`: past a self-closing tag, else past
// the first close tag of that name; the end of the input when either is missing.
std::size_t element_end(std::string_view part, const Opaque& opaque, std::size_t lt,
                        std::string_view name) {
    const std::size_t gt = tag_end(part, lt);
    if (gt == npos) return part.size();
    if (part[gt - 1] == '/') return gt + 1;
    const auto close = opaque.close_tag(gt + 1, name);
    if (!close) return part.size();
    const std::size_t close_gt = tag_end(part, *close);
    return close_gt == npos ? part.size() : close_gt + 1;
}

std::optional<std::string> rgb_of(std::string_view content, const Opaque& opaque,
                                  std::string_view name, std::string& scratch) {
    const auto lt = opaque.start_tag(0, name);
    if (!lt) return std::nullopt;
    return package::find_attr_text(start_tag_at(content, *lt), "rgb", scratch);
}

std::vector<Sparkline> read_sparklines(std::string_view content, const Opaque& opaque,
                                       std::string& scratch) {
    std::vector<Sparkline> out;
    const auto list = opaque.start_tag(0, "sparklines");
    if (!list) return out;
    const std::size_t list_gt = tag_end(content, *list);
    std::size_t pos = list_gt == npos ? *list + 1 : list_gt + 1;
    while (pos < content.size()) {
        const auto lt = opaque.start_tag(pos, "sparkline");
        if (!lt) break;
        const std::size_t gt = tag_end(content, *lt);
        const std::size_t begin = gt == npos ? *lt + 1 : gt + 1;
        const auto close = opaque.close_tag(begin, "sparkline");
        const std::size_t end = close ? *close : content.size();
        const std::string_view body = content.substr(begin, end - begin);
        Sparkline s;
        s.source = package::child_element_text(body, "f", scratch).value_or(std::string());
        s.location = package::child_element_text(body, "sqref", scratch).value_or(std::string());
        out.push_back(std::move(s));
        pos = end + 1;
    }
    return out;
}

void push_attr(std::string& out, std::string_view text) {
    write::escape_xml(out, text, true);
}

std::string sparkline_block(std::span<const SparklineGroup> groups) {
    std::string out;
    out.reserve(256 + 128 * groups.size());
    out.append("<ext uri=\"");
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
    out.append("</x14:sparklineGroups></ext>");
    return out;
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

std::vector<Span> sparkline_extensions(std::string_view part, const Opaque& opaque) {
    std::vector<Span> spans;
    std::size_t pos = 0;
    while (pos <= part.size()) {
        const auto lt = opaque.start_tag(pos, "ext");
        if (!lt) break;
        const std::size_t gt = tag_end(part, *lt);
        const std::string_view tag = part.substr(*lt, gt == npos ? npos : gt - *lt);
        if (package::find_attr_value(tag, "uri") == kSparklineUri)
            spans.push_back({*lt, element_end(part, opaque, *lt, "ext")});
        if (gt == npos) break;
        pos = gt + 1;
    }
    return spans;
}

}  // namespace

std::vector<SparklineGroup> read_sparkline_groups(std::string_view part) {
    std::vector<SparklineGroup> groups;
    if (package::find_bytes(part, 0, "sparklineGroup") == npos) return groups;
    const Opaque opaque(part);
    std::string scratch;
    std::size_t pos = 0;
    while (pos <= part.size()) {
        const auto lt = opaque.start_tag(pos, "sparklineGroup");
        if (!lt) break;
        const std::size_t gt = tag_end(part, *lt);
        const std::string_view tag = part.substr(*lt, gt == npos ? npos : gt - *lt);
        SparklineGroup g;
        const auto type = package::find_attr_value(tag, "type");
        if (type == "column") g.kind = SparklineKind::Column;
        if (type == "stacked") g.kind = SparklineKind::Stacked;
        if (auto empty = package::find_attr_text(tag, "displayEmptyCellsAs", scratch))
            g.display_empty_as = std::move(*empty);
        g.markers = package::attr_flag(tag, "markers");
        g.high = package::attr_flag(tag, "high");
        g.low = package::attr_flag(tag, "low");
        const std::size_t end = element_end(part, opaque, *lt, "sparklineGroup");
        const bool has_content = gt != npos && part[gt - 1] != '/';
        const std::string_view content = has_content
                                             ? part.substr(gt + 1, std::max(end, gt + 1) - (gt + 1))
                                             : std::string_view();
        const Opaque inner(content);
        g.color_series = rgb_of(content, inner, "colorSeries", scratch);
        g.color_negative = rgb_of(content, inner, "colorNegative", scratch);
        g.sparklines = read_sparklines(content, inner, scratch);
        groups.push_back(std::move(g));
        pos = std::max(end, *lt + 1);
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
    const auto optional_part = [&](std::string_view name) {
        auto bytes = package::read_part_text(archive, name, budget);
        return bytes && *bytes ? std::move(**bytes) : std::string();
    };
    const std::string workbook = package::workbook_part_path(optional_part("_rels/.rels"));
    const std::vector<package::WorksheetPart> sheets = package::list_worksheet_parts(
        optional_part(workbook), optional_part(package::rels_path_of(workbook)), names,
        package::archive_holds(archive), package::WorksheetOrder::PartNumber,
        package::folder_of(workbook));
    // The index counts the conventional part numbers from 0, whatever the tab order, in the
    // workbook's folder wherever it lies.
    const std::string_view folder = package::folder_of(workbook);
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
    const std::string block = sparkline_block(groups);
    const Opaque opaque(part);
    const std::vector<Span> spans = sparkline_extensions(part, opaque);
    const auto wrapped = [&] { return "<extLst>" + block + "</extLst>"; };
    package::Splice splice;
    if (!spans.empty()) {
        for (std::size_t i = 1; i < spans.size(); ++i) {
            if (spans[i].begin < spans[i - 1].end)
                return std::unexpected(package::PackageError::format(
                    "worksheet part has nested or unclosed sparkline extensions"));
        }
        splice.add(spans.front().begin, spans.front().end - spans.front().begin, block);
        for (std::size_t i = 1; i < spans.size(); ++i)
            splice.remove(spans[i].begin, spans[i].end - spans[i].begin);
    } else if (const auto lt = opaque.start_tag(0, "extLst")) {
        const std::size_t gt = tag_end(part, *lt);
        const auto close = gt == npos ? std::nullopt : opaque.close_tag(gt + 1, "extLst");
        if (gt != npos && part[gt - 1] == '/') {
            splice.add(*lt, gt + 1 - *lt, wrapped());
        } else if (close) {
            splice.insert(*close, block);
        } else {
            // What is appended to a part cut off inside a tag or a comment joins it.
            const std::size_t last_lt = part.rfind('<');
            if (opaque.ends_open() || last_lt == npos || tag_end(part, last_lt) == npos)
                return std::unexpected(package::PackageError::format(
                    "worksheet part ends inside a tag, comment, CDATA section or processing "
                    "instruction"));
            splice.insert(part.size(), block);
        }
    } else {
        const std::size_t root_close = opaque.bytes(0, "</worksheet>");
        if (root_close == npos)
            return std::unexpected(
                package::PackageError::format("worksheet part has no </worksheet>"));
        splice.insert(root_close, wrapped());
    }
    return splice.apply(part);
}

}  // namespace belvo::features
