// The styles part's lists (see styles_index.hpp). Lists and children are found by local name
// with the quote-aware tag end, so a '>' inside a format code never ends a tag, and as a reader
// meets them (one branch of each alternative, no foreign element), so that an index counts the
// same entries on every road and an edit adds the entry readers count next.
#include "package/structural/styles_index.hpp"

#include <algorithm>
#include <vector>

#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "package/decode/element.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/read_children.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/scan/sheet_walk.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/splice.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The lists of a styles part in the order the schema gives them.
constexpr std::string_view kOrder[] = {"numFmts",      "fonts",   "fills",      "borders",
                                       "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
                                       "tableStyles",  "colors",  "extLst"};

// The child whose start tag's '<' is at `lt`, inside `scope` (the part up to its list's end);
// none when its start tag is cut off.
std::optional<StylesEntry> entry_at(std::string_view scope, std::size_t lt) {
    StylesEntry entry{{lt, scope.size()}, tag_end(scope, lt), false};
    if (entry.tag_end == npos) return std::nullopt;
    const ElementEnd end = element_end(scope, lt);
    if (end.closed) {
        entry.element.end = end.end;
        entry.whole = true;
    }
    return entry;
}

// A style index as every road reads one, of a cell's `s` as the walk reads it or of an
// attribute.
std::optional<std::uint32_t> style_index(std::optional<std::string_view> s) {
    const auto index = s ? parse_table_index(*s) : std::nullopt;
    return index ? std::optional<std::uint32_t>(index->value) : std::nullopt;
}

std::optional<std::uint32_t> style_index(std::string_view tag, std::string_view name) {
    std::string scratch;
    const auto index = attr_index(tag, name, scratch);
    return index ? std::optional<std::uint32_t>(index->value) : std::nullopt;
}

// The highest style index the rows and cells of a <sheetData> name.
struct StyleIndexSink {
    std::optional<std::uint32_t> highest;
    std::string head_text;

    void name(std::optional<std::uint32_t> index) {
        if (index && *index < kMostCellFormats && (!highest || *index > *highest)) highest = index;
    }
    bool row(const SheetRowTag& tag) {
        name(style_index(tag.attrs, "s"));
        return true;
    }
    bool cell(const SheetCellTag& tag) {
        name(style_index(tag.s));
        return true;
    }
    // The short shapes, nearly every cell, taken in the walk's inner loop: their tags hold no
    // '<' or open quote, so their attributes read whole.
    Take short_cell(const ValueCell& c) {
        CellHead head;
        (void)read_cell_head(c.attrs, 0, head, head_text);
        name(style_index(head.s));
        return Take::Taken;
    }
};

// A run of the lenient walk over part of a body: what it named, how it ended and, when at a
// boundary, the '<' it stopped at.
struct BodyRun {
    std::optional<std::uint32_t> highest;
    WalkEnd end = WalkEnd::Unfinished;
    std::size_t stopped_at = npos;
};

BodyRun walk_body(std::string_view part, std::size_t from, std::size_t boundary) {
    StyleIndexSink sink;
    SheetWalk<WalkPolicy::Lenient> walk(part);
    walk.start_at(from);
    BodyRun run;
    run.end = walk.run(sink, boundary);
    run.highest = sink.highest;
    run.stopped_at = walk.stopped_at();
    return run;
}

// Below this many bytes a piece of a body is not worth a task of its own.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

// The highest index the rows and cells of the body at `body` name, as one lenient walk from
// there reads them. A large body is walked in pieces on the pool, cut at row tags: the walk
// keeps nothing but its place between runs, so a piece reads what the whole walk would read
// there when the run before it stopped exactly at its cut. A piece whose cut fell where that
// run did not stop (inside a comment or a cell it passed over) is walked again, with the rest,
// from where it stopped; a run that ended otherwise than at its boundary ends the walk.
std::optional<std::uint32_t> highest_in_body(std::string_view part, std::size_t body) {
    const std::size_t threads = in_pool_task() || !parallel_step_allowed() ? 1 : pool_size();
    const std::size_t count = std::min(threads * 2, (part.size() - body) / kPieceBytes);
    const std::vector<std::size_t> cuts =
        count > 1 ? row_cuts(part, body, part.size(), count) : std::vector<std::size_t>{body};
    std::vector<BodyRun> runs(cuts.size());
    parallel_for(cuts.size(), [&](std::size_t i) {
        runs[i] = walk_body(part, cuts[i], i + 1 < cuts.size() ? cuts[i + 1] : npos);
    });
    std::optional<std::uint32_t> highest;
    const auto take = [&](const BodyRun& run) {
        if (run.highest && (!highest || *run.highest > *highest)) highest = run.highest;
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        take(runs[i]);
        if (runs[i].end != WalkEnd::Boundary) break;
        if (runs[i].stopped_at != cuts[i + 1]) {
            take(walk_body(part, runs[i].stopped_at, npos));
            break;
        }
    }
    return highest;
}

}  // namespace

