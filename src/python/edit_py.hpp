// The editor's Python surface: `edit_excel`, `EditableWorkbook` and `EditableSheet`. The
// classes hold the shared, locked edit model and only convert: values and styles through
// the writer's Python converters, results and failures into Python objects.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "edit/overlay/locked_model.hpp"
#include "edit/overlay/sheet_reads.hpp"
#include "python/runtime/classes.hpp"

namespace belvo {

struct EditableWorkbook {
    std::shared_ptr<edit::LockedModel> model;
    bool date1904 = false;
};

// A sheet's stored cells, scanned at the first read through one sheet object.
struct StoredSheetCache {
    std::mutex mutex;
    bool filled = false;
    std::optional<edit::StoredSheet> sheet;
};

struct EditableSheet {
    std::string name;
    std::shared_ptr<edit::LockedModel> model;
    bool date1904 = false;
    std::shared_ptr<StoredSheetCache> stored = std::make_shared<StoredSheetCache>();
};

PyMethodDef* edit_excel_method_def();

}  // namespace belvo

namespace belvo::py {

template <>
struct ClassTraits<EditableWorkbook> {
    static constexpr const char* kName = "EditableWorkbook";
    static PyResult<PyObject*> type_object();
};

template <>
struct ClassTraits<EditableSheet> {
    static constexpr const char* kName = "EditableSheet";
    static PyResult<PyObject*> type_object();
};

}  // namespace belvo::py
