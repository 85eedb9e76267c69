// A shared formula's group index (see shared_group_key.hpp).
#include "package/scan/shared_group_key.hpp"

#include <functional>

#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"

namespace belvo::package {

// Reduces a group index to an exact key, gives each distinct key a dense number, and keeps under
// that number the first master offered. A key is read, then numbered, then offered for. The answer
// of master is final only after the last offer, since a group without its own master may borrow
// one.
std::size_t SharedGroupKeyHash::operator()(const SharedGroupKey& key) const noexcept {
    const std::size_t value = std::hash<std::uint64_t>{}(key.value);
    if (key.digits.empty()) return value;
    return value ^ std::hash<std::string>{}(key.digits);
}

std::optional<SharedGroupKey> read_shared_group_key(std::optional<std::string_view> si) {
    if (!si) return std::nullopt;
    // Read as XML reads an index, as LibreOffice reads it: " +1 " and "&#49;" are 1.
    std::string scratch;
    const auto index = read_table_index(RawText(*si), scratch);
    if (!index) return std::nullopt;
    SharedGroupKey key;
    for (const char c : index->digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, so the value never wraps: 18446744073709551615 still
        // fits, while the same number ending in 6 fails at its last digit and is kept as digits,
        // with value 0.
        if (key.value > (UINT64_MAX - d) / 10) return SharedGroupKey{0, std::string(index->digits)};
        key.value = key.value * 10 + d;
    }
    return key;
}

std::uint32_t SharedGroupNumbers::number(const SharedGroupKey& key) {
    if (last_ && keys_[*last_] == key) return *last_;
    // The count of keys is the next free number, so keys_ must grow with each insertion for a
    // number to stay its key's position.
    const auto [it, added] = numbers_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
    if (added) keys_.push_back(key);
    last_ = it->second;
    return it->second;
}

std::optional<std::uint32_t> SharedGroupNumbers::find(const SharedGroupKey& key) const {
    const auto it = numbers_.find(key);
    if (it == numbers_.end()) return std::nullopt;
    return it->second;
}

bool SharedGroupNumbers::offer_master(std::uint32_t number, std::uint32_t master) {
    if (masters_.size() <= number) masters_.resize(std::size_t{number} + 1, kNone);
    if (masters_[number] != kNone) return false;
    masters_[number] = master;
    if (!zero_master_ && number < keys_.size() && keys_[number].read_as_zero())
        zero_master_ = master;
    return true;
}

std::optional<std::uint32_t> SharedGroupNumbers::master(std::uint32_t number) const {
    // A group's own master comes first: index 4294967296 reads the master of index 0 only while it
    // has none itself.
    if (owns_master(number)) return masters_[number];
    if (number < keys_.size() && keys_[number].read_as_zero()) return zero_master_;
    return std::nullopt;
}

}  // namespace belvo::package
