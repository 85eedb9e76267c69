// What a `_TurboSheet` holds: its values as Arrow columns, its sparse records, the feature
// slots its load filled and the style table they point into. The getter files read it and
// the class (turbo_sheet_py.hpp) calls them, so it lives below both.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "arrow/record_batch.hpp"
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
