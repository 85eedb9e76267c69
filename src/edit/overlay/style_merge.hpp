// Edited cell styles merged into the package's own styles.xml. The file's lists keep every
// entry and its index; a style's font, fill, border and number format are appended only
// when the style gives them (a part it does not give is the file's entry 0, a style giving
// nothing is cell format 0), each distinct record once, and new cell formats come from the
// writer's element writers. Counts are the number of children the part holds, whatever its
// `count` says; every `count` present in a list that grows is rewritten in place, and every
// other byte of the part stays. A package without a styles part is given the writer's.
//
// Where that part, or the package's own, holds fewer cell formats than the indices its cells
// name (the caller says how many they name), the formats before those the save adds are copies
// of the first: an index the part lacks reads as its first format, so every cell untouched
// keeps how it shows, and the new formats follow.
//
// Date cells need a format that shows a date: a cell format whose number format does not
// gets a copy showing the default date (or date and time) layout, once per source format.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "package/error.hpp"
#include "package/structural/styles_index.hpp"
#include "write/model/cell_input.hpp"
#include "write/model/style_spec.hpp"
#include "write/style_engine/style_registry.hpp"

namespace belvo::edit {

class StyleMerge {
  public:
    // Over the package's styles part of name `name`, or over none: then over the writer's
    // styles part. New formats are numbered from `named` on (the index past the highest the
    // package's cells name) where the part holds fewer. A part whose lists cannot be read (a
    // list left open) is a Format error naming the part.
    [[nodiscard]] static package::PackageResult<StyleMerge> open(std::optional<std::string> part,
                                                                 std::string_view name,
                                                                 std::uint32_t named = 0);

    // The cellXfs index a cell with this style gets.
    [[nodiscard]] std::uint32_t xf_of(const write::StyleSpec& style);
    // The cellXfs index a date, time or duration cell whose format is `xf` is written with. A
    // format the part lacks reads as its first one, as readers take it.
    [[nodiscard]] std::uint32_t date_xf(std::uint32_t xf, const write::cell::DateSerial& date);

    bool changed() const { return changed_; }
    // The new styles part.
    [[nodiscard]] package::PackageResult<std::string> finish() const;

  private:
    struct List {
        std::string_view name;   // "fonts"
        std::optional<std::size_t> lt;
        std::size_t insert_at = 0;  // the close tag's '<', or the '/' of a closed-up list
        bool self_closing = false;
        std::uint32_t children = 0;
        std::string added;  // markup in the part's prefix
        std::uint32_t added_count = 0;
    };
    enum ListId : std::size_t { NumFmts, Fonts, Fills, Borders, CellXfs, kLists };
    struct AddedXf {
        std::optional<write::CellXf> record;  // none for a copy of one of the file's
        std::uint32_t num_fmt = 0;
    };
    struct XfHash {
        std::size_t operator()(const write::CellXf& xf) const {
            return static_cast<std::size_t>(xf.hash());
        }
    };

    StyleMerge() = default;
    package::PackageResult<void> read_lists();
    void add(ListId id, std::string markup);
    void seed_empty_lists();
    // The formats from the part's last up to `named_`, each a copy of its first; once, before
    // any other format is added.
    void pad_cell_formats();
    std::uint32_t file_record(ListId id, std::map<std::uint32_t, std::uint32_t>& map,
                              std::uint32_t registry_index);
    std::uint32_t file_num_fmt(std::uint32_t registry_id);
    std::uint32_t append_xf(const write::CellXf& xf);
    std::uint32_t num_fmt_of_xf(std::uint32_t xf) const;
    bool shows_date(std::uint32_t num_fmt) const;
    std::uint32_t total(ListId id) const { return lists_[id].children + lists_[id].added_count; }

    std::string part_;
    std::string name_;
    std::string prefix_;
    write::StyleRegistry registry_ = write::new_style_registry();
    std::array<List, kLists> lists_{};
    bool seeded_ = false;
    std::uint32_t named_ = 0;  // where new cell formats start at the earliest
    bool padded_ = false;
    std::pair<std::uint32_t, std::uint32_t> copies_{0, 0};  // [first, end) of the copies
    std::vector<std::uint32_t> file_xf_num_fmts_;
    std::vector<package::StylesSpan> file_xfs_;
    std::unordered_map<std::uint32_t, std::string> codes_;  // custom numFmts, file's and added
    std::uint32_t next_num_fmt_ = 164;
    std::map<std::uint32_t, std::uint32_t> fonts_, fills_, borders_, num_fmts_;
    std::unordered_map<write::CellXf, std::uint32_t, XfHash> xfs_;
    std::vector<AddedXf> added_xfs_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> date_copies_;  // by format
    bool changed_ = false;
};

}  // namespace belvo::edit
