// Cell comparison; everything else of `Cell` is inline.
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

}  // namespace belvo::reader