bool StylesList::whole() const {
    if (tag_cut || !closed || child_cut) return false;
    for (const StylesEntry& entry : entries)
        if (!entry.whole) return false;
    return true;
}

std::optional<StylesList> find_styles_list(std::string_view part, std::string_view name,
                                           std::string_view child) {
    // SpreadsheetML's own lists alone: the extension list holds look-alikes (`x14:dxfs`) whose
    // entries no index counts.
    const auto start = ReadTags(part).next_own(name);
    if (!start) return std::nullopt;
    const std::size_t lt = start->lt;
    StylesList list;
    list.lt = lt;
    list.prefix = prefix_at(part, lt);
    const std::size_t gt = tag_end(part, lt);
    if (gt == npos) {
        list.tag_cut = true;
        return list;
    }
    if (const auto count = find_attr_value(part.substr(lt, gt - lt), "count")) {
        const std::size_t begin = static_cast<std::size_t>(count->bytes.data() - part.data());
        list.count = StylesSpan{begin, begin + count->bytes.size()};
    }
    list.body = gt + 1;
    if (part[gt - 1] == '/') {
        list.self_closing = true;
        list.closed = true;
        list.end = gt - 1;
        return list;
    }
    const ElementEnd end = element_end(part, lt);
    list.closed = end.closed;
    list.end = end.closed ? end.close : part.size();
    // The children a reader counts: an index names the same entry on every road.
    const std::string_view scope = part.substr(0, list.end);
    ReadTags children(scope, list.body);
    while (const auto found = children.next_start(child)) {
        const auto entry = entry_at(scope, found->lt);
        if (!entry) {
            list.child_cut = true;
            break;
        }
        if (children.own(*found)) list.entries.push_back(*entry);
        children.resume_at(entry->element.end);
    }
    return list;
}

StylesIndex index_styles(std::string_view part) {
    StylesIndex index;
    if (const auto root = TagWalk(part).next_start("styleSheet"))
        index.prefix = prefix_at(part, root->lt);
    index.num_fmts = find_styles_list(part, kNumFmts);
    index.cell_xfs = find_styles_list(part, kCellXfs);
    if (index.num_fmts) {
        for (const StylesEntry& entry : index.num_fmts->entries) {
            const std::string_view tag = entry.start_tag(part);
            const auto id = attr_u32(tag, "numFmtId");
            if (!id) continue;
            CustomNumberFormat format{*id, std::nullopt};
            format.code = attr_text(tag, "formatCode");
            index.custom_formats.push_back(std::move(format));
        }
    }
    if (index.cell_xfs) {
        for (const StylesEntry& entry : index.cell_xfs->entries)
            index.xf_num_fmt_ids.push_back(attr_u32(entry.start_tag(part), "numFmtId").value_or(0));
    }
    return index;
}

std::uint32_t cell_formats_named(std::string_view worksheet) {
    StyleIndexSink sink;
    const SheetDataPlace data = locate_sheet_data(worksheet);
    // Columns come before <sheetData>: a <col> after it belongs to no <cols>.
    const std::string_view head = worksheet.substr(0, data.lt);
    ChosenElements cols(head, "col");
    while (const auto col = cols.next()) {
        if (col->gt == npos) break;
        sink.name(style_index(col->start_tag(head), "style"));
    }
    if (data.body != SheetDataPlace::npos) sink.name(highest_in_body(worksheet, data.body));
    return sink.highest ? *sink.highest + 1 : 0;
}

std::optional<std::size_t> new_styles_list_at(std::string_view part, std::string_view name) {
    bool after = false;
    for (std::string_view list : kOrder) {
        if (list == name) {
            after = true;
        } else if (after) {
            // Before the list readers read, outside any alternative, where every reader meets it.
            ChosenElements found(part, list);
            if (const auto e = found.next()) return found.before_last(*e);
        }
    }
    const auto root = chosen_element(part, 0, "styleSheet");
    if (!root || root->close == npos) return std::nullopt;
    return root->close;
}

std::string xf_with_number_format(std::string_view xf, std::uint32_t num_fmt) {
    PartEdit edits(xf);
    const std::size_t after_name = xml_tag_name(xf, 0).after;
    const std::string id = std::to_string(num_fmt);
    const auto num_fmt_at = attribute_value(xf, 0, "numFmtId");
    const auto apply_at = attribute_value(xf, 0, "applyNumberFormat");
    std::string inserted;
    if (!num_fmt_at) inserted += cat(" numFmtId=\"", id, '"');
    if (!apply_at) inserted += " applyNumberFormat=\"1\"";
    if (!inserted.empty()) edits.insert(after_name, inserted);
    if (num_fmt_at) edits.replace(num_fmt_at->begin, num_fmt_at->size(), id);
    if (apply_at) edits.replace(apply_at->begin, apply_at->size(), "1");
    return edits.bytes();
}

}  // namespace belvo::package
