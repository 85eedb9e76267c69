// The read runs with the interpreter lock released; the splice keeps it, so that the part is
// borrowed from its bytes object rather than copied.
#include "python/features_sparklines_py.hpp"

#include <optional>
#include <string>
#include <vector>

#include "features/sparklines/sparklines.hpp"
#include "package/file_read.hpp"
#include "python/errors.hpp"
#include "python/load_options_py.hpp"
#include "python/py_records.hpp"
#include "python/runtime/entry.hpp"
#include "python/runtime/gil.hpp"
#include "python/write_input.hpp"
#include "turbo/mod/load.hpp"

namespace belvo {

namespace {

using features::Sparkline;
using features::SparklineGroup;
using py::PyResult;
using py::Ref;
using py::value_error;

PyResult<Ref> sparkline_dict(const Sparkline& s) {
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set("source", py::make_str(s.source)));
    BELVO_CHECK(d.set("location", py::make_str(s.location)));
    return d.finish();
}

PyResult<Ref> group_dict(const SparklineGroup& g) {
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set("kind", py::make_str(features::sparkline_kind_text(g.kind))));
    BELVO_CHECK(d.set("sparklines", pyrec::list_of(g.sparklines, sparkline_dict)));
    BELVO_CHECK(d.set("color_series", pyrec::optional_str(g.color_series)));
    BELVO_CHECK(d.set("color_negative", pyrec::optional_str(g.color_negative)));
    BELVO_CHECK(d.set("markers", py::boolean(g.markers)));
    BELVO_CHECK(d.set("high", py::boolean(g.high)));
    BELVO_CHECK(d.set("low", py::boolean(g.low)));
    BELVO_CHECK(d.set("display_empty_as", py::make_str(g.display_empty_as)));
    return d.finish();
}

PyResult<Ref> read_sparklines(PyObject*, py::Args a) {
    const std::string path = BELVO_TRY(py::argument("path", py::to_path(a[0])));
    const std::uint64_t index = BELVO_TRY(py::argument("sheet_index", py::to_u64(a[1])));
    auto groups = py::allow_threads([&]() -> package::PackageResult<std::vector<SparklineGroup>> {
        auto bytes = BELVO_TRY(package::read_regular_file(path));
        return features::read_sheet_sparklines(bytes, index);
    });
    if (!groups) return error_to_pyerr(ModuleError::package(std::move(groups.error())));
    return pyrec::list_of(*groups, group_dict);
}

PyResult<std::optional<std::string>> optional_text(PyObject* dict, const char* key) {
    const Ref value = BELVO_TRY(py::dict_item(dict, key));
    if (!value) return std::nullopt;
    return py::to_string(value.get());
}

// A colour the reader gives as None when absent is taken back as absent.
PyResult<std::optional<std::string>> optional_colour(PyObject* dict, const char* key) {
    const Ref value = BELVO_TRY(py::dict_item(dict, key));
    if (!value || value.get() == Py_None) return std::nullopt;
    return py::to_string(value.get());
}

