// The entry reads of zipmin.hpp and inflate_budget.hpp for a part a road takes as XML: the
// part's bytes read as their text (decode/encoding.hpp), in place; a format error naming the
// part where that text is none of the part's (`refuses_text`). A transcoded text takes the
// place of the bytes inflated for it and is at most 1.5 times their size, so what the inflation
// is held to holds it too; the budget counts inflation alone, so that a package whose entries
// do not overlap never reaches it, whatever its parts' encoding.
//
// A road whose own walk reads the bulk of a large part tag by tag (the worksheet scans of the
// reader and the fast path, the shared strings of both) takes the part with its names left as
// written: settling them costs a search of every byte for "xmlns", one more pass over a sheet.
// That text is a type of its own, `NamesLeftText`, which is read only through its one settle
// (`read_settled`): the road's read reports what its walk read and what it met there, the
// settle searches the rest, and only where a declaration binds otherwise is the part respelled
// and read again. So the result is always that of the settled text, and no reader can take a
// text whose names were left for a settled one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "package/decode/encoding.hpp"
#include "package/error.hpp"
#include "package/inflate_budget.hpp"
#include "package/zipmin.hpp"

namespace belvo::package {

// What a read of a part with its names left as written says of the declarations in it: its
// walk's verdict on the stretches it read tag by tag, and a search for declarations of what it
// did not, which the settle asks once the read is done. The road gives its stretches in
// document order.
class NamesCheck {
  public:
    explicit NamesCheck(std::string_view text) : text_(text) {}

    // The road reads `text` in the part's place (the part made valid UTF-8): the positions it
    // gives are in it, and it is what is searched. Before any other call. The check keeps the
    // text, as the settle searches it after the road is done; the road reads the view returned.
    [[nodiscard]] std::string_view reads_instead(std::string text) {
        instead_ = std::move(text);
        text_ = instead_;
        return text_;
    }

    // The road's walk read [from, to) and looked at every declaration on the tags it read,
    // `as_written` its verdict; `to` npos: the road reads nothing past what the walk read.
    void walked(std::size_t from, std::size_t to, bool as_written) {
        as_written_ = as_written_ && as_written;
        unwalked(from);
        done_ = std::max(done_, std::min(to, text_.size()));
    }

    // Whether every declaration that starts before `to` binds as written, as far as is known
    // now: what the walk did not read before `to` is searched at once. A road asks it of what
    // it must read before it walks (what says where its walk begins), to read again at once.
    [[nodiscard]] bool as_written_before(std::size_t to) {
        unwalked(std::min(to, text_.size()));
        search();
        return as_written_;
    }

    // The verdict: every declaration the walk met and every one outside what it walked binds
    // as written. A read whose walk reported nothing has the whole text searched.
    [[nodiscard]] bool as_written() { return as_written_before(text_.size()); }

  private:
    // Stretches the walk did not read that lie this close are searched as one, with what the
    // walk read between them, so that a part read in many short walks (the shared strings'
    // plain items) is not searched piece by piece.
    static constexpr std::size_t kApart = 4096;

    // The stretch from the end of what is accounted for to `at`, which the walk did not read.
    void unwalked(std::size_t at) {
        if (at <= done_) return;
        if (to_ > from_ && done_ - to_ > kApart) search();
        if (to_ == from_) from_ = done_;
        to_ = at;
        done_ = at;
    }
    void search();

    std::string_view text_;
    std::string instead_;            // the text read in the part's place
    std::size_t from_ = 0, to_ = 0;  // what is left to search
    std::size_t done_ = 0;           // everything before it is searched, walked or left to search
    bool as_written_ = true;
};

// A read of a part's text, and that text.
template <class Result>
struct SettledRead {
    std::string text;  // the part's text, its names settled
    Result read;
};

// A part's text with its names left as written (see above).
class NamesLeftText {
  public:
    // Any text may be taken as one: where its names bind otherwise the settle settles them.
    explicit NamesLeftText(std::string text) : text_(std::move(text)) {}

    // The one settle. `read(text, names)` reads the text as written and reports to `names` what
    // its walk read (NamesCheck); where that and the rest of the part bind as written, its
    // result is the settled text's and the text stays as it is; else the part is respelled
    // (decode/encoding.hpp's settled_names: as written where it is no namespace-well-formed
    // XML) and read again with `names` null. The result holds no view of the text, which moves
    // out beside it.
    template <class Read>
    auto read_settled(Read&& read) && {
        using Result = std::invoke_result_t<Read&, std::string_view, NamesCheck*>;
        std::string text = std::move(text_);
        NamesCheck names(text);
        Result result = read(std::string_view(text), &names);
        if (!names.as_written()) {
            if (auto settled = settled_names(text)) text = std::move(*settled);
            result = read(std::string_view(text), static_cast<NamesCheck*>(nullptr));
        }
        return SettledRead<Result>{std::move(text), std::move(result)};
    }

  private:
    std::string text_;
};

PackageResult<std::optional<std::string>> read_part_text(std::string_view archive,
                                                         std::string_view name);
PackageResult<std::optional<std::string>> read_part_text(std::string_view archive,
                                                         std::string_view name,
                                                         InflateBudget& budget);
// read_part_text with the part's names left as written.
PackageResult<std::optional<NamesLeftText>> read_names_left_text(std::string_view archive,
                                                                 std::string_view name);
PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry);
PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry,
                                                  InflateBudget& budget);
PackageResult<std::string> inflate_part_text(const RawEntry& entry, InflateBudget& budget);

}  // namespace belvo::package
