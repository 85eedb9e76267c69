// The keyword arguments of `load_sheet` and `load_table` read from Python objects, in a
// fixed order with fixed messages, and the Python callables of `skip_rows` and
// `use_columns` wrapped so that the load can call them from any thread.
#pragma once

#include <optional>
#include <string>

#include "python/runtime/args.hpp"
#include "python/runtime/held.hpp"
#include "python/runtime/result.hpp"
#include "frame/idx_or_name.hpp"
#include "frame/load_options.hpp"

namespace belvo {

struct ParsedLoad {
    LoadOptions options;
    bool eager = false;
    py::Ref use_columns;  // the object as given, parsed after `idx_or_name`
    py::HeldObjects held;  // the callables inside `options`, for the instance that keeps them
};

// The eleven keywords, in signature order (null for an absent one).
py::PyResult<ParsedLoad> parse_load_options(std::span<PyObject* const> keywords);

// After `idx_or_name`: the `use_columns` object turned into the options' selection.
py::PyResult<void> apply_selected_columns(ParsedLoad& parsed);

// An int that fits 64 unsigned bits, or a str; anything else is an invalid-parameters error.
py::PyResult<IdxOrName> idx_or_name_from_python(PyObject* obj);

// "ValueError: boom": the pending exception as the reader path quotes it in its own
// messages. Clears the exception.
std::string take_exception_text();

// repr(obj), or a placeholder when repr itself raises (reported as unraisable).
std::string safe_repr(PyObject* obj);

// True or False, or a NumPy boolean: its truth; none for anything else. Told apart by type,
// so only a lookup that raises fails.
py::PyResult<std::optional<bool>> bool_value(PyObject* obj);

// As bool_value, with anything else the downcast TypeError.
py::PyResult<bool> flag_from_python(PyObject* obj);

}  // namespace belvo
