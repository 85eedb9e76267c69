// What a computation counts as it goes, per thread: the elements made and the elements read,
// each against a bound of its own. A meter is opened by whoever bounds the work (a lambda-family
// call's session) and added to by the machinery that does it, so the counting needs nothing
// else of the engine.
#pragma once

#include <bit>
#include <cstdint>

namespace belvo::calc {

// Counts on this thread while it is open, what the callers of its kind's add() report. Meters
// of a kind nest: the innermost one open counts, and hands its count on to the one around it
// when it closes. A kind is a tag type naming what is counted.
template <class Kind>
class ThreadMeter {
  public:
    ThreadMeter() noexcept : outer_(open_) { open_ = &count_; }
    ~ThreadMeter() {
        open_ = outer_;
        if (outer_) *outer_ += count_;
    }
    ThreadMeter(const ThreadMeter&) = delete;
    ThreadMeter& operator=(const ThreadMeter&) = delete;
    std::uint64_t count() const noexcept { return count_; }

    // Adds to the innermost meter of the kind open on this thread; with none open, nothing.
    static void add(std::uint64_t n) noexcept {
        if (std::uint64_t* meter = open_) *meter += n;
    }

  private:
    static inline thread_local std::uint64_t* open_ = nullptr;
    std::uint64_t count_ = 0;
    std::uint64_t* outer_;
};

// Counts what is made, once, when its block is made, however often the value is copied or
// handed on afterwards: each element of an array, and each text by its weight (count_made_text);
// and beside them the work that makes them where it costs more than its blocks: the positions
// and calls of a lift, a number's digits, a format code's layout.
using MadeMeter = ThreadMeter<struct MadeElements>;

// What a text's block weighs beside its units. Making and freeing a million short texts takes
// about 7 times as long as a million numbers in an array (texts joined to "", the fields of a
// split), where their units alone weigh a few each: so weighed, work that makes short texts
// meets the bound no later than work that makes numbers. Finding a number's digits takes
// about as long again: a number shown as text weighs a made text where its digits are found,
// whether or not the text then gets a block of its own (a piece of a join).
inline constexpr std::uint64_t kTextBlockWeight = 64;

// Adds an array's elements, and a text of `units` UTF-16 units, to the innermost MadeMeter.
inline void count_made(std::uint64_t elements) noexcept {
    MadeMeter::add(elements);
}
inline void count_made_text(std::uint64_t units) noexcept {
    MadeMeter::add(kTextBlockWeight + units);
}

// What a position of a lift weighs beside the element it gives (count_lifted): the operator
// or the choice made there, its elements read and converted and its answer taken, takes 3 to 5
// times as long as an element made, and a function called for it (count_lifted_calls) as long
// again or more. So weighed, a lift in every application of a runaway meets the bound sooner
// than work that makes plain elements, while 10^8 positions (a function lifted over a million
// elements in each of 100 applications) stay within it.
inline constexpr std::uint64_t kLiftedPositionWeight = 8;
inline constexpr std::uint64_t kLiftedCallWeight = 16;

// Adds the positions a lift computed, and the calls of a function it made, to the innermost
// MadeMeter.
inline void count_lifted(std::uint64_t positions) noexcept {
    MadeMeter::add(positions * kLiftedPositionWeight);
}
inline void count_lifted_calls(std::uint64_t calls) noexcept {
    MadeMeter::add(calls * kLiftedCallWeight);
}

// What a number shown through a format code (TEXT, FIXED, DOLLAR) weighs beside the text it
// gives: the code read and the number laid out in its section take some 15 times as long as
// a text's block. Weighed at four blocks, 10^7 numbers through TEXT stay within the bound.
inline constexpr std::uint64_t kFormatCodeWeight = 4 * kTextBlockWeight;

inline void count_format_code() noexcept {
    MadeMeter::add(kFormatCodeWeight);
}

// Counts the elements functions read: a lambda-family call's session keeps one open. The call
// step counts the arrays and references a function reads whole; a function that picks, reads
// a shape or searches (kCountsVisits) counts only what it visits, where its shared machinery
// visits it (count_reads).
using ReadMeter = ThreadMeter<struct ReadElements>;

// Adds to the innermost ReadMeter open on this thread; with none open, nothing.
inline void count_reads(std::uint64_t elements) noexcept {
    ReadMeter::add(elements);
}

// What comparing two texts weighs as read: the bytes read up to their first difference, an
// element read for every kFoldedBytesPerRead of them compared with their letters folded (the
// comparison operators, the order of sorts and searches: some 1.5 ns a byte, where SUM takes
// 4.5 ns an element, measured side by side), and for every kExactBytesPerRead compared as
// they stand (EXACT, at memcmp's speed: some 0.04 ns a byte). So weighed, long texts compared
// at every position of a lift in each application of a runaway meet the bound within
// seconds, where the positions alone let it run for minutes (EXACT) or hours (=). Short
// texts weigh nothing beside the position that compares them: a comparison folded that reads
// fewer than kFoldedBytesUnweighed bytes does not even ask the meter, which, asked by every
// comparison, took a sort of 300,000 short texts 10% longer.
inline constexpr std::uint64_t kFoldedBytesPerRead = 2;
inline constexpr std::uint64_t kFoldedBytesUnweighed = 32;
inline constexpr std::uint64_t kExactBytesPerRead = 64;

inline void count_compared(std::uint64_t bytes) noexcept {
    if (bytes >= kFoldedBytesUnweighed) count_reads(bytes / kFoldedBytesPerRead);
}
inline void count_compared_exact(std::uint64_t bytes) noexcept {
    if (bytes >= kExactBytesPerRead) count_reads(bytes / kExactBytesPerRead);
}

// The elements a bisection of n sorted elements probes at most, and those a sort of n
// elements visits (n log2 n comparisons).
inline std::uint64_t bisection_reads(std::uint64_t n) {
    return static_cast<std::uint64_t>(std::bit_width(n));
}
inline std::uint64_t sort_reads(std::uint64_t n) {
    return n * bisection_reads(n);
}

}  // namespace belvo::calc
