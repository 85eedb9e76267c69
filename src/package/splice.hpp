// Rewriting a part by byte edits: a list of replacements, each a span of the part (offset and
// length) and the bytes that take its place, applied in one pass that copies every untouched
// stretch once; `PartEdit` gathers them from passes that find them in any order. Every road that
// changes a few bytes of a part it otherwise keeps (the editor's cell overlay, repair, the
// sparkline and signature splices) goes through here, so a part's unchanged bytes stay byte for
// byte what they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace belvo::package {

// Replaces `length` bytes at `offset` by `replacement`: an insertion when `length` is 0, a
// removal when `replacement` is empty.
struct ByteEdit {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string replacement;
};

// The input with the edits applied. Edits come sorted by offset and do not overlap (each
// ends at or before the next begins; insertions at one offset apply in list order) and lie
// inside the input: anything else is an internal error, since only the caller's own
// bookkeeping can produce it.
[[nodiscard]] std::string splice_bytes(std::string_view input, std::span<const ByteEdit> edits);

// Edits in splice order: by offset; at one offset the insertions first, in the order given,
// then the longer span before the shorter. The one order every rewrite of a part uses.
void order_edits(std::vector<ByteEdit>& edits);

// One rewrite of a part by byte edits that passes find in any order. It owns what every such
// rewrite decides: the order of edits at one offset (order_edits), nesting (an edit inside an
// element another edit removes or replaces is dropped: the outer one wins; of two edits of the
// same bytes the later stands, unless the earlier removes a whole element), containers an edit
// emptied (removed), and a container's `count` made the true number of its children.
class PartEdit {
  public:
    // `part` must outlive the edit.
    explicit PartEdit(std::string_view part) : part_(part) {}

    std::string_view part() const { return part_; }

    void replace(std::size_t offset, std::size_t length, std::string text) {
        add(offset, length, std::move(text), false);
    }
    void insert(std::size_t offset, std::string text) { add(offset, 0, std::move(text), false); }
    // Removes bytes that are no whole element (an attribute, text).
    void remove(std::size_t offset, std::size_t length) { add(offset, length, {}, false); }
    // Removes the element [begin, end): what lies inside it goes with it.
    void remove_element(std::size_t begin, std::size_t end) { add(begin, end - begin, {}, true); }

    // The attribute `name` of the start tag at `lt` made `n` where present and saying other.
    void true_count(std::size_t lt, std::size_t n, std::string_view name = "count");

    enum class Container : std::uint8_t { Untouched, Removed, Kept };
    // The container element [begin, end) (start tag through close tag) after the edits so
    // far: when an element removal lies inside it, it is removed where only blank text is
    // left, else its `count` is made the number of `child` start tags left (none counted when
    // `child` is empty). An edit that replaces bytes leaves its element in place.
    Container settle_container(std::size_t begin, std::size_t end, std::string_view child);

    bool empty() const { return edits_.empty(); }
    // Whether an edit was dropped for lying inside, across or on the bytes of another.
    bool overlapped();
    // The edits kept, in splice order.
    std::span<const ByteEdit> edits();

    // The part with the edits applied; none when there are none or they leave it as it was.
    [[nodiscard]] std::optional<std::string> apply();
    // The part with the edits applied, the part itself when there are none.
    [[nodiscard]] std::string bytes();

  private:
    void add(std::size_t offset, std::size_t length, std::string text, bool element);
    void settle();

    std::string_view part_;
    std::vector<ByteEdit> edits_;
    std::vector<bool> element_;  // whether each edit removes a whole element
    bool settled_ = true;
    bool overlapped_ = false;
};

// Edits gathered while a part is walked front to back; `add` checks the order as it goes.
class Splice {
  public:
    void add(std::size_t offset, std::size_t length, std::string replacement);
    void insert(std::size_t offset, std::string bytes) { add(offset, 0, std::move(bytes)); }
    void remove(std::size_t offset, std::size_t length) { add(offset, length, {}); }

    bool empty() const { return edits_.empty(); }
    std::span<const ByteEdit> edits() const { return edits_; }
    [[nodiscard]] std::string apply(std::string_view input) const {
        return splice_bytes(input, edits_);
    }

  private:
    std::vector<ByteEdit> edits_;
};

// The same edits applied while the part is walked, for rewrites whose edits would cost more
// to hold than the part itself (every cell of a sheet renumbered): each edit copies the
// untouched stretch before it and its replacement into the output at once. Nothing is built
// until the first edit; `finish` gives none when no edit was made.
class SpliceStream {
  public:
    explicit SpliceStream(std::string_view input) : input_(input) {}

    void replace(std::size_t offset, std::size_t length, std::string_view replacement);
    void insert(std::size_t offset, std::string_view bytes) { replace(offset, 0, bytes); }
    void remove(std::size_t offset, std::size_t length) { replace(offset, length, {}); }

    bool changed() const { return started_; }
    // The output so far (the input up to the last edit, edited), for writing into directly
    // after `copy_to(offset)`.
    std::string& output() { return out_; }
    // Copies the untouched input up to `offset`, so that the caller may append to `output`
    // what takes the place of the input from there on.
    void copy_to(std::size_t offset);
    // Skips the input up to `offset`: it is left out of the output.
    void skip_to(std::size_t offset);

    [[nodiscard]] std::optional<std::string> finish();

  private:
    std::string_view input_;
    std::string out_;
    std::size_t copied_ = 0;
    bool started_ = false;
};

}  // namespace belvo::package
