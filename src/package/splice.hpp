// Rewriting a part by byte edits: a list of replacements, each a span of the part (offset and
// length) and the bytes that take its place, applied in one pass that copies every untouched
// stretch once. Every road that changes a few bytes of a part it otherwise keeps (the
// editor's cell overlay, repair, the sparkline and signature splices) goes through here, so a
// part's unchanged bytes stay byte for byte what they were.
#pragma once

#include <cstddef>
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
