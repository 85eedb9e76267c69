// std::expected that has to be looked at: every layer's result type is this, so a failure
// dropped on the floor is a compiler warning at the call site. Failures travel up with the
// one pair of macros below.
#pragma once

#include <concepts>
#include <expected>
#include <utility>

namespace belvo {

template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
    using Base = std::expected<T, E>;

  public:
    using Base::Base;
    // Written out so that `return {};` value-initialises through it: an implicit default
    // constructor would have the whole storage, the error's bytes included, zeroed first.
    constexpr Expected() : Base() {}
    constexpr Expected(const Base& other) : Base(other) {}
    constexpr Expected(Base&& other) : Base(std::move(other)) {}

    // Exact in both operands whatever the right one is (a result, an unexpected, a value), so
    // no comparison weighs the base's comparisons against each other through a conversion to
    // the base: those are ambiguous as the standard reads them, and clang refuses them.
    template <class Other>
    friend constexpr bool operator==(const Expected& a, const Other& b) {
        if constexpr (std::same_as<Other, Expected>)
            return static_cast<const Base&>(a) == static_cast<const Base&>(b);
        else
            return static_cast<const Base&>(a) == b;
    }
};

}  // namespace belvo

// The value of a result, or return of its failure from the enclosing function, whose result
// type takes the failure. A GNU statement expression, so it nests inside expressions:
// `auto rows = BELVO_TRY(read_rows(BELVO_TRY(open(path))));`.
#define BELVO_TRY(...)                                                              \
    ({                                                                              \
        auto&& belvo_try_ = (__VA_ARGS__);                                          \
        if (!belvo_try_) return ::std::unexpected(::std::move(belvo_try_).error()); \
        ::std::move(belvo_try_).value();                                            \
    })

// Return of a result's failure from the enclosing function; for results without a value,
// or whose value is not needed.
#define BELVO_CHECK(...)                                                                \
    do {                                                                                \
        auto&& belvo_check_ = (__VA_ARGS__);                                            \
        if (!belvo_check_) return ::std::unexpected(::std::move(belvo_check_).error()); \
    } while (false)
