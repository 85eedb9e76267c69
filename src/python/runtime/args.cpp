// Arguments placed by signature and the scalar conversions every binding uses.
#include "python/runtime/args.hpp"

#include <cstring>

#include "python/runtime/text.hpp"
#include "base/strcat.hpp"

namespace belvo::py {

namespace {

// Matches the arguments of a call to the parameters of a signature and converts between Python
// objects and C++ values. Both extract functions follow one path: positional values are placed
// first, then keywords are matched by name, then required parameters still empty are reported.
// They share `out`, one borrowed pointer per parameter where null means not given, so the order of
// these steps matters. The converters and builders return a PyResult, and a failure leaves a
// Python exception pending, which rewrap_argument_error can replace with one that names the
// argument.
std::size_t positional_capacity(const Signature& sig) {
    std::size_t n = 0;
    for (const Param& p : sig.params)
        if (!p.keyword_only) ++n;
    return n;
}

// With one required and one optional positional parameter and three values given, min is 1 and max
// is 2, so the text reads "takes from 1 to 2 positional arguments but 3 were given". When no
// positional parameter is optional the two are equal and one number is enough.
std::unexpected<PyFailure> too_many_positional(const Signature& sig, std::size_t given) {
    std::size_t max = positional_capacity(sig), min = 0;
    for (const Param& p : sig.params)
        if (!p.keyword_only && p.required) ++min;
    const char* verb = given == 1 ? "was" : "were";
    if (min == max)
        return raise(PyExc_TypeError,
                     cat(sig.display_name, " takes ", max, " positional arguments but ", given, ' ',
                         verb, " given"));
    return raise(PyExc_TypeError, cat(sig.display_name, " takes from ", min, " to ", max,
                                      " positional arguments but ", given, ' ', verb, " given"));
}

// Three names come out as 'a', 'b' and 'c'; two are joined by "and" alone.
std::string quoted_list(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
        append(out, '\'', names[i], '\'');
    }
    return out;
}

std::unexpected<PyFailure> missing(const Signature& sig, const std::vector<const char*>& names,
                                   bool positional) {
    return raise(PyExc_TypeError,
                 cat(sig.display_name, " missing ", names.size(), " required ",
                     positional ? "positional" : "keyword", ' ',
                     names.size() == 1 ? "argument" : "arguments", ": ", quoted_list(names)));
}

// Places one keyword argument into its slot.
PyResult<void> place_keyword(const Signature& sig, PyObject* key, PyObject* value,
                             std::span<PyObject*> out) {
    if (!PyUnicode_Check(key))
        return raise(PyExc_TypeError, cat(sig.display_name, " keywords must be strings"));
    const std::string_view name = BELVO_TRY(utf8_view(key));
    for (std::size_t i = 0; i < sig.params.size(); ++i) {
        if (name != sig.params[i].name) continue;
        // A filled slot means the parameter already came by position or under an earlier keyword.
        // An explicit None counts as filled, since it is a non-null pointer.
        if (out[i])
            return raise(PyExc_TypeError,
                         cat(sig.display_name, " got multiple values for argument '", name, "'"));
        out[i] = value;
        return {};
    }
    return raise(PyExc_TypeError,
                 cat(sig.display_name, " got an unexpected keyword argument '", name, "'"));
}

// Gathers the missing names before failing, so that one message lists them together. Missing
// keyword-only parameters are reported only when no positional one is missing.
PyResult<void> check_required(const Signature& sig, std::span<PyObject*> out) {
    std::vector<const char*> positional, keyword;
    for (std::size_t i = 0; i < sig.params.size(); ++i) {
        const Param& p = sig.params[i];
        if (!p.required || out[i]) continue;
        (p.keyword_only ? keyword : positional).push_back(p.name);
    }
    if (!positional.empty()) return missing(sig, positional, true);
    if (!keyword.empty()) return missing(sig, keyword, false);
    return {};
}

PyResult<void> place_positional(const Signature& sig, std::size_t nargs, std::span<PyObject*> out,
                                auto&& item) {
    // Must come before the placing loop: it guarantees that the search for a free slot there ends
    // inside sig.params.
    if (nargs > positional_capacity(sig)) return too_many_positional(sig, nargs);
    // place_keyword and check_required read null as "not given", so old contents of the slots have
    // to go first.
    for (PyObject*& slot : out)
        slot = nullptr;
    std::size_t slot = 0;
    for (std::size_t i = 0; i < nargs; ++i) {
        // Steps over keyword-only parameters wherever they stand: with a, k (keyword-only) and b,
        // the second value lands in slot 2.
        while (sig.params[slot].keyword_only)
            ++slot;
        out[slot++] = item(i);
    }
    return {};
}

}  // namespace

PyResult<void> extract_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames, std::span<PyObject*> out) {
    BELVO_CHECK(place_positional(sig, static_cast<std::size_t>(nargs), out,
                                 [&](std::size_t i) { return args[i]; }));
    // Keyword values follow the positional ones in `args`: for f(1, 2, c=3), nargs is 2, kwnames
    // is ("c",) and the 3 is args[2].
    if (kwnames) {
        Py_ssize_t nkw = PyTuple_Size(kwnames);
        for (Py_ssize_t i = 0; i < nkw; ++i)
            BELVO_CHECK(place_keyword(sig, PyTuple_GetItem(kwnames, i), args[nargs + i], out));
    }
    return check_required(sig, out);
}

