// The workbook's cell metadata (its sheetMetadata part, xl/metadata.xml as the application
// writes it), as far as the readers need it: which values of a cell's `cm` attribute mark
// the cell's array formula as a dynamic-array formula. A `cm` names a block of the
// `cellMetadata` list (1-based); each record of the block names a metadata type (1-based)
// and a block of that type's store (0-based). A dynamic-array formula's block holds a record
// of the XLDAPR type whose future-metadata block carries `dynamicArrayProperties` with
// `fDynamic` set. Every other `cm` leaves an array formula what it says it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/decode/xml.hpp"

namespace belvo::package {

class DynamicArrayCells {
  public:
    DynamicArrayCells() = default;
    explicit DynamicArrayCells(std::vector<bool> dynamic) : dynamic_(std::move(dynamic)) {}

    // Whether a cell whose `cm` is this value carries a dynamic-array formula.
    [[nodiscard]] bool marks_dynamic(std::uint32_t cm) const {
        return cm > 0 && cm <= dynamic_.size() && dynamic_[cm - 1];
    }
    // The same for the attribute's raw value; false for one that is no number.
    [[nodiscard]] bool marks_dynamic(std::optional<RawText> cm) const;
    [[nodiscard]] bool empty() const { return dynamic_.empty(); }
    // The first `cm` that marks a dynamic-array formula; none when no block does.
    [[nodiscard]] std::optional<std::uint32_t> first_dynamic() const {
        for (std::size_t i = 0; i < dynamic_.size(); ++i)
            if (dynamic_[i]) return static_cast<std::uint32_t>(i + 1);
        return std::nullopt;
    }

  private:
    std::vector<bool> dynamic_;  // per cellMetadata block, in document order
};

// Never fails: a part that does not read marks no cell.
[[nodiscard]] DynamicArrayCells read_dynamic_array_cells(std::string_view part);

}  // namespace belvo::package
