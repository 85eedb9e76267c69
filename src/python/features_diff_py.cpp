// Both files are read and compared with the interpreter lock released; `a` is read first,
// so a missing `a` fails before `b` is touched.
#include "python/features_diff_py.hpp"

#include "features/diff/cell_diff.hpp"
#include "package/file_read.hpp"
#include "python/errors.hpp"
#include "python/py_records.hpp"
#include "python/runtime/entry.hpp"
#include "python/runtime/gil.hpp"
#include "turbo/mod/load.hpp"

namespace belvo {

namespace {

using package::PackageResult;
using py::PyResult;
using py::Ref;

template <class Compare>
auto read_both(const std::string& a_path, const std::string& b_path, Compare compare)
    -> decltype(compare(std::string_view{}, std::string_view{})) {
    auto a = BELVO_TRY(package::read_regular_file(a_path));
    auto b = BELVO_TRY(package::read_regular_file(b_path));
    return compare(a, b);
}

PyResult<Ref> part_changes(const std::vector<features::PartChange>& parts) {
    return pyrec::list_of(parts, [](const features::PartChange& change) -> PyResult<Ref> {
        auto d = BELVO_TRY(pyrec::DictBuilder::make());
        BELVO_CHECK(d.set("name", py::make_str(change.name)));
        BELVO_CHECK(d.set("kind", py::make_str(features::diff_kind_text(change.kind))));
        return d.finish();
    });
}

PyResult<Ref> diff_parts(PyObject*, py::Args a) {
    const std::string a_path = BELVO_TRY(py::argument("a_path", py::to_path(a[0])));
    const std::string b_path = BELVO_TRY(py::argument("b_path", py::to_path(a[1])));
    auto parts =
        py::allow_threads([&] { return read_both(a_path, b_path, features::diff_part_lists); });
    if (!parts) return error_to_pyerr(ModuleError::package(std::move(parts.error())));
    return part_changes(*parts);
}

PyResult<Ref> diff_workbooks(PyObject*, py::Args a) {
    const std::string a_path = BELVO_TRY(py::argument("a_path", py::to_path(a[0])));
    const std::string b_path = BELVO_TRY(py::argument("b_path", py::to_path(a[1])));
    auto diff =
        py::allow_threads([&] { return read_both(a_path, b_path, features::diff_workbook_files); });
    if (!diff) return error_to_pyerr(ModuleError::package(std::move(diff.error())));
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set("identical", py::boolean(diff->identical)));
    BELVO_CHECK(d.set("parts", part_changes(diff->parts)));
    BELVO_CHECK(d.set(
        "cells",
        pyrec::list_of(diff->cells, [](const features::CellChange& change) -> PyResult<Ref> {
            auto cell = BELVO_TRY(pyrec::DictBuilder::make());
            BELVO_CHECK(cell.set("sheet", py::make_str(change.sheet)));
            BELVO_CHECK(cell.set("cell", py::make_str(change.cell)));
            BELVO_CHECK(cell.set("kind", py::make_str(features::diff_kind_text(change.kind))));
            BELVO_CHECK(cell.set("before", pyrec::optional_str(change.before)));
            BELVO_CHECK(cell.set("after", pyrec::optional_str(change.after)));
            return cell.finish();
        })));
    return d.finish();
}

constexpr py::Param kPairParams[] = {{"a_path"}, {"b_path"}};
constexpr py::Signature kDiffPartsSig{"diff_parts()", kPairParams};
constexpr py::Signature kDiffWorkbooksSig{"diff_workbooks()", kPairParams};

PyMethodDef g_diff_parts = py::function_def<kDiffPartsSig, &diff_parts>(
    "diff_parts",
    "diff_parts(a_path, b_path)\n--\n\n"
    "Parts added, removed or changed from `a_path` to `b_path`, judged by the ZIP\n"
    "central directories alone (entry names and stored CRC-32 values; nothing is\n"
    "inflated). A list of {\"name\", \"kind\"} dicts sorted by name; kind is \"added\",\n"
    "\"removed\" or \"value_changed\". Raises on an unreadable file or a damaged archive.");

PyMethodDef g_diff_workbooks = py::function_def<kDiffWorkbooksSig, &diff_workbooks>(
    "diff_workbooks",
    "diff_workbooks(a_path, b_path)\n--\n\n"
    "The part diff of `diff_parts` and, for each changed worksheet, its cell changes:\n"
    "{\"identical\": bool, \"parts\": [...], \"cells\": [{\"sheet\", \"cell\", \"kind\",\n"
    "\"before\", \"after\"}]}. kind is \"added\", \"removed\", \"value_changed\",\n"
    "\"formula_changed\" or \"type_changed\"; shared-string cells compare their texts.\n"
    "Raises on an unreadable file, a damaged archive or a damaged changed worksheet.");

}  // namespace

PyMethodDef* diff_parts_method_def() {
    return &g_diff_parts;
}
PyMethodDef* diff_workbooks_method_def() {
    return &g_diff_workbooks;
}

}  // namespace belvo
