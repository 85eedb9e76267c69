// Descriptions of the columns a sheet or table load considers: the available ones
// (without a data type yet) and the selected ones (with the data type and its origin).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"  // debug_render_string, which the debug forms use
#include "frame/error.hpp"
#include "frame/dtype.hpp"

namespace belvo {

enum class ColumnNameFrom : std::uint8_t { Provided, LookedUp, Generated };
enum class DTypeFrom : std::uint8_t { ProvidedForAll, ProvidedByIndex, ProvidedByName, Guessed };

std::string_view column_name_from_text(ColumnNameFrom f);
std::string_view dtype_from_origin_text(DTypeFrom f);
ModuleResult<ColumnNameFrom> column_name_from_parse(std::string_view text);
ModuleResult<DTypeFrom> dtype_from_origin_parse(std::string_view text);

struct ColumnInfoNoDtype {
    std::string name;
    std::uint64_t index = 0;
    std::uint64_t absolute_index = 0;
    ColumnNameFrom column_name_from = ColumnNameFrom::Generated;

    bool operator==(const ColumnInfoNoDtype&) const = default;
};

struct ColumnInfo {
    std::string name;
    std::uint64_t index = 0;
    std::uint64_t absolute_index = 0;
    ColumnNameFrom column_name_from = ColumnNameFrom::Generated;
    DTypeFrom dtype_from = DTypeFrom::Guessed;
    DType dtype = DType::Null;

    static ColumnInfo from_available(const ColumnInfoNoDtype& c, DType dtype, DTypeFrom from) {
        return {c.name, c.index, c.absolute_index, c.column_name_from, from, dtype};
    }

    bool operator==(const ColumnInfo&) const = default;
};

// ColumnInfo(name="a", index=0, absolute_index=2, dtype="int", dtype_from="guessed",
// column_name_from="looked_up" )
std::string column_info_repr(const ColumnInfo& c);

// The structural debug forms used inside messages such as "available columns are: …".
std::string debug_render(const ColumnInfo& c);
std::string debug_render(const ColumnInfoNoDtype& c);

}  // namespace belvo
