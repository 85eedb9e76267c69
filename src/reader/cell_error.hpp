// The error values a workbook cell can hold, as the workbook reader reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace belvo::reader {

enum class CellErrorType : std::uint8_t { Div0, NA, Name, Null, Num, Ref, Value, GettingData };

constexpr std::string_view cell_error_text(CellErrorType e) {
    switch (e) {
        case CellErrorType::Div0:
            return "#DIV/0!";
        case CellErrorType::NA:
            return "#N/A";
        case CellErrorType::Name:
            return "#NAME?";
        case CellErrorType::Null:
            return "#NULL!";
        case CellErrorType::Num:
            return "#NUM!";
        case CellErrorType::Ref:
            return "#REF!";
        case CellErrorType::Value:
            return "#VALUE!";
        case CellErrorType::GettingData:
            return "#DATA!";
    }
    return "#VALUE!";
}

}  // namespace belvo::reader
