// Edited styles merged into the package's styles part (see style_merge.hpp).
#include "edit/overlay/style_merge.hpp"

#include <algorithm>
#include <cmath>

#include "base/strcat.hpp"
#include "package/decode/markup.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/numfmt/numfmt.hpp"
#include "package/scan/sheet_xml.hpp"
#include "package/splice.hpp"
#include "write/model/dates.hpp"
#include "write/style_engine/styles_xml.hpp"

namespace belvo::edit {

using package::prefixed;

namespace {

package::PackageError unreadable(std::string_view part_name, std::string_view list) {
    return package::PackageError::format(
        cat("cannot extend ", part_name, ": its <", list, "> list does not read"));
}

// `i` is an index in the registry, which differs from the font's index in the part; file_record
// keeps the mapping between the two.
void write_font(const write::StyleRegistry& r, std::uint32_t i, std::string& out) {
    write::write_font_xml(r.fonts()[i], out);
}
void write_fill(const write::StyleRegistry& r, std::uint32_t i, std::string& out) {
    write::write_fill_xml(r.fills()[i], out);
}
void write_border(const write::StyleRegistry& r, std::uint32_t i, std::string& out) {
    write::write_border_xml(r.borders()[i], out);
}

// Whether a reader of the part meets a close tag named `name` (its local name), as the tag walk
// reads it for one: a list that only a branch readers pass over holds is no list to them.
bool holds_close_tag(std::string_view part, std::string_view name) {
    package::TagWalk walk(part);
    // A tag cut off by the end of the text does not count, and the local name is compared so that
    // a prefixed close tag is found as well.
    while (const auto tag = walk.next())
        if (tag->close && !tag->cut && tag->local == name) return true;
    return false;
}

}  // namespace

package::PackageResult<StyleMerge> StyleMerge::open(std::optional<std::string> part,
                                                    std::string_view name, std::uint32_t named) {
    StyleMerge merge;
    // Without a part, the merge starts from the one written for a new registry, so the rest of the
    // code has a text to extend in either case.
    merge.part_ = part ? std::move(*part) : write::write_styles_xml(write::new_style_registry());
    merge.name_ = name;
    // The number of cell formats that must exist before new ones are appended; pad_cell_formats
    // fills the list up to it.
    merge.named_ = named;
    // Reads part_ and puts name_ in its errors, so both must be set before this call.
    BELVO_CHECK(merge.read_lists());
    return merge;
}

package::PackageResult<void> StyleMerge::read_lists() {
    const std::string_view part = part_;
    const package::StylesIndex index = package::index_styles(part);
    prefix_ = index.prefix;
    // Indexed by ListId, so the order here must be that of the enum.
    constexpr package::StylesListName names[kLists] = {package::kNumFmts, package::kFonts,
                                                       package::kFills, package::kBorders,
                                                       package::kCellXfs};
    for (std::size_t id = 0; id < kLists; ++id) {
        List& list = lists_[id];
        list.name = names[id].list;
        const std::optional<package::StylesList> found =
            id == NumFmts   ? index.num_fmts
            : id == CellXfs ? index.cell_xfs
                            : package::find_styles_list(part, names[id]);
        // A close tag without its start tag: the list cannot be told apart from the damage.
        if (!found && holds_close_tag(part, list.name))
            return std::unexpected(unreadable(name_, list.name));
        // The list keeps no start position and zero children, which makes finish write it as a
        // whole new element if anything is added.
        if (!found) continue;
        // A list that is not whole has no dependable end to insert at, so the merge is refused
        // before anything is changed.
        if (!found->whole()) return std::unexpected(unreadable(name_, list.name));
        list.lt = found->lt;
        list.self_closing = found->self_closing;
        list.insert_at = found->end;
        // The entries found are counted, not read from the `count` attribute, because the index of
        // an appended entry follows from how many there really are.
        list.children = static_cast<std::uint32_t>(found->entries.size());
    }
    for (const package::CustomNumberFormat& format : index.custom_formats) {
        // A format without a code is kept with an empty one, so shows_date still treats the id as
        // defined by the part. Where an id repeats, the last code stays.
        codes_[format.id] = format.code.value_or(std::string());
        // Keeps new ids above those in the part: after 164 and 170 the next is at least 171.
        next_num_fmt_ = std::max(next_num_fmt_, format.id + 1);
    }
    if (index.cell_xfs) {
        for (const package::StylesEntry& xf : index.cell_xfs->entries)
            file_xfs_.push_back(xf.element);
    }
    // Holds the number format id of each cell format, under the same index as the format itself.
    file_xf_num_fmts_ = index.xf_num_fmt_ids;
    return {};
}

// Takes markup without a prefix and gives it the part's own. An entry's index is the list's total
// before this call, so callers read the total first.
void StyleMerge::add(ListId id, std::string markup) {
    lists_[id].added += prefixed(std::move(markup), prefix_);
    ++lists_[id].added_count;
    changed_ = true;
}

// A list the part holds no entry of gets the registry's first entries, so that the index a
// part not given maps to (0, or 0 and 1 for fills) exists.
void StyleMerge::seed_empty_lists() {
    // The lists' `children` stay at 0 after seeding, so without this flag a second call would add
    // the first entries again.
    if (seeded_) return;
    seeded_ = true;
    if (lists_[Fonts].children == 0) {
        // Records that registry font 0 is already at index 0, so file_record reuses it and does
        // not append it twice.
        fonts_[0] = 0;
        std::string out;
        write_font(registry_, 0, out);
        add(Fonts, std::move(out));
    }
    if (lists_[Fills].children == 0) {
        for (std::uint32_t i = 0; i < 2; ++i) {
            fills_[i] = i;
            std::string out;
            write_fill(registry_, i, out);
            add(Fills, std::move(out));
        }
    }
    if (lists_[Borders].children == 0) {
        borders_[0] = 0;
        std::string out;
        write_border(registry_, 0, out);
        add(Borders, std::move(out));
    }
    // Comes before the padding, which needs a first format to copy.
    if (lists_[CellXfs].children == 0) (void)append_xf(write::CellXf{});
    pad_cell_formats();
}

// Copies alone change nothing a reader sees, so they do not mark the part changed.
void StyleMerge::pad_cell_formats() {
    if (padded_) return;
    padded_ = true;
    // Cells may name formats beyond the end of the list, and these read as the first one. With 3
    // formats held and 5 named, copies of the first fill indexes 3 and 4, and the next new format
    // gets 5. Without them a new format would land on index 3 and change the look of cells that
    // already name it.
    const std::uint32_t held = total(CellXfs);
    if (held == 0 || held >= named_) return;
    AddedXf first{std::nullopt, num_fmt_of_xf(0)};
    std::string markup;
    if (!file_xfs_.empty()) {
        // Copied byte for byte from the part, so it already carries the prefix, unlike the
        // generated markup in the other branch.
        markup = part_.substr(file_xfs_.front().begin, file_xfs_.front().size());
    } else {
        // The part has no formats but the total is above zero, so the first one must be among
        // those appended.
        first.record = added_xfs_.front().record;
        write::write_cell_xf_xml(registry_, *first.record, write::CellXf{}, markup);
        markup = prefixed(std::move(markup), prefix_);
    }
    for (std::uint32_t i = held; i < named_; ++i) {
        lists_[CellXfs].added += markup;
        ++lists_[CellXfs].added_count;
        // added_xfs_ grows in step with added_count, because num_fmt_of_xf finds an appended
        // format by its distance from `children`.
        added_xfs_.push_back(first);
    }
    // A half-open range: {3, 5} stands for the copies at 3 and 4.
    copies_ = {held, named_};
}

// Appends the entry on its first use and remembers where it went: with 4 fonts in the part and
// none added, registry font 2 becomes index 4, and later calls return 4 again.
std::uint32_t StyleMerge::file_record(ListId id, std::map<std::uint32_t, std::uint32_t>& map,
                                      std::uint32_t registry_index) {
    if (const auto it = map.find(registry_index); it != map.end()) return it->second;
    const std::uint32_t index = total(id);
    std::string out;
    if (id == Fonts) write_font(registry_, registry_index, out);
    if (id == Fills) write_fill(registry_, registry_index, out);
    if (id == Borders) write_border(registry_, registry_index, out);
    add(id, std::move(out));
    map.emplace(registry_index, index);
    return index;
}

std::uint32_t StyleMerge::file_num_fmt(std::uint32_t registry_id) {
    constexpr std::uint32_t kFirstCustom = 164;
    // Built-in ids mean the same in any workbook and pass through. Ids from 164 on belong to the
    // registry and could clash with the part's own, so they are given new ones.
    if (registry_id < kFirstCustom) return registry_id;
    if (const auto it = num_fmts_.find(registry_id); it != num_fmts_.end()) return it->second;
    const std::uint32_t id = next_num_fmt_++;
    // Custom codes are stored from position 0, so registry id 166 is the code at position 2.
    const std::string& code = registry_.custom_num_fmts()[registry_id - kFirstCustom];
    std::string out;
    write::write_num_fmt_xml(id, code, out);
    add(NumFmts, std::move(out));
    // Lets shows_date classify the new id by its code, just like those read from the part.
    codes_[id] = code;
    num_fmts_.emplace(registry_id, id);
    return id;
}

// Expects font, fill, border and number format ids already translated to the part's. Equal records
// share one appended format; formats the part itself holds are not searched for a match.
std::uint32_t StyleMerge::append_xf(const write::CellXf& xf) {
    if (const auto it = xfs_.find(xf); it != xfs_.end()) return it->second;
    const std::uint32_t index = total(CellXfs);
    std::string out;
    write::write_cell_xf_xml(registry_, xf, write::CellXf{}, out);
    add(CellXfs, std::move(out));
    xfs_.emplace(xf, index);
    added_xfs_.push_back({xf, xf.num_fmt_id});
    return index;
}

std::uint32_t StyleMerge::xf_of(const write::StyleSpec& style) {
    // Runs even for a style that gives nothing, as the 0 returned below must name a format that
    // exists.
    seed_empty_lists();
    const bool given = style.font || style.fill || style.border || style.num_fmt ||
                       style.alignment || style.protection || style.quote_prefix ||
                       style.pivot_button;
    if (!given) return 0;
    write::CellXf xf;
    write::StyleRegistry& r = registry_;
    // Two steps: interning gives the registry's index, and file_record turns that into the index
    // in the part. Fills, borders and number formats go the same way.
    if (style.font) xf.font_id = file_record(Fonts, fonts_, write::intern_font(r, *style.font));
    if (style.fill) xf.fill_id = file_record(Fills, fills_, write::intern_fill(r, *style.fill));
    if (style.border)
        xf.border_id = file_record(Borders, borders_, write::intern_border(r, *style.border));
    if (style.num_fmt) xf.num_fmt_id = file_num_fmt(write::intern_num_fmt(r, *style.num_fmt));
    if (style.alignment && *style.alignment != write::AlignmentSpec{})
        xf.alignment_id = write::intern_alignment(registry_, *style.alignment);
    // Locked and not hidden is the default for a cell, so protection is recorded only when it
    // differs from that.
    if (style.protection && !(style.protection->locked && !style.protection->hidden)) {
        xf.protection_id =
            write::intern_protection(registry_, style.protection->locked, style.protection->hidden);
    }
    xf.pivot_button = style.pivot_button ? 1 : 0;
    xf.quote_prefix = style.quote_prefix ? 1 : 0;
    return append_xf(xf);
}

// `xf` is one of the part's formats or one appended.
std::uint32_t StyleMerge::num_fmt_of_xf(std::uint32_t xf) const {
    if (xf < file_xf_num_fmts_.size()) return file_xf_num_fmts_[xf];
    // With 5 formats in the part, format 7 is the appended one at position 2.
    return added_xfs_[xf - lists_[CellXfs].children].num_fmt;
}

bool StyleMerge::shows_date(std::uint32_t num_fmt) const {
    using package::numfmt::FormatClass;
    std::optional<std::string_view> code;
    // A code the part defines goes before the built-in meaning of its id; only ids without a code
    // are classified as built-in.
    if (const auto it = codes_.find(num_fmt); it != codes_.end()) code = it->second;
    if (!code) return package::numfmt::builtin_class(num_fmt) != FormatClass::Number;
    return package::numfmt::classify(*code, package::numfmt::DatePolicy::Labels) !=
           FormatClass::Number;
}

std::uint32_t StyleMerge::date_xf(std::uint32_t xf, const write::cell::DateSerial& date) {
    // A serial that is not a number cannot be shown as a date, so the cell keeps its format.
    if (std::isnan(date.serial)) return xf;
    // Format 0 must exist before a copy of it is made.
    if (total(CellXfs) == 0) seed_empty_lists();
    // Must come before the next test, which reads the range of copies set here. It does nothing if
    // the padding was done earlier.
    pad_cell_formats();
    // A format the part lacks reads as its first one, and so does a copy standing in for one.
    if (xf >= total(CellXfs) || (xf >= copies_.first && xf < copies_.second)) xf = 0;
    // A format that already shows dates is kept, along with whatever date pattern it has.
    if (shows_date(num_fmt_of_xf(xf))) return xf;
    const std::uint32_t format = *package::numfmt::builtin_id(write::serial_format(date));
    // Built after missing formats and copies were folded to 0, so all of them share a single date
    // copy with format 0.
    const auto key = std::make_pair(xf, format);
    if (const auto it = date_copies_.find(key); it != date_copies_.end()) return it->second;
    std::uint32_t copy;
    if (xf < file_xfs_.size()) {
        // The file's own format, its number format replaced and applied.
        const package::StylesSpan element = file_xfs_[xf];
        // Appended directly and not through add, since markup taken from the part has its prefix
        // already.
        lists_[CellXfs].added += package::xf_with_number_format(
            std::string_view(part_).substr(element.begin, element.size()), format);
        // The index is the total before the count is raised; swapping these two lines would put it
        // one too high.
        copy = total(CellXfs);
        ++lists_[CellXfs].added_count;
        changed_ = true;
        added_xfs_.push_back({std::nullopt, format});
    } else {
        // Fonts, fills, borders and the other fields carry over, and only the number format
        // changes. append_xf may return an equal format appended before.
        write::CellXf record = *added_xfs_[xf - lists_[CellXfs].children].record;
        record.num_fmt_id = format;
        copy = append_xf(record);
    }
    date_copies_.emplace(key, copy);
    return copy;
}

package::PackageResult<std::string> StyleMerge::finish() const {
    // Works on the original text with the offsets read_lists kept, and changes no member, so it
    // gives the same result if called again.
    const std::string_view part = part_;
    package::PartEdit edits(part);
    for (std::size_t id = 0; id < kLists; ++id) {
        const List& list = lists_[id];
        // Lists with nothing added are left as they are, their `count` included.
        if (list.added_count == 0) continue;
        const std::uint32_t count = list.children + list.added_count;
        if (list.lt) {
            // The attribute is set to the real number: 4 entries held and 2 added give 6, whatever
            // it said before.
            edits.true_count(*list.lt, count);
            if (list.self_closing) {
                // A self-closing list has no close tag to insert before, so its two closing
                // characters are replaced by the end of a start tag, the entries and a close tag.
                edits.replace(list.insert_at, 2,
                              cat('>', list.added, "</", prefix_, list.name, '>'));
            } else {
                // New entries go after the existing ones, which keeps the indexes that cells
                // already use.
                edits.insert(list.insert_at, list.added);
            }
            continue;
        }
        // A list the part lacks goes before the first list that follows it in the schema.
        const std::optional<std::size_t> at = package::new_styles_list_at(part, list.name);
        if (!at) {
            return std::unexpected(package::PackageError::format(cat(
                "cannot extend ", name_, ": it has no <styleSheet> element to hold new lists")));
        }
        // The loop takes the lists in schema order, so new lists that share one insertion point
        // are handed over in that order.
        edits.insert(*at, cat('<', prefix_, list.name, " count=\"", count, "\">", list.added, "</",
                              prefix_, list.name, '>'));
    }
    // Lists found inside one another (a damaged part) would have their edits overlap.
    if (edits.overlapped()) {
        return std::unexpected(package::PackageError::format(
            cat("cannot extend ", name_, ": its lists lie inside one another")));
    }
    return edits.bytes();
}

}  // namespace belvo::edit
