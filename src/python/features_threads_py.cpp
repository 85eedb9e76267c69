// The file is read and both parts are written with the interpreter lock released; the
// dictionaries are read before and built after, with it held.
#include "python/features_threads_py.hpp"

#include <optional>
#include <string>
#include <vector>

#include "features/comments/threaded_comments.hpp"
#include "package/file_read.hpp"
#include "python/errors.hpp"
#include "python/py_records.hpp"
#include "python/runtime/entry.hpp"
#include "python/runtime/gil.hpp"
#include "python/write_input.hpp"
#include "turbo/mod/load.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;
using py::value_error;

PyResult<Ref> comment_dict(const package::ThreadedCommentEntry& c) {
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set("cell", py::make_str(c.ref)));
    BELVO_CHECK(d.set("text", py::make_str(c.text)));
    BELVO_CHECK(d.set("author_id", py::make_str(c.person_id)));
    BELVO_CHECK(d.set("created", pyrec::optional_str(c.datetime)));
    BELVO_CHECK(d.set("id", py::make_str(c.id)));
    BELVO_CHECK(d.set("parent_id", pyrec::optional_str(c.parent_id)));
    return d.finish();
}

PyResult<Ref> person_dict(const package::PersonEntry& p) {
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set("id", py::make_str(p.id)));
    BELVO_CHECK(d.set("display_name", py::make_str(p.display_name)));
    return d.finish();
}

PyResult<Ref> read_threaded_comments(PyObject*, py::Args a) {
    const std::string path = BELVO_TRY(py::argument("path", py::to_path(a[0])));
    auto parts = py::allow_threads([&]() -> package::PackageResult<features::ThreadedCommentParts> {
        auto bytes = BELVO_TRY(package::read_regular_file(path));
        return features::collect_threaded_comments(bytes);
    });
    if (!parts) return error_to_pyerr(ModuleError::package(std::move(parts.error())));
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set("comments", pyrec::list_of(parts->comments, comment_dict)));
    BELVO_CHECK(d.set("persons", pyrec::list_of(parts->persons, person_dict)));
    return d.finish();
}

PyResult<std::string> required_str_field(PyObject* dict, const char* key) {
    const Ref value = BELVO_TRY(py::dict_item(dict, key));
    if (!value) return value_error(std::string("missing required key '") + key + "'");
    if (!PyUnicode_Check(value.get()))
        return value_error(std::string("key '") + key + "' must be a string");
    return py::to_string(value.get());
}

// A missing key and None both leave the field absent, as the reader gives it.
PyResult<std::optional<std::string>> optional_str_field(PyObject* dict, const char* key) {
    const Ref value = BELVO_TRY(py::dict_item(dict, key));
    if (!value || value.get() == Py_None) return std::nullopt;
    return py::to_string(value.get());
}

// Each item is held while it is read: a key's __eq__ runs during each lookup and may empty
// the list or the dict.
PyResult<Ref> write_threaded_comments(PyObject*, py::Args a) {
    if (!PyList_Check(a[0])) return value_error("comments must be a list of dicts");
    if (!PyList_Check(a[1])) return value_error("persons must be a list of dicts");
    std::vector<package::ThreadedCommentEntry> comments;
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = py::list_item(a[0], i);
        if (!item) break;
        if (!PyDict_Check(item.get())) return value_error("each threaded comment must be a dict");
        package::ThreadedCommentEntry c;
        c.ref = BELVO_TRY(required_str_field(item.get(), "cell"));
        c.text = BELVO_TRY(required_str_field(item.get(), "text"));
        c.person_id = BELVO_TRY(required_str_field(item.get(), "author_id"));
        c.id = BELVO_TRY(required_str_field(item.get(), "id"));
        c.datetime = BELVO_TRY(optional_str_field(item.get(), "created"));
        c.parent_id = BELVO_TRY(optional_str_field(item.get(), "parent_id"));
        comments.push_back(std::move(c));
    }
    std::vector<package::PersonEntry> persons;
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = py::list_item(a[1], i);
        if (!item) break;
        if (!PyDict_Check(item.get())) return value_error("each person must be a dict");
        package::PersonEntry p;
        p.id = BELVO_TRY(required_str_field(item.get(), "id"));
        p.display_name = BELVO_TRY(required_str_field(item.get(), "display_name"));
        persons.push_back(std::move(p));
    }
    std::string comments_xml;
    std::string persons_xml;
    py::allow_threads([&] {
        comments_xml = features::write_threaded_comments_xml(comments);
        persons_xml = features::write_persons_xml(persons);
    });
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set("threaded_comments_xml",
                      py::checked(PyBytes_FromStringAndSize(
                          comments_xml.data(), static_cast<Py_ssize_t>(comments_xml.size())))));
    BELVO_CHECK(d.set("persons_xml",
                      py::checked(PyBytes_FromStringAndSize(
                          persons_xml.data(), static_cast<Py_ssize_t>(persons_xml.size())))));
    return d.finish();
}

constexpr py::Param kPathParams[] = {{"path"}};
constexpr py::Param kWriteParams[] = {{"comments"}, {"persons"}};
constexpr py::Signature kReadSig{"read_threaded_comments()", kPathParams};
constexpr py::Signature kWriteSig{"write_threaded_comments()", kWriteParams};

PyMethodDef g_read = py::function_def<kReadSig, &read_threaded_comments>(
    "read_threaded_comments",
    "read_threaded_comments(path)\n--\n\n"
    "{\"comments\", \"persons\"}: every threaded comment ({\"cell\", \"text\", \"author_id\",\n"
    "\"created\", \"id\", \"parent_id\"}) and every person ({\"id\", \"display_name\"}) of\n"
    "the package, parts in archive order. Raises when a part lacks its root element.");

PyMethodDef g_write = py::function_def<kWriteSig, &write_threaded_comments>(
    "write_threaded_comments",
    "write_threaded_comments(comments, persons)\n--\n\n"
    "{\"threaded_comments_xml\", \"persons_xml\"}: the bytes of one threaded-comments part\n"
    "and one persons part, from lists of dicts shaped as read_threaded_comments returns\n"
    "them. No file is written.");

}  // namespace

PyMethodDef* read_threaded_comments_method_def() {
    return &g_read;
}

PyMethodDef* write_threaded_comments_method_def() {
    return &g_write;
}

}  // namespace belvo
