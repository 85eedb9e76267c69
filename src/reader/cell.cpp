// Cell comparison and kind names; everything else of `Cell` is inline.
#include "reader/cell.hpp"

namespace belvo::reader {

bool Cell::operator==(const Cell& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case CellKind::Empty:
            return true;
        case CellKind::Int:
        case CellKind::Bool:
            return i_ == o.i_;
        case CellKind::Float:
            return f_ == o.f_;
        case CellKind::String:
        case CellKind::IsoDateTime:
        case CellKind::IsoDuration:
            return text_ == o.text_;
        case CellKind::SharedText:
            return index_ == o.index_ && text_ == o.text_;
        case CellKind::DateTime:
            return get_datetime() == o.get_datetime();
        case CellKind::Error:
            return error_ == o.error_;
    }
    return false;
}

std::string_view cell_kind_name(CellKind kind) {
    switch (kind) {
        case CellKind::Empty:
            return "empty";
        case CellKind::Int:
            return "int";
        case CellKind::Float:
            return "float";
        case CellKind::String:
            return "string";
        case CellKind::SharedText:
            return "shared text";
        case CellKind::Bool:
            return "bool";
        case CellKind::DateTime:
            return "datetime";
        case CellKind::IsoDateTime:
            return "iso datetime";
        case CellKind::IsoDuration:
            return "iso duration";
        case CellKind::Error:
            return "error";
    }
    return "unknown";
}

}  // namespace belvo::reader
