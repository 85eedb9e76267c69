// Python text to UTF-8: the one place that reads the characters of a str object, so that
// every caller refuses a non-str and a str holding lone surrogates the same way; and the
// downcast TypeError, whose text names the type, which these readers raise themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "python/runtime/result.hpp"

namespace belvo::py {

// A str (or subclass) as UTF-8, borrowed from `obj` (valid while `obj` lives). Anything
// else fails with the TypeError "'int' object is not an instance of 'str'"; a str that has
// no UTF-8 form (lone surrogates) with the interpreter's UnicodeEncodeError.
PyResult<std::string_view> utf8_view(PyObject* obj);
PyResult<std::string> utf8_text(PyObject* obj);

enum class Render : std::uint8_t { Str, Repr };

// str(obj) or repr(obj) as UTF-8; fails with whatever the rendering or encoding raised.
PyResult<std::string> rendered_text(PyObject* obj, Render how);

// The same, or `fallback` with the exception cleared. For messages about an object,
// where a failing str() must not replace the error being reported.
std::string rendered_text_or(PyObject* obj, Render how, std::string_view fallback);

// The type name of an object as messages print it ("int", "NoneType").
std::string type_name_of(PyObject* obj);

// TypeError "'int' object is not an instance of 'str'" ("'None' is not an instance of …").
std::string downcast_message(PyObject* obj, std::string_view required);
std::unexpected<PyFailure> raise_downcast(PyObject* obj, std::string_view required);

}  // namespace belvo::py
