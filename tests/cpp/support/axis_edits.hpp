// Row and column inserts and deletes as the editor's tests write them, numbered as a user
// numbers rows and columns (from 1, as the Python methods take them): insert_rows(3, 2)
// inserts two rows before row 3, delete_cols(2) deletes column B.
#pragma once

#include <cstdint>

#include "edit/refshift.hpp"

namespace belvo::test {

inline edit::AxisEdit insert_rows(std::uint32_t idx, std::int64_t n = 1) {
    return {false, idx - 1, n};
}
inline edit::AxisEdit delete_rows(std::uint32_t idx, std::int64_t n = 1) {
    return {false, idx - 1, -n};
}
inline edit::AxisEdit insert_cols(std::uint32_t idx, std::int64_t n = 1) {
    return {true, idx - 1, n};
}
inline edit::AxisEdit delete_cols(std::uint32_t idx, std::int64_t n = 1) {
    return {true, idx - 1, -n};
}

}  // namespace belvo::test
