// The one lookup of a workbook's defined names, asked by recalculation's store, by the editor
// where it bounds what a name reads, and by validation. Names are one name under
// `package::defined_name_key` (full Unicode case folding, as sheet names are told apart), so
// `ärger` finds `ÄRGER`. Of a name defined more than once in one scope the first definition in
// document order counts, as LibreOffice computes with it; the later ones are repeats, which no
// lookup finds and validation reports.
//
// Built once per workbook; a lookup folds the name asked once, finds its key in a hash map
// and its scope by a binary search, so resolving every name of a workbook costs about their
// number, however many sheets define a name of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/structural/workbook.hpp"
#include "package/vocab/defined_name.hpp"

namespace belvo::calc {

class DefinedNames {
  public:
    // A definition's scope: a sheet's position (`localSheetId`), none for the workbook's own.
    using Scope = std::optional<std::uint32_t>;

    // `names` in document order; answers are positions in it. A name without text is none.
    explicit DefinedNames(std::span<const package::WorkbookDefinedName> names);

    // The definition of `name` in `scope` exactly.
    std::optional<std::size_t> find(std::string_view name, Scope scope) const;
    // `name` as a formula on sheet `sheet` reads it bare: the sheet's own definition, else the
    // workbook's.
    std::optional<std::size_t> resolve(std::string_view name, std::uint32_t sheet) const;
    // The definition of `name` in each scope that has one, in document order.
    std::vector<std::size_t> every(std::string_view name) const;
    // The definitions no lookup finds, each a later one of a name its scope already defines,
    // in document order.
    const std::vector<std::size_t>& repeats() const { return repeats_; }

  private:
    struct Definition {
        Scope scope;
        std::size_t at;
    };

    // Key → the definition that counts in each scope, ordered by scope (the workbook's first).
    std::unordered_map<std::string, std::vector<Definition>> by_key_;
    std::vector<std::size_t> repeats_;
};

// The workbook part's sheets and defined names, the names looked up as DefinedNames looks
// them up.
class WorkbookNames {
  public:
    explicit WorkbookNames(package::WorkbookPartInfo book);

    const package::WorkbookPartInfo& book() const { return book_; }
    // The scope (`localSheetId`) of the names of the sheet named `sheet`, as sheet names
    // compare.
    std::optional<std::uint32_t> sheet_scope(std::string_view sheet) const;
    // The definition of `name` whose scope is `scope` (none: the workbook's own); null when
    // there is none.
    const package::WorkbookDefinedName* find(std::string_view name,
                                             std::optional<std::uint32_t> scope) const;
    // `name` as a formula scoped to sheet `sheet` reads it bare: the sheet's own, else the
    // workbook's; null when there is none.
    const package::WorkbookDefinedName* resolve(std::string_view name, std::uint32_t sheet) const;
    // `name` as read for the sheet named `sheet` (none: the workbook), as a source names it:
    // that sheet's own, else the workbook's; null when there is none.
    const package::WorkbookDefinedName* resolve_for_sheet(
        std::string_view name, std::optional<std::string_view> sheet) const;
    // The definition of `name` in each scope that has one, in document order.
    std::vector<const package::WorkbookDefinedName*> every(std::string_view name) const;

  private:
    package::WorkbookPartInfo book_;
    DefinedNames lookup_;
};

}  // namespace belvo::calc
