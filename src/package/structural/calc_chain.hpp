// Which parts the relationships a package types as its calculation chain name as one. A save
// that changes values drops the stale chain; validation flags a chain-typed relationship that
// names anything else. Both ask here, so what the one drops the other never calls wrong, and
// what the one keeps the other names.
//
// A part plays another role, and is no chain whatever its declared type, when a road reads it
// (the workbook, its shared strings, styles, cell metadata and sheets), a relationship of
// another type names it, or it is the package's own structure (the content types, a
// relationships part). Otherwise its own override decides by its content type, and a part
// without one is a chain: nothing else gives it a role.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "package/part_names.hpp"
#include "package/structural/part_declarations.hpp"

namespace belvo::package {

// One relationship typed as the calculation chain.
struct ChainRelationship {
    std::string rels;    // the relationships part that holds it, as given
    std::string id;      // entity-decoded
    std::string target;  // the package path it resolves to; the raw target when external
    bool external = false;
};

class CalcChainParts {
  public:
    // What the package says outside its relationships parts.
    struct Package {
        std::string_view workbook_part;  // as the root relationships name it
        std::string_view workbook;       // its bytes; empty when absent
        std::string_view workbook_rels;  // its relationships part's bytes; empty when absent
        const std::string* content_types = nullptr;  // null when absent
        std::span<const std::string> entries;        // every part it holds, any order
    };

    // `package.entries` must outlive the object.
    explicit CalcChainParts(const Package& package);

    // Reads relationships part `name` (a name that is no relationships part is passed over).
    // Ask about a part only once every relationships part of the package has been read: any
    // of them may give it a role.
    void read_relationships_part(std::string_view name, std::string_view bytes);

    // The chain-typed relationships read, in the order read, each part's in document order.
    [[nodiscard]] const std::vector<ChainRelationship>& relationships() const { return chains_; }

    // Whether part `name` (no leading '/') is a calculation chain by the rule above. A part the
    // package lacks is one unless a road or another relationship names it.
    [[nodiscard]] bool is_calc_chain(std::string_view name) const;

    // Whether the relationship names nothing but a calculation chain: an external one names no
    // part of the package at all.
    [[nodiscard]] bool names_calc_chain(const ChainRelationship& rel) const {
        return rel.external || is_calc_chain(rel.target);
    }

  private:
    using PartNames = std::unordered_set<std::string, PartNameHash, PartNameEqual>;

    std::span<const std::string> entries_;
    PartNames roles_;
    std::optional<ContentTypeIndex> declared_;
    std::vector<ChainRelationship> chains_;
};

}  // namespace belvo::package
