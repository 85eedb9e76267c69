// The three write entry points. Each reads its arguments and builds the WorkbookSpec with
// the interpreter lock held; its entry releases the lock for everything after: serialising,
// compressing, the file output and dropping the model, which holds no Python object. The
// writers are handed the model to consume, so that what they must copy they take instead.
#include "python/write_py.hpp"

#include <filesystem>

#include "base/strcat.hpp"
#include "package/file_read.hpp"
#include "python/errors.hpp"
#include "python/runtime/entry.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "python/write_workbook.hpp"
#include "write/writer/workbook_writer.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

#define BELVO_WRITE_OPTIONS                                                                       \
    {"string_mode", false, true}, {"emit_cached_values", false, true}, {"date1904", false, true}, \
        {"features", false, true}, {"active_tab", false, true}, {"named_styles", false, true},    \
        {"props", false, true}, {"defined_names", false, true}, {"chartsheets", false, true},     \
        {"lock_structure", false, true}, {"external_links", false, true},                         \
        {"creator", false, true}, {"macro_enabled", false, true}, {                               \
        "recalculate", false, true                                                                \
    }

constexpr py::Param kPathParams[] = {{"path"}, {"sheets"}, BELVO_WRITE_OPTIONS};
constexpr py::Param kBytesParams[] = {{"sheets"}, BELVO_WRITE_OPTIONS};
#undef BELVO_WRITE_OPTIONS
constexpr std::size_t kOptionCount = 14;

constexpr py::Signature kWriteSig{"write_excel_turbo()", kPathParams};
constexpr py::Signature kStreamSig{"write_excel_turbo_stream()", kPathParams};
constexpr py::Signature kBytesSig{"write_excel_turbo_bytes()", kBytesParams};

PyResult<bool> bool_option(const char* name, PyObject* value, bool fallback) {
    if (value == nullptr) return fallback;
    return py::argument(name, py::to_bool(value));
}

// The options start at `a[0]`, in the order of BELVO_WRITE_OPTIONS.
PyResult<py::WriteOptions> read_options(py::Args a) {
    static_assert(kOptionCount == 14);
    py::WriteOptions o;
    if (a[0]) o.string_mode = BELVO_TRY(py::argument("string_mode", py::to_string(a[0])));
    o.emit_cached_values = BELVO_TRY(bool_option("emit_cached_values", a[1], true));
    o.date1904 = BELVO_TRY(bool_option("date1904", a[2], false));
    o.features = a[3];
    if (a[4]) o.active_tab = BELVO_TRY(py::argument("active_tab", py::to_u32(a[4])));
    o.named_styles = a[5];
    o.props = a[6];
    o.defined_names = a[7];
    o.chartsheets = a[8];
    o.lock_structure = BELVO_TRY(bool_option("lock_structure", a[9], false));
    o.external_links = a[10];
    if (a[11] && a[11] != Py_None)
        o.creator = BELVO_TRY(py::argument("creator", py::to_string(a[11])));
    o.macro_enabled = BELVO_TRY(bool_option("macro_enabled", a[12], false));
    o.recalculate = BELVO_TRY(bool_option("recalculate", a[13], false));
    return o;
}

struct PathCall {
    std::filesystem::path path;
    write::WorkbookSpec spec;
};

PyResult<PathCall> read_path_call(PyObject*, py::Args a) {
    const std::string path = BELVO_TRY(py::argument("path", py::to_path(a[0])));
    const py::WriteOptions options = BELVO_TRY(read_options(a.subspan(2)));
    // Read before the path is made: a failure returning from inside the braces would skip
    // the destruction of the members already built.
    write::WorkbookSpec spec = BELVO_TRY(py::parse_workbook_spec(a[1], options));
    return PathCall{std::filesystem::path(path), std::move(spec)};
}

PyResult<write::WorkbookSpec> read_bytes_call(PyObject*, py::Args a) {
    const py::WriteOptions options = BELVO_TRY(read_options(a.subspan(1)));
    return py::parse_workbook_spec(a[0], options);
}

