// The value of one cell as the writer receives it. A tagged union with one alternative per
// kind of cell element, so every writer switches over the same closed set of kinds. A sheet
// holds millions of cells and nearly all of them are numbers or short texts, so the union
// is kept to 24 bytes: texts are 16-byte strings that hold up to 15 bytes in place, and the
// rare large kinds (rich text, formulas) are held behind a pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/cell_error.hpp"
#include "write/model/style_spec.hpp"

namespace belvo::write {

// Owned text in 16 bytes: up to 15 bytes in place, longer text in one heap block. Reads as a
// string_view; copies are deep.
class CellString {
  public:
    CellString() noexcept { raw_[kTag] = 0; }
    CellString(std::string_view text) { assign(text); }
    CellString(const std::string& text) { assign(text); }
    CellString(const char* text) { assign(text); }
    CellString(const CellString& other) { assign(other.view()); }
    CellString(CellString&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.raw_[kTag] = 0;
    }
    CellString& operator=(const CellString& other) {
        if (this != &other) *this = CellString(other);
        return *this;
    }
    CellString& operator=(CellString&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(raw_, other.raw_, sizeof raw_);
            other.raw_[kTag] = 0;
        }
        return *this;
    }
    ~CellString() { release(); }

    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    const char* data() const noexcept { return on_heap() ? heap_data() : raw_; }
    std::size_t size() const noexcept {
        return on_heap() ? heap_size() : static_cast<unsigned char>(raw_[kTag]);
    }
    bool empty() const noexcept { return size() == 0; }
    char front() const { return view().front(); }
    char back() const { return view().back(); }

    friend bool operator==(const CellString& a, const CellString& b) {
        return a.view() == b.view();
    }
    friend bool operator==(const CellString& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const CellString& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const CellString& a, const char* b) { return a.view() == b; }
    friend std::string operator+(std::string_view a, const CellString& b) {
        return std::string(a).append(b.view());
    }
    friend std::string operator+(const CellString& a, std::string_view b) {
        return std::string(a.view()).append(b);
    }
    friend std::ostream& operator<<(std::ostream& out, const CellString& s) {
        return out << s.view();
    }

  private:
    // raw_[15] is the tag: the length of text held in place (0 to 15), or kHeap. On the heap,
    // raw_[0..8) holds the pointer and raw_[8..15) the length, low byte first.
    static constexpr std::size_t kTag = 15;
    static constexpr std::size_t kInline = 15;
    static constexpr unsigned char kHeap = 0xFF;

    bool on_heap() const noexcept { return static_cast<unsigned char>(raw_[kTag]) == kHeap; }
    char* heap_data() const noexcept {
        char* p;
        std::memcpy(&p, raw_, sizeof p);
        return p;
    }
    std::size_t heap_size() const noexcept {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < 7; ++i)
            n |= std::uint64_t{static_cast<unsigned char>(raw_[8 + i])} << (8 * i);
        return static_cast<std::size_t>(n);
    }
    void assign(std::string_view text) {
        if (text.size() <= kInline) {
            if (!text.empty()) std::memcpy(raw_, text.data(), text.size());
            raw_[kTag] = static_cast<char>(text.size());
            return;
        }
        char* p = new char[text.size()];
        std::memcpy(p, text.data(), text.size());
        std::memcpy(raw_, &p, sizeof p);
        auto n = static_cast<std::uint64_t>(text.size());
        for (std::size_t i = 0; i < 7; ++i, n >>= 8)
            raw_[8 + i] = static_cast<char>(n & 0xFF);
        raw_[kTag] = static_cast<char>(kHeap);
    }
    void release() noexcept {
        if (on_heap()) delete[] heap_data();
        raw_[kTag] = 0;
    }

    alignas(8) char raw_[16];
};

struct RunFont {
    std::optional<std::string> r_font{};  // the font name
    std::optional<bool> b{};
    std::optional<bool> i{};
    std::optional<bool> strike{};
    std::optional<ColorSpec> color{};
    std::optional<double> sz{};
    std::optional<std::string> u{};
    std::optional<std::string> vert_align{};
};

struct RichRun {
    std::string text{};
    std::optional<RunFont> font{};  // absent for a plain run
};

// A normal formula is computed as a dynamic-array formula. The application reads one stored
// plainly the legacy way, so one whose reading could differ carries `spill`: the range it is
// written over as a dynamic-array formula (its own cell when its extent is not known).
// Empty: written plainly.
struct NormalFormula {
    std::string spill{};
};
struct ArrayFormula {
    std::string ref{};
};
struct DataTableFormula {
    std::string ref{};
    std::optional<std::string> r1{};
    std::optional<std::string> r2{};
    std::uint8_t dt2d = 0;
    std::uint8_t dtr = 0;
    std::uint8_t del1 = 0;
    std::uint8_t del2 = 0;
    std::uint8_t ca = 0;
};
using FormulaKind = std::variant<NormalFormula, ArrayFormula, DataTableFormula>;

// The cached value written beside a formula; `kind` says which payload holds it.
struct FormulaCache {
    enum Kind : std::uint8_t { Number = 0, Bool = 1, Error = 2, Text = 3, None = 255 };
    Kind kind = None;
    double number = 0.0;
    std::uint8_t flag = 0;
    std::string text{};
    CellErrorKind error = CellErrorKind::NA;
};

