// The roles the readers give the parts of a package, for the roads that must not take a part
// of one kind for another: a save that drops the calculation chain (structural/calc_chain.hpp)
// or places the styles part it writes, validation that flags a relationship typed as the
// chain. They all ask this one set, so what one road keeps as another kind the others never
// take for theirs.
//
// A part has a role when a road reads it (the workbook, a sheet's part, the shared strings,
// the cell metadata, the styles), when a relationship of any part names it (told by the
// relationship's type: the chain's, the styles', any other), or when it is the package's own
// structure (the content types, a relationships part), which its name alone says when the
// package holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/part_names.hpp"
#include "package/structural/minimal_open.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/worksheets.hpp"

namespace belvo::package {

// One relationship typed as the calculation chain.
struct ChainRelationship {
    std::string rels;    // the relationships part that holds it, as given
    std::string id;      // entity-decoded
    std::string target;  // the package path it resolves to; the raw target when external
    bool external = false;
};

class PartRoles {
  public:
    enum Role : std::uint8_t {
        kRead = 1 << 0,       // the workbook, a sheet's part, the shared strings, cell metadata
        kStyles = 1 << 1,     // the styles part the readers take
        kStructure = 1 << 2,  // the content types or a relationships part, held
        kChainNamed = 1 << 3,   // a relationship typed as the calculation chain names it
        kStylesNamed = 1 << 4,  // one typed as styles does
        kOtherNamed = 1 << 5,   // one of any other type does
    };
    using Roles = std::uint8_t;

    // What a road already knows of the parts the readers read.
    struct Reads {
        WorkbookParts roads;  // where the workbook's relationships put them
        // Whether part `name` is a sheet's: one a sheet of the workbook names by its
        // relationship, of any kind, or a worksheet by its usual name alone.
        std::function<bool(std::string_view)> sheet;
        // Whether the package holds part `name`; relationship targets are located through it.
        HoldsPart held;
    };
    explicit PartRoles(Reads reads);
    // The parts of a package `open_workbook_min` opened, with the parts the workbook relates to
    // where its relationships, as the caller holds them, put them (structural/workbook_opener.hpp).
    // `package` must outlive the roles.
    PartRoles(const MinWorkbook& package, WorkbookParts roads);

    // Reads `tags`, the elements of relationships part `name` (one that is no relationships
    // part is passed over): each internal relationship gives its target the role of its type.
    // Ask about a part only once every relationships part of the package has been read: any
    // of them may give it a role.
    void read_relationships_part(std::string_view name, const std::vector<RelationshipTag>& tags);

    [[nodiscard]] const WorkbookParts& roads() const { return reads_.roads; }
    // The chain-typed relationships read, in the order read, each part's in document order.
    [[nodiscard]] const std::vector<ChainRelationship>& chain_relationships() const {
        return chains_;
    }
    // Every role of part `name` (no leading '/'); none for a part nothing takes.
    [[nodiscard]] Roles roles_of(std::string_view name) const;

  private:
    Reads reads_;
    std::unordered_map<std::string, Roles, PartNameHash, PartNameEqual> named_;
    std::vector<ChainRelationship> chains_;
};

}  // namespace belvo::package
