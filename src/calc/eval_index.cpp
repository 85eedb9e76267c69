// The value index: a scan for errors and NaNs when made, the sorted hashes on first search.
#include "calc/eval_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "base/text.hpp"

namespace belvo::calc {

namespace {

constexpr std::uint64_t kNumberTag = 1;
constexpr std::uint64_t kBoolTag = 2;
constexpr std::uint64_t kTextTag = 3;
constexpr std::uint64_t kBlankTag = 4;

std::uint64_t number_hash(double x) {
    // 0 and -0 are equal numbers.
    return hash_mix(std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x) ^ hash_mix(kNumberTag));
}

std::uint64_t bool_hash(bool b) {
    return hash_mix(kBoolTag * 2 + (b ? 1 : 0));
}

const std::uint64_t kBlankHash = hash_mix(kBlankTag * 7919);

}  // namespace

std::uint64_t hash_mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t folded_text_hash(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull ^ kTextTag;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(ascii_lower(c));
        h *= 0x100000001B3ull;
    }
    return hash_mix(h);
}

ValueIndex::ValueIndex(Value array) : array_(std::move(array)) {
    const auto& values = array_.as_array().values;
    size_ = values.size();
    first_error_ = size_;
    for (std::size_t i = 0; i < size_; ++i) {
        const Value& v = values[i];
        if (v.is_error() && first_error_ == size_) first_error_ = i;
        if (v.is_number() && std::isnan(v.as_number())) has_nan_ = true;
    }
}

void ValueIndex::build() const {
    const auto& values = array_.as_array().values;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
    entries.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Value& v = values[i];
        std::uint64_t h = 0;
        switch (v.tag()) {
            case ValueTag::Number:
                h = number_hash(v.as_number());
                break;
            case ValueTag::Bool:
                h = bool_hash(v.as_bool());
                break;
            case ValueTag::Text:
                h = folded_text_hash(v.as_text());
                break;
            case ValueTag::Empty:
                h = kBlankHash;
                break;
            default:
                continue;
        }
        entries.emplace_back(h, static_cast<std::uint32_t>(i));
    }
    std::ranges::sort(entries);
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> positions;
    hashes.reserve(entries.size());
    positions.reserve(entries.size());
    for (const auto& [h, p] : entries) {
        hashes.push_back(h);
        positions.push_back(p);
    }
    hashes_ = std::move(hashes);
    positions_ = std::move(positions);
}

ValueIndex::Run ValueIndex::run_of(std::uint64_t hash) const {
    const auto [lo, hi] = std::equal_range(hashes_.begin(), hashes_.end(), hash);
    return {static_cast<std::size_t>(lo - hashes_.begin()),
            static_cast<std::size_t>(hi - hashes_.begin())};
}

bool ValueIndex::runs_for(const Value& key, Run (&runs)[2]) const {
    bool blank = false;
    std::uint64_t h = 0;
    switch (key.tag()) {
        case ValueTag::Number:
            if (std::isnan(key.as_number()) || has_nan_) return false;
            h = number_hash(key.as_number());
            blank = key.as_number() == 0;
            break;
        case ValueTag::Bool:
            h = bool_hash(key.as_bool());
            blank = !key.as_bool();
            break;
        case ValueTag::Text:
            h = folded_text_hash(key.as_text());
            blank = key.as_text().empty();
            break;
        default:
            return false;
    }
    if (!built_.load(std::memory_order_acquire)) {
        const std::lock_guard lock(build_mutex_);
        if (!built_.load(std::memory_order_relaxed)) {
            build();
            built_.store(true, std::memory_order_release);
        }
    }
    runs[0] = run_of(h);
    if (blank) runs[1] = run_of(kBlankHash);
    return true;
}

}  // namespace belvo::calc
