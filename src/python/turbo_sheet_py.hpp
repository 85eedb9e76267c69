// `_TurboSheet`: one sheet loaded by `_TurboReader.load_sheet`, owning its values as Arrow
// arrays, its sparse records and the feature slots its load filled. Batches are assembled
// and built with the interpreter lock released; the formulas batch, whose build translates
// every shared formula, is built once and shared by every later call.
#pragma once

#include "python/runtime/classes.hpp"
#include "python/turbo_sheet.hpp"

namespace belvo::py {

template <>
struct ClassTraits<TurboSheet> {
    static constexpr const char* kName = "_TurboSheet";
    static PyResult<PyObject*> type_object();
};

}  // namespace belvo::py
