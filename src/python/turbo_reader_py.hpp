// `read_excel_turbo`, `is_encrypted` and `_TurboReader`, the Python entry to the fast read
// path. The reader keeps only the path, the sheet names and the workbook-level results of
// the loads that asked for them; every `load_sheet` reads the package again, with the
// interpreter lock released and the reader held exclusively.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "package/structural/workbook.hpp"
#include "python/runtime/classes.hpp"
#include "turbo/mod/load.hpp"

namespace belvo {

struct TurboReader {
    std::string path;
    std::vector<std::string> sheet_names;
    std::optional<std::vector<package::WorkbookDefinedName>> defined_names;
    std::optional<turbo::WorkbookPropsRecord> workbook_props;
    std::optional<std::vector<package::TableDef>> tables;
    std::optional<std::vector<package::PersonEntry>> persons;
    std::optional<turbo::VbaProject> vba;
    bool date1904 = false;
};

PyMethodDef* read_excel_turbo_method_def();
PyMethodDef* is_encrypted_method_def();

}  // namespace belvo

namespace belvo::py {

template <>
struct ClassTraits<TurboReader> {
    static constexpr const char* kName = "_TurboReader";
    static PyResult<PyObject*> type_object();
};

}  // namespace belvo::py
