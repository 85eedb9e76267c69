// The binding entry: every function, method, getter and slot the interpreter calls runs
// its body through `guarded`, which turns the body's outcome into the slot's convention.
// A C++ exception (an internal failure, std::bad_alloc, anything) becomes the
// internal-failure exception; nothing unwinds into the interpreter. Entries run with the
// interpreter lock held, and note so for the lock check (gil.hpp).
#pragma once

#include <array>
#include <exception>

#include "python/runtime/args.hpp"
#include "python/runtime/failure.hpp"
#include "python/runtime/gil.hpp"

namespace belvo::py {

namespace detail {
inline void ensure_error_set() noexcept {
    if (!PyErr_Occurred()) set_internal_failure("native body failed without setting an exception");
}
}  // namespace detail

template <class F>
PyObject* guarded(F&& body) noexcept {
    const LockNote held(true);
    try {
        PyResult<Ref> r = body();
        if (r) return r->release();
        detail::ensure_error_set();
    } catch (const std::bad_alloc&) {
        set_internal_failure("out of memory (std::bad_alloc)");
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
    } catch (...) {
        set_internal_failure(nullptr);
    }
    return nullptr;
}

// For slots returning int (0 on success, -1 with an exception set).
template <class F>
int guarded_status(F&& body) noexcept {
    const LockNote held(true);
    try {
        PyResult<void> r = body();
        if (r) return 0;
        detail::ensure_error_set();
    } catch (const std::bad_alloc&) {
        set_internal_failure("out of memory (std::bad_alloc)");
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
    } catch (...) {
        set_internal_failure(nullptr);
    }
    return -1;
}

inline constexpr std::size_t kMaxParams = 16;
using ArgSlots = std::array<PyObject*, kMaxParams>;

using FunctionBody = PyResult<Ref> (*)(PyObject* module, Args args);
using NoArgsFunctionBody = PyResult<Ref> (*)(PyObject* module);

template <const Signature& Sig, FunctionBody Body>
PyObject* function_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    static_assert(Sig.params.size() <= kMaxParams);
    return guarded([&]() -> PyResult<Ref> {
        ArgSlots slots{};
        std::span<PyObject*> out(slots.data(), Sig.params.size());
        BELVO_CHECK(extract_fastcall(Sig, args, nargs, kwnames, out));
        return Body(module, Args(out));
    });
}

template <NoArgsFunctionBody Body>
PyObject* noargs_function_entry(PyObject* module, PyObject*) {
    return guarded([&]() -> PyResult<Ref> { return Body(module); });
}

// A module function definition; `doc` starts with the text signature line and "--".
template <const Signature& Sig, FunctionBody Body>
constexpr PyMethodDef function_def(const char* name, const char* doc) {
    return {name,
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&function_entry<Sig, Body>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

template <NoArgsFunctionBody Body>
constexpr PyMethodDef noargs_function_def(const char* name, const char* doc) {
    return {name, &noargs_function_entry<Body>, METH_NOARGS, doc};
}

// ---- bodies whose work runs without the interpreter lock ---------------------------
//
// A binding whose work takes time names three stages instead of one body, and the entry
// releases the lock between them: `Read` takes the arguments into C++ values with the lock
// held, `Work` runs on them with the lock released (it must create, drop or touch no Python
// object), and `Build` makes the Python result once the lock is back.
//   Read:  PyResult<In>(PyObject* module, Args)
//   Work:  Out(In&)
//   Build: PyResult<Ref>(In&, Out)

template <auto Read, auto Work, auto Build>
PyResult<Ref> released_function_body(PyObject* module, Args args) {
    auto input = BELVO_TRY(Read(module, args));
    auto output = allow_threads([&] { return Work(input); });
    return Build(input, std::move(output));
}

template <const Signature& Sig, auto Read, auto Work, auto Build>
constexpr PyMethodDef released_function_def(const char* name, const char* doc) {
    return function_def<Sig, &released_function_body<Read, Work, Build>>(name, doc);
}

// A function of no arguments has no `Read`: `Work` takes nothing, `Build` its result alone.
template <auto Work, auto Build>
PyResult<Ref> released_noargs_function_body(PyObject*) {
    return Build(allow_threads(Work));
}

template <auto Work, auto Build>
constexpr PyMethodDef released_noargs_function_def(const char* name, const char* doc) {
    return noargs_function_def<&released_noargs_function_body<Work, Build>>(name, doc);
}

}  // namespace belvo::py
