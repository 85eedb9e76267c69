// A map that iterates in the order its keys were first inserted. Maps read from a part
// (relationships, pivot caches, sheet parts) reach results through their iteration, and
// document order keeps those results the same from run to run; the hash index beside the
// list keeps lookups constant-time for parts with many thousands of entries.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace belvo::package {

template <class Key>
struct DocumentOrderHash : std::hash<Key> {};

// Text keys are looked up by any string-like value without building a std::string.
template <>
struct DocumentOrderHash<std::string> {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

// `Hash` and `Eq` decide which keys are one (part names, for one, fold ASCII case).
template <class Key, class Value, class Hash = DocumentOrderHash<Key>, class Eq = std::equal_to<>>
class DocumentOrderMap {
  public:
    using Entry = std::pair<Key, Value>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    // Appends a new key; a key already present keeps its place and takes the new value.
    void insert_or_assign(Key key, Value value) {
        auto [it, inserted] = index_.try_emplace(key, entries_.size());
        if (inserted) {
            entries_.emplace_back(std::move(key), std::move(value));
        } else {
            entries_[it->second].second = std::move(value);
        }
    }

    template <class K>
    const Value* find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }

    template <class K>
    bool contains(const K& key) const {
        return index_.find(key) != index_.end();
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
    std::unordered_map<Key, std::size_t, Hash, Eq> index_;
};

}  // namespace belvo::package