PyResult<bool> optional_flag(PyObject* dict, const char* key) {
    const Ref value = BELVO_TRY(py::dict_item(dict, key));
    if (!value) return false;
    return flag_from_python(value.get());
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Every dict and list is held while it is read: a key's __eq__ runs during each lookup and
// may replace or empty what holds it.
PyResult<SparklineGroup> group_from(PyObject* item) {
    if (!PyDict_Check(item)) return value_error("sparkline group must be a dict");
    const Ref kind_value = BELVO_TRY(py::dict_item(item, "kind"));
    if (!kind_value) return value_error("sparkline group missing 'kind'");
    const std::string kind = BELVO_TRY(py::to_string(kind_value.get()));
    SparklineGroup g;
    if (const Ref list = BELVO_TRY(py::dict_item(item, "sparklines"))) {
        if (!PyList_Check(list.get()))
            return value_error("sparkline group 'sparklines' must be a list");
        for (Py_ssize_t i = 0;; ++i) {
            const Ref s = py::list_item(list.get(), i);
            if (!s) break;
            if (!PyDict_Check(s.get()))
                return value_error("each sparkline must be a dict {source, location}");
            Sparkline line;
            line.source = BELVO_TRY(optional_text(s.get(), "source")).value_or(std::string());
            line.location = BELVO_TRY(optional_text(s.get(), "location")).value_or(std::string());
            g.sparklines.push_back(std::move(line));
        }
    }
    const auto parsed = features::parse_sparkline_kind(kind);
    if (!parsed)
        return value_error("sparkline kind must be 'line' | 'column' | 'stacked'; got " +
                           quoted(kind));
    g.kind = *parsed;
    g.color_series = BELVO_TRY(optional_colour(item, "color_series"));
    g.color_negative = BELVO_TRY(optional_colour(item, "color_negative"));
    g.markers = BELVO_TRY(optional_flag(item, "markers"));
    g.high = BELVO_TRY(optional_flag(item, "high"));
    g.low = BELVO_TRY(optional_flag(item, "low"));
    if (auto empty = BELVO_TRY(optional_text(item, "display_empty_as")))
        g.display_empty_as = std::move(*empty);
    return g;
}

PyResult<Ref> splice_sparklines(PyObject*, py::Args a) {
    if (!PyBytes_Check(a[0]))
        return py::raise(PyExc_TypeError, "argument 'sheet_xml': expected bytes");
    if (!PyList_Check(a[1])) return value_error("sparkline groups must be a list of dicts");
    std::vector<SparklineGroup> groups;
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = py::list_item(a[1], i);
        if (!item) break;
        groups.push_back(BELVO_TRY(group_from(item.get())));
    }
    // The bytes object never changes and the call holds it: its buffer is read in place.
    char* data = nullptr;
    Py_ssize_t size = 0;
    BELVO_CHECK(py::checked_status(PyBytes_AsStringAndSize(a[0], &data, &size)));
    auto spliced = features::splice_sparkline_groups(
        std::string_view(data, static_cast<std::size_t>(size)), groups);
    if (!spliced) return error_to_pyerr(ModuleError::package(std::move(spliced.error())));
    return py::checked(
        PyBytes_FromStringAndSize(spliced->data(), static_cast<Py_ssize_t>(spliced->size())));
}

constexpr py::Param kReadParams[] = {{"path"}, {"sheet_index"}};
constexpr py::Param kSpliceParams[] = {{"sheet_xml"}, {"groups"}};
constexpr py::Signature kReadSig{"read_sparklines()", kReadParams};
constexpr py::Signature kSpliceSig{"splice_sparklines()", kSpliceParams};

PyMethodDef g_read = py::function_def<kReadSig, &read_sparklines>(
    "read_sparklines",
    "read_sparklines(path, sheet_index)\n--\n\n"
    "The sparkline groups of xl/worksheets/sheet<sheet_index + 1>.xml, one dict per group:\n"
    "\"kind\", \"sparklines\" ({\"source\", \"location\"} dicts), \"color_series\",\n"
    "\"color_negative\", \"markers\", \"high\", \"low\", \"display_empty_as\". A sheet\n"
    "without that part has none.");

PyMethodDef g_splice = py::function_def<kSpliceSig, &splice_sparklines>(
    "splice_sparklines",
    "splice_sparklines(sheet_xml, groups)\n--\n\n"
    "The worksheet part `sheet_xml` (bytes) with its sparkline extension replaced by\n"
    "`groups` (dicts shaped as read_sparklines returns them), or added to its extension\n"
    "list. Every other byte of the part is kept.");

}  // namespace

PyMethodDef* read_sparklines_method_def() {
    return &g_read;
}

PyMethodDef* splice_sparklines_method_def() {
    return &g_splice;
}

}  // namespace belvo
