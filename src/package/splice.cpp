// One-pass application of sorted byte edits (see splice.hpp).
#include "package/splice.hpp"

#include <algorithm>
#include <numeric>

#include "base/internal_error.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

// Turns lists of byte edits into a new string, and resolves edits that clash before they get
// there. The free function checks the whole list and sums the exact result size before it copies
// anything. PartEdit collects edits in arrival order, and its readers first call settle(), which
// sorts them and drops overlaps so that the list passes those checks. Splice refuses disorder on
// arrival, while SpliceStream keeps no list and tracks only how far the input has been consumed.
std::string splice_bytes(std::string_view input, std::span<const ByteEdit> edits) {
    std::size_t size = input.size();
    std::size_t at = 0;
    for (const ByteEdit& e : edits) {
        ensure(e.offset >= at, "byte edits out of order or overlapping");
        ensure(e.offset <= input.size() && e.length <= input.size() - e.offset,
               "byte edit outside the part");
        at = e.offset + e.length;
        size = size - e.length + e.replacement.size();
    }
    std::string out;
    out.reserve(size);
    std::size_t copied = 0;
    for (const ByteEdit& e : edits) {
        out.append(input.substr(copied, e.offset - copied));
        out.append(e.replacement);
        copied = e.offset + e.length;
    }
    out.append(input.substr(copied));
    return out;
}

namespace {

bool splice_before(const ByteEdit& a, const ByteEdit& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    // An insertion must precede a span at the same offset: after the span, the end reached would
    // lie past the insertion and splice_bytes would reject it.
    if ((a.length == 0) != (b.length == 0)) return a.length == 0;
    // Longer first, so that settle() meets the outer span before those nested at its start.
    return a.length > b.length;
}

bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_xml_space);
}

}  // namespace

void order_edits(std::vector<ByteEdit>& edits) {
    // A walk mostly finds its edits in order; a stable sort would still take a buffer.
    if (std::is_sorted(edits.begin(), edits.end(), splice_before)) return;
    std::stable_sort(edits.begin(), edits.end(), splice_before);
}

void PartEdit::add(std::size_t offset, std::size_t length, std::string text, bool element) {
    // Comparing against the remaining size avoids the sum offset + length, which could wrap.
    ensure(offset <= part_.size() && length <= part_.size() - offset, "byte edit outside the part");
    edits_.push_back(ByteEdit{offset, length, std::move(text)});
    element_.push_back(element);
    settled_ = false;
}

void PartEdit::settle() {
    if (settled_) return;
    settled_ = true;
    // Indices are sorted rather than edits, so each edit can still be matched with its flag in
    // element_. Stability keeps arrival order among equal edits, which the same-span rule below
    // relies on.
    std::vector<std::size_t> order(edits_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return splice_before(edits_[a], edits_[b]);
    });
    std::vector<ByteEdit> kept;
    std::vector<bool> kept_element;
    kept.reserve(edits_.size());
    std::size_t end = 0;  // the end of the spans kept so far
    for (const std::size_t i : order) {
        ByteEdit& e = edits_[i];
        // With [10, 20) kept, an insertion at 15 is dropped but one at 20 stays, since 20 is not
        // below the end. A span [15, 25) is dropped whole, so bytes 20 to 24 remain.
        if (!kept.empty() && e.offset < end) {
            overlapped_ = true;
            ByteEdit& last = kept.back();
            if (e.offset == last.offset && e.length == last.length && e.length != 0) {
                if (!kept_element.back()) {
                    // The span is identical, so `end` needs no update.
                    last = std::move(e);
                    kept_element.back() = element_[i];
                }
            }
            continue;
        }
        end = std::max(end, e.offset + e.length);
        kept.push_back(std::move(e));
        kept_element.push_back(element_[i]);
    }
    edits_ = std::move(kept);
    element_ = std::move(kept_element);
}

void PartEdit::true_count(std::size_t lt, std::size_t n, std::string_view name) {
    const std::size_t gt = tag_end(part_, lt);
    if (gt == std::string_view::npos) return;
    // The value found is a view into part_, which is what lets the pointer difference below give
    // its offset. It shows the original bytes, not any pending edit.
    const auto value = find_attr_value(part_.substr(lt, gt + 1 - lt), name);
    if (!value) return;
    const std::string text = std::to_string(n);
    if (value->bytes != text)
        replace(static_cast<std::size_t>(value->bytes.data() - part_.data()), value->bytes.size(),
                text);
}

