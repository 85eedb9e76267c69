// The searches of the lookup functions, shared with XLOOKUP and XMATCH: the vector view of a
// table's row or column, the linear approximate scan, the exact test and the yes/no reading
// of range_lookup. Tables are read in place: an argument's array stays in its shared block,
// and a vector is a strided view into it, so no search copies its keys. Each search counts the
// entries it visits against the evaluator's reads (count_reads): a scan those up to where it
// stops, a bisection its probes, a sort or an index the call makes n log2 n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/expected.hpp"
#include "calc/args.hpp"
#include "calc/value.hpp"
#include "calc/wildcard.hpp"

namespace belvo::calc::lookup {

// Entries first to last: a row (stride 1) or a column (stride = the table's width).
struct Line {
    const Value* first = nullptr;
    std::size_t count = 0;
    std::size_t stride = 1;
    const Value& operator[](std::size_t i) const { return first[i * stride]; }
};

Line row_line(const MatrixArg& table, std::uint32_t row);
Line column_line(const MatrixArg& table, std::uint32_t col);
// A one-row or one-column table as its entries (a 1 x 1 table is one entry); none otherwise.
std::optional<Line> vector_line(const MatrixArg& table);

struct SearchOutcome {
    enum class Kind : std::uint8_t { NotFound, Found, Failed };
    Kind kind = Kind::NotFound;
    std::size_t index = 0;
    ErrorKind error = ErrorKind::NA;

    static SearchOutcome found(std::size_t i) { return {Kind::Found, i, ErrorKind::NA}; }
    static SearchOutcome failed(ErrorKind e) { return {Kind::Failed, 0, e}; }
};

// The outcome of a scan that stopped at entry i, the entries up to i counted as read.
SearchOutcome stopped_at(std::size_t i, SearchOutcome outcome);

// Direction 0: the largest entry not greater than `lookup`; 1: the smallest not less. One pass
// over every entry, whatever their order: an Error entry anywhere fails the scan (or, with
// `skip_errors`, is passed over), and among equal best entries the last wins with
// `later_ties`, else the first.
SearchOutcome approximate_match_scan(const Line& entries, const Value& lookup, int direction,
                                     bool later_ties, bool skip_errors = false);

// The outcomes of approximate_match_scan for many lookup values over one line, each found by
// bisection in the entries sorted once, where the entries allow it: all of one ordered
// kind, an empty entry standing for 0 as the scan's comparisons make it (so a line holding
// blanks and also empty texts or FALSE is scanned). A lookup value the sorted entries cannot
// answer for (an empty, Error or Array value; the empty text or FALSE beside blanks) is
// scanned. Not for use by several threads at once.
class ApproximateSearch {
  public:
    // Sorts only when `lookups` (the number of searches to come) makes it worth it.
    ApproximateSearch(const Line& entries, bool skip_errors, std::size_t lookups);
    SearchOutcome operator()(const Value& lookup, int direction, bool later_ties) const;

  private:
    Line entries_;
    bool skip_errors_ = false;
    bool sorted_ = false;
    bool has_blank_ = false;
    std::size_t first_error_ = SIZE_MAX;
    std::size_t first_blank_ = SIZE_MAX;
    std::size_t last_blank_ = 0;
    // The positions of the entries that are neither Error nor Empty, by (value, position).
    std::vector<std::uint32_t> order_;
    // The scans of the lookup values that equal a blank (an empty value, the empty text,
    // FALSE), kept by value, direction and tie rule: a column of blanks looked up in itself
    // scans once, not once per blank.
    mutable std::optional<SearchOutcome> blank_scans_[3][2][2];
};

// The exact test of MATCH type 0, exact VLOOKUP/HLOOKUP and XLOOKUP: a Text lookup value is
// tried against Text entries only (an Empty entry as the empty text), as a pattern ('*', '?',
// '~') when `wildcards`, else for equality without regard to ASCII case; any other lookup
// value is equality under compare_values, so text never equals a number. An Error entry, or
// an Error or Array lookup value, fails. The lookup value must outlive the matcher.
class ExactMatcher {
  public:
    ExactMatcher(const Value& lookup, bool wildcards);
    Expected<bool, ErrorKind> operator()(const Value& entry) const;

  private:
    const Value& lookup_;
    // Where the text holds a wildcard character; folded equality where it holds none.
    std::optional<WildcardPattern> pattern_;
};

// The first entry that matches, with wildcards.
SearchOutcome exact_scan_first(const Line& entries, const Value& lookup);

// The same outcome, with an index of the entries (kept by the context for searches many
// formulas repeat) naming the entries worth testing; null, or an index that cannot answer
// for the lookup value, scans them all.
SearchOutcome exact_scan_first(const Line& entries, const Value& lookup, const ValueIndex* index);

// An index of a line's entries made by the call itself, for the exact searches of an array of
// lookup values: the context's index (argument_index) where it keeps one, else one made once
// when `searches` are many; null otherwise.
std::shared_ptr<const ValueIndex> searches_index(std::shared_ptr<const ValueIndex> kept,
                                                 const Line& entries, std::size_t searches);

// The context's index of a reference argument's values (or of a part of them); null for
// other arguments and where the context keeps none.
std::shared_ptr<const ValueIndex> argument_index(const EvalFrame& frame, const Arg& arg,
                                                 IndexedPart part);

// A yes/no argument of the lookups (range_lookup, ADDRESS's and INDIRECT's a1): trimmed
// TRUE/FALSE text itself, other text read as a number; Empty is TRUE.
inline constexpr BoolRule kLookupSwitch{BoolRule::Text::WordsOrNumber, BoolRule::Empty::True};

// A picked element as a result: a non-finite Number is #NUM!.
EvalResult element_result(const Value& v);

}  // namespace belvo::calc::lookup