// Asks the processor for every cache line of `size` bytes from `begin`, ahead of their use:
// the records a recalculation walks lie apart on the heap.
inline void prefetch_bytes(const void* begin, std::size_t size) {
    const auto* bytes = static_cast<const char*>(begin);
    for (std::size_t at = 0; at < size; at += 64)
        __builtin_prefetch(bytes + at);
    if (size != 0) __builtin_prefetch(bytes + size - 1);
}

// Every line the cached value spans, wherever it lies in its formula record.
inline void prefetch(const FormulaCache& cached) {
    prefetch_bytes(&cached, sizeof cached);
}

// The runs of a rich text, held behind a pointer (rich text is rare, and a vector inline
// would grow every cell). Copies are deep; reads as a span.
class RichRuns {
  public:
    RichRuns() = default;
    RichRuns(std::vector<RichRun> runs)
        : runs_(runs.empty() ? nullptr : std::make_unique<std::vector<RichRun>>(std::move(runs))) {}
    RichRuns(std::initializer_list<RichRun> runs) : RichRuns(std::vector<RichRun>(runs)) {}
    RichRuns(const RichRuns& other)
        : runs_(other.runs_ ? std::make_unique<std::vector<RichRun>>(*other.runs_) : nullptr) {}
    RichRuns(RichRuns&&) noexcept = default;
    RichRuns& operator=(const RichRuns& other) {
        if (this != &other) *this = RichRuns(other);
        return *this;
    }
    RichRuns& operator=(RichRuns&&) noexcept = default;
    ~RichRuns() = default;

    std::span<const RichRun> span() const {
        return runs_ ? std::span<const RichRun>(*runs_) : std::span<const RichRun>();
    }
    operator std::span<const RichRun>() const { return span(); }
    std::size_t size() const { return runs_ ? runs_->size() : 0; }
    bool empty() const { return size() == 0; }
    const RichRun& operator[](std::size_t i) const { return (*runs_)[i]; }
    auto begin() const { return span().begin(); }
    auto end() const { return span().end(); }

  private:
    std::unique_ptr<std::vector<RichRun>> runs_;
};

namespace cell {
struct Empty {};
struct Number {
    double value = 0.0;
};
struct Bool {
    std::uint8_t value = 0;
};
struct Error {
    CellErrorKind kind = CellErrorKind::NA;
};
struct Text {
    CellString text{};
};
// What a serial counts: a date (1900 system, moved to the workbook's system when written),
// a time of day (the fraction of a day) or a duration (days); the last two are never moved.
enum class SerialKind : std::uint8_t { Date, TimeOfDay, Duration };
struct DateSerial {
    double serial = 0.0;
    SerialKind kind = SerialKind::Date;
};
struct RichText {
    RichRuns runs{};
};
struct Formula {
    std::string text{};  // a leading '=' allowed
    FormulaKind kind;
    FormulaCache cached;
};

// A formula held on the heap with the value semantics of the record itself: copies are deep,
// and it converts to the record so that visitors taking `const Formula&` keep working.
// Never empty except after being moved from.
class BoxedFormula {
  public:
    BoxedFormula(Formula formula) : record_(std::make_unique<Formula>(std::move(formula))) {}
    BoxedFormula(const BoxedFormula& other) : record_(std::make_unique<Formula>(*other)) {}
    BoxedFormula(BoxedFormula&&) noexcept = default;
    BoxedFormula& operator=(const BoxedFormula& other) {
        if (this != &other) record_ = std::make_unique<Formula>(*other);
        return *this;
    }
    BoxedFormula& operator=(BoxedFormula&&) noexcept = default;
    ~BoxedFormula() = default;

    Formula& operator*() { return *record_; }
    const Formula& operator*() const { return *record_; }
    Formula* operator->() { return record_.get(); }
    const Formula* operator->() const { return record_.get(); }
    operator const Formula&() const { return *record_; }

  private:
    std::unique_ptr<Formula> record_;
};
}  // namespace cell

// Every line of the record, whatever order its fields take.
inline void prefetch(const cell::Formula& formula) {
    prefetch_bytes(&formula, sizeof formula);
}

using CellInput = std::variant<cell::Empty, cell::Number, cell::Bool, cell::Error, cell::Text,
                               cell::DateSerial, cell::RichText, cell::BoxedFormula>;
static_assert(sizeof(CellInput) <= 24);

// The formula record a value holds, as std::get_if would give it; null for other kinds.
inline cell::Formula* formula_if(CellInput* value) {
    auto* boxed = std::get_if<cell::BoxedFormula>(value);
    return boxed ? &**boxed : nullptr;
}
inline const cell::Formula* formula_if(const CellInput* value) {
    const auto* boxed = std::get_if<cell::BoxedFormula>(value);
    return boxed ? &**boxed : nullptr;
}

// The range a formula is written over as a dynamic-array formula; null when it is written
// otherwise.
inline const std::string* dynamic_array_range(const cell::Formula& f) {
    const auto* normal = std::get_if<NormalFormula>(&f.kind);
    return normal && !normal->spill.empty() ? &normal->spill : nullptr;
}

}  // namespace belvo::write