PyResult<void> extract_tuple_dict(const Signature& sig, PyObject* args, PyObject* kwargs,
                                  std::span<PyObject*> out) {
    Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
    BELVO_CHECK(place_positional(sig, static_cast<std::size_t>(nargs), out, [&](std::size_t i) {
        return PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
    }));
    if (kwargs) {
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value))
            BELVO_CHECK(place_keyword(sig, key, value, out));
    }
    return check_required(sig, out);
}

// Needs a pending exception. Anything but a TypeError, such as an OverflowError from an integer
// conversion, passes through unchanged.
std::unexpected<PyFailure> rewrap_argument_error(const char* name) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return fail();
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    // Fetching separates the traceback from the exception, so it is attached again; otherwise the
    // cause would not show where it was raised.
    if (tb && value) PyException_SetTraceback(value, tb);
    const std::string message = value ? rendered_text_or(value, Render::Str, "") : std::string();
    raise(PyExc_TypeError, cat("argument '", name, "': ", message));
    // The new exception is taken out and normalized because a cause can only be set on an
    // exception instance. PyErr_Restore then makes it pending again and takes over all three
    // references.
    PyObject *t2, *v2, *tb2;
    PyErr_Fetch(&t2, &v2, &tb2);
    PyErr_NormalizeException(&t2, &v2, &tb2);
    if (v2 && value)
        PyException_SetCause(v2, value);  // steals the reference to value
    else
        Py_XDECREF(value);
    PyErr_Restore(t2, v2, tb2);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return fail();
}

PyResult<std::string> to_string(PyObject* obj) {
    return utf8_text(obj);
}

// Looks at the type and not the instance, as os.fspath does, so an __fspath__ set on a single
// object does not count.
bool is_path_like(PyObject* obj) {
    if (PyUnicode_Check(obj) || PyBytes_Check(obj)) return false;
    return PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__fspath__") == 1;
}

PyResult<std::string> to_path(PyObject* obj) {
    if (PyUnicode_Check(obj)) return utf8_text(obj);
    if (!is_path_like(obj)) {
        const std::string what =
            obj == Py_None ? std::string("'None'") : cat("'", type_name_of(obj), "' object");
        return raise(PyExc_TypeError, cat(what, " is not an instance of 'str' or 'os.PathLike'"));
    }
    // PyOS_FSPath accepts only str or bytes from __fspath__, so a result that is not a str is
    // bytes from here on.
    const Ref path = BELVO_TRY(checked(PyOS_FSPath(obj)));
    if (PyUnicode_Check(path.get())) return utf8_text(path.get());
    char* data = nullptr;
    Py_ssize_t size = 0;
    BELVO_CHECK(checked_status(PyBytes_AsStringAndSize(path.get(), &data, &size)));
    const Ref text = BELVO_TRY(checked(PyUnicode_DecodeFSDefaultAndSize(data, size)));
    return utf8_text(text.get());
}

// PyNumber_Index refuses floats and strings with a TypeError; a negative or too large int then
// fails with an OverflowError.
PyResult<std::uint64_t> to_u64(PyObject* obj) {
    PyObject* index = PyNumber_Index(obj);
    if (!index) return fail();
    unsigned long long v = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    // The error marker equals 2^64-1, which is also a valid argument, so only a pending exception
    // tells the two apart. The signed and float conversions treat -1 the same way.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fail();
    return static_cast<std::uint64_t>(v);
}

PyResult<std::int64_t> to_i64(PyObject* obj) {
    PyObject* index = PyNumber_Index(obj);
    if (!index) return fail();
    long long v = PyLong_AsLongLong(index);
    Py_DECREF(index);
    if (v == -1 && PyErr_Occurred()) return fail();
    return static_cast<std::int64_t>(v);
}

PyResult<double> to_f64(PyObject* obj) {
    double v = PyFloat_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred()) return fail();
    return v;
}

PyResult<bool> to_bool(PyObject* obj) {
    if (obj == Py_True) return true;
    if (obj == Py_False) return false;
    return raise_downcast(obj, "bool");
}

PyResult<std::vector<Ref>> to_sequence(PyObject* obj) {
    // A str passes the sequence check, so without this line "abc" would be taken as three
    // one-letter items.
    if (PyUnicode_Check(obj)) return raise(PyExc_TypeError, "a str cannot be taken as a list");
    if (!PySequence_Check(obj)) return raise_downcast(obj, "Sequence");
    Py_ssize_t n = PySequence_Size(obj);
    if (n < 0) return fail();
    std::vector<Ref> items;
    items.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i)
        items.push_back(BELVO_TRY(checked(PySequence_GetItem(obj, i))));
    return items;
}

PyResult<Ref> make_str(std::string_view s) {
    return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
PyResult<Ref> make_int(std::int64_t v) {
    return checked(PyLong_FromLongLong(v));
}
PyResult<Ref> make_uint(std::uint64_t v) {
    return checked(PyLong_FromUnsignedLongLong(v));
}
PyResult<Ref> make_float(double v) {
    return checked(PyFloat_FromDouble(v));
}

PyResult<Ref> make_list(std::vector<Ref> items) {
    Ref list = BELVO_TRY(checked(PyList_New(static_cast<Py_ssize_t>(items.size()))));
    // PyList_SetItem takes over the reference, so release() gives it up without a decref. If
    // creating the list failed, `items` would still own the objects and drop them. make_tuple
    // works the same way.
    for (std::size_t i = 0; i < items.size(); ++i)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
    return list;
}

PyResult<Ref> make_tuple(std::vector<Ref> items) {
    Ref tuple = BELVO_TRY(checked(PyTuple_New(static_cast<Py_ssize_t>(items.size()))));
    for (std::size_t i = 0; i < items.size(); ++i)
        PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), items[i].release());
    return tuple;
}

}  // namespace belvo::py
