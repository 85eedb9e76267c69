// The process-wide random states and the draw of a uniform number from one of them.
#include "calc/functions/common/random.hpp"

namespace belvo::calc {

namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15;

}  // namespace

std::atomic<std::uint64_t>& rand_state() {
    static std::atomic<std::uint64_t> state{kGolden};
    return state;
}

double next_random_unit(std::atomic<std::uint64_t>& state) {
    std::uint64_t z = state.fetch_add(kGolden, std::memory_order_relaxed);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

}  // namespace belvo::calc
