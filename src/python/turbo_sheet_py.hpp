// `_TurboSheet`: one sheet loaded by `_TurboReader.load_sheet`, owning its values as Arrow
// arrays, its sparse records and the feature slots its load filled. Batches are assembled
// and built with the interpreter lock released; the formulas batch, whose build translates
// every shared formula, is built once and shared by every later call.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "arrow/record_batch.hpp"
#include "python/runtime/classes.hpp"
#include "turbo/arrow/sheet_columns.hpp"
#include "turbo/mod/load.hpp"

namespace belvo {

struct TurboSheet {
    // Its `values` scan has been consumed into `columns`.
    turbo::TurboSheetData data;
    turbo::ArrowColumns columns;
    // The load's style table when styles or cond_format was requested.
    std::shared_ptr<const turbo::StyleTable> styles;

    // The formulas batch, filled by the first call that builds it; later builds that lose
    // the race keep their own batch and leave this one.
    struct FormulasCache {
        std::mutex mutex;
        std::optional<arrow::RecordBatch> batch;
    };
    std::unique_ptr<FormulasCache> formulas_cache = std::make_unique<FormulasCache>();
};

}  // namespace belvo

namespace belvo::py {

template <>
struct ClassTraits<TurboSheet> {
    static constexpr const char* kName = "_TurboSheet";
    static PyResult<PyObject*> type_object();
};

}  // namespace belvo::py
