// Argument extraction by text signature. A signature lists its parameters in order;
// those before `*` may come by position or keyword, the rest only by keyword. The
// extracted values are borrowed references (null when the argument was not given).
// Conversions name the argument in their TypeError: "argument 'x': …".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "python/runtime/failure.hpp"
#include "python/runtime/result.hpp"

namespace belvo::py {

struct Param {
    const char* name;
    bool required = true;
    bool keyword_only = false;
};

struct Signature {
    // As messages print it: "read_excel()" or "ColumnInfo.__new__()".
    const char* display_name;
    std::span<const Param> params;
};

using Args = std::span<PyObject* const>;

// Fills `out` (one slot per parameter) from a vectorcall argument list.
PyResult<void> extract_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames, std::span<PyObject*> out);

// The same from a tuple and an optional dict (constructors).
PyResult<void> extract_tuple_dict(const Signature& sig, PyObject* args, PyObject* kwargs,
                                  std::span<PyObject*> out);

// Runs a conversion of argument `name`; a TypeError it raises becomes
// "argument '<name>': <message>" with the original as its cause.
template <class T>
PyResult<T> argument(const char* name, PyResult<T> converted);
std::unexpected<PyFailure> rewrap_argument_error(const char* name);

template <class T>
PyResult<T> argument(const char* name, PyResult<T> converted) {
    if (!converted) return rewrap_argument_error(name);
    return converted;
}

// Conversions of one Python object. Each fails with the interpreter's own error.
PyResult<std::string> to_string(PyObject* obj);  // a str (or subclass), as UTF-8
// A file path, for input and output alike: a str, or any os.PathLike taken as its os.fspath
// (a bytes path decoded as the file system names files), as UTF-8. Anything else, bytes
// included (never a path here), fails with a TypeError naming its type.
PyResult<std::string> to_path(PyObject* obj);
// Whether `obj` is an os.PathLike other than str and bytes: its type defines __fspath__.
bool is_path_like(PyObject* obj);
PyResult<std::uint64_t> to_u64(PyObject* obj);   // an int 0 .. 2^64-1 (or __index__)
PyResult<std::int64_t> to_i64(PyObject* obj);
PyResult<double> to_f64(PyObject* obj);
PyResult<bool> to_bool(PyObject* obj);  // exactly True or False

// A list-like argument: refuses a str, accepts anything passing the sequence check.
PyResult<std::vector<Ref>> to_sequence(PyObject* obj);

// Python object builders.
PyResult<Ref> make_str(std::string_view s);
PyResult<Ref> make_int(std::int64_t v);
PyResult<Ref> make_uint(std::uint64_t v);
PyResult<Ref> make_float(double v);
PyResult<Ref> make_list(std::vector<Ref> items);
PyResult<Ref> make_tuple(std::vector<Ref> items);

}  // namespace belvo::py