PartEdit::Container PartEdit::settle_container(std::size_t begin, std::size_t end,
                                               std::string_view child) {
    const std::size_t gt = tag_end(part_, begin);
    if (gt == std::string_view::npos || gt >= end || part_[gt - 1] == '/')
        return Container::Untouched;
    // The last '<' before `end` opens the close tag, so the body runs from after the start tag to
    // there.
    const std::size_t close = part_.rfind('<', end - 1);
    if (close == std::string_view::npos || close <= gt) return Container::Untouched;
    // The binary search and the walk over gaps both need sorted, disjoint edits. Settling also
    // drops edits inside a container already removed, which therefore comes back Untouched.
    settle();
    const std::size_t body = gt + 1;
    const std::size_t body_end = close;
    const auto first =
        std::lower_bound(edits_.begin(), edits_.end(), body,
                         [](const ByteEdit& e, std::size_t at) { return e.offset < at; });
    const std::size_t k = static_cast<std::size_t>(first - edits_.begin());
    bool removed_inside = false;
    for (std::size_t i = k; i < edits_.size() && edits_[i].offset < body_end; ++i)
        removed_inside = removed_inside || element_[i];
    if (!removed_inside) return Container::Untouched;
    bool is_empty = true;
    std::size_t children = 0;
    std::size_t p = body;
    // Visits the stretches between edits; the last round, with no edit left, covers the tail up to
    // the close tag. Three children with the middle one removed leave two stretches holding one
    // start tag each, so the count becomes 2.
    for (std::size_t i = k;; ++i) {
        const bool more = i < edits_.size() && edits_[i].offset < body_end;
        const std::string_view kept = part_.substr(p, (more ? edits_[i].offset : body_end) - p);
        is_empty = is_empty && blank(kept);
        if (!child.empty())
            for (auto t = find_start_tag(kept, 0, child); t;
                 t = find_start_tag(kept, *t + 1, child))
                ++children;
        if (!more) break;
        // A replacement, an insertion or a plain byte removal keeps the container, even if only
        // blanks surround it.
        is_empty = is_empty && element_[i];
        p = edits_[i].offset + edits_[i].length;
    }
    if (is_empty) {
        // The inner edits now lie within this removal, so the next settle() drops them and
        // overlapped() reports true. An enclosing container settled afterwards sees this as an
        // element removal of its own, so work from the inside out.
        remove_element(begin, end);
        return Container::Removed;
    }
    if (!child.empty()) true_count(begin, children);
    return Container::Kept;
}

bool PartEdit::overlapped() {
    settle();
    return overlapped_;
}

std::span<const ByteEdit> PartEdit::edits() {
    settle();
    return edits_;
}

std::optional<std::string> PartEdit::apply() {
    if (edits_.empty()) return std::nullopt;
    settle();
    std::string out = splice_bytes(part_, edits_);
    // Edits can rewrite bytes to what they already were, so only comparing the result shows
    // whether anything changed.
    if (out == part_) return std::nullopt;
    return out;
}

std::string PartEdit::bytes() {
    settle();
    return splice_bytes(part_, edits_);
}

void Splice::add(std::size_t offset, std::size_t length, std::string replacement) {
    if (!edits_.empty()) {
        const ByteEdit& last = edits_.back();
        // Only the order can be checked here, as no input is known yet; splice_bytes checks the
        // bounds.
        ensure(offset >= last.offset + last.length, "byte edits out of order or overlapping");
    }
    edits_.push_back(ByteEdit{offset, length, std::move(replacement)});
}

void SpliceStream::copy_to(std::size_t offset) {
    ensure(offset >= copied_ && offset <= input_.size(), "byte edits out of order or overlapping");
    if (!started_) {
        // Leaves room for growth of a sixteenth plus 64 bytes: an input of 1600 reserves 1764.
        out_.reserve(input_.size() + input_.size() / 16 + 64);
        started_ = true;
    }
    out_.append(input_.substr(copied_, offset - copied_));
    copied_ = offset;
}

void SpliceStream::skip_to(std::size_t offset) {
    ensure(offset >= copied_ && offset <= input_.size(), "byte edit outside the part");
    // Does not set started_, so it belongs after a copy_to(), which does.
    copied_ = offset;
}

void SpliceStream::replace(std::size_t offset, std::size_t length, std::string_view replacement) {
    // Runs first because it proves offset is within the input, so the subtraction in the next
    // check cannot wrap.
    copy_to(offset);
    ensure(length <= input_.size() - offset, "byte edit outside the part");
    out_.append(replacement);
    copied_ = offset + length;
}

std::optional<std::string> SpliceStream::finish() {
    if (!started_) return std::nullopt;
    out_.append(input_.substr(copied_));
    copied_ = input_.size();
    // Moves the buffer out of the member, so call this once, as the last step.
    return std::move(out_);
}

}  // namespace belvo::package