constexpr py::Param kRecalculateParams[] = {{"sheets"}};
constexpr py::Signature kRecalculateSig{"recalculate()", kRecalculateParams};

PyResult<write::WorkbookSpec> read_recalculate_call(PyObject*, py::Args a) {
    py::WriteOptions options;
    options.recalculate = true;
    return py::parse_workbook_spec(a[0], options);
}

// The writers consume the model, which is dropped with the lock released too.
package::PackageResult<void> write_file(PathCall& call) {
    write::WorkbookSpec spec = std::move(call.spec);
    return write::write_workbook_file(std::move(spec), call.path);
}

package::PackageResult<void> stream_file(PathCall& call) {
    write::WorkbookSpec spec = std::move(call.spec);
    return write::stream_workbook_file(call.path, std::move(spec));
}

package::PackageResult<std::string> write_bytes(write::WorkbookSpec& spec) {
    write::WorkbookSpec owned = std::move(spec);
    return write::write_workbook_to_bytes(std::move(owned));
}

PyResult<Ref> none_or_error(PathCall& call, package::PackageResult<void> written) {
    if (!written)
        return py::raise_write_error(
            package::naming_file(call.path.string(), std::move(written.error())));
    return py::none();
}

PyResult<Ref> bytes_or_error(write::WorkbookSpec&, package::PackageResult<std::string> bytes) {
    if (!bytes) return py::raise_write_error(std::move(bytes.error()));
    return py::checked(
        PyBytes_FromStringAndSize(bytes->data(), static_cast<Py_ssize_t>(bytes->size())));
}

#define BELVO_WRITE_OPTIONS_DOC                                                           \
    "*, string_mode='inline', emit_cached_values=True, date1904=False, features=None, "   \
    "active_tab=0, named_styles=None, props=None, defined_names=None, chartsheets=None, " \
    "lock_structure=False, external_links=None, creator=None, macro_enabled=False, "      \
    "recalculate=False)"

PyMethodDef g_write =
    py::released_function_def<kWriteSig, &read_path_call, &write_file, &none_or_error>(
        "write_excel_turbo", "write_excel_turbo(path, sheets, " BELVO_WRITE_OPTIONS_DOC
                             "\n--\n\nWrite an XLSX workbook (turbo fast path).");
PyMethodDef g_stream =
    py::released_function_def<kStreamSig, &read_path_call, &stream_file, &none_or_error>(
        "write_excel_turbo_stream",
        "write_excel_turbo_stream(path, sheets, " BELVO_WRITE_OPTIONS_DOC
        "\n--\n\nWrite an XLSX workbook streaming to a file path.");
PyMethodDef g_bytes =
    py::released_function_def<kBytesSig, &read_bytes_call, &write_bytes, &bytes_or_error>(
        "write_excel_turbo_bytes", "write_excel_turbo_bytes(sheets, " BELVO_WRITE_OPTIONS_DOC
                                   "\n--\n\nWrite workbook and return XLSX bytes (no filesystem).");

PyMethodDef g_recalculate = py::released_function_def<kRecalculateSig, &read_recalculate_call,
                                                      &write_bytes, &bytes_or_error>(
    "recalculate",
    "recalculate(sheets)\n--\n\n"
    "`formulas.recalculate(sheets)`. Returns the recalculated workbook bytes with exactly the "
    "semantics of `write_excel_turbo_bytes(..., recalculate=True)`: every formula computed "
    "and written as its cached value, anything that cannot be computed exactly left "
    "uncomputed with `fullCalcOnLoad=\"1\"`.");

}  // namespace

PyMethodDef* recalculate_method_def() {
    return &g_recalculate;
}
PyMethodDef* write_excel_turbo_method_def() {
    return &g_write;
}
PyMethodDef* write_excel_turbo_stream_method_def() {
    return &g_stream;
}
PyMethodDef* write_excel_turbo_bytes_method_def() {
    return &g_bytes;
}

}  // namespace belvo
