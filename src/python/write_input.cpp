// Dictionary lookups and scalar conversions of the writer's Python input.
#include "python/write_input.hpp"

#include <limits>

#include "python/errors.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"

namespace belvo::py {

PyResult<Ref> dict_item(PyObject* dict, const char* key) {
    const Ref name = BELVO_TRY(checked(PyUnicode_FromString(key)));
    // The lookup that reports an error raised by a stored key's __eq__ rather than taking
    // the key as absent. Taken at once: nothing runs between it and the new reference.
    Ref value = Ref::borrow(PyDict_GetItemWithError(dict, name.get()));
    if (!value && PyErr_Occurred()) return fail();
    return value;
}

PyResult<Alias> first_present(PyObject* dict, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        Ref value = BELVO_TRY(dict_item(dict, key));
        if (value) return Alias{std::move(value), key};
    }
    return Alias{};
}

std::unexpected<PyFailure> raise_write_error(write::WriteError error) {
    return error_to_pyerr(ModuleError::write(std::move(error)));
}

std::unexpected<PyFailure> value_error(std::string_view message) {
    return raise(PyExc_ValueError, message);
}

std::unexpected<PyFailure> with_note(std::string_view note) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return fail();
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value) {
        Ref text = Ref::steal(
            PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size())));
        Ref added =
            text ? Ref::steal(PyObject_CallMethod(value, "add_note", "O", text.get())) : Ref();
        // A note that cannot be added leaves the exception as it was raised.
        if (!added) PyErr_Clear();
    }
    PyErr_Restore(type, value, traceback);
    return fail();
}

PyResult<std::uint32_t> to_u32(PyObject* obj) {
    const std::uint64_t v = BELVO_TRY(to_u64(obj));
    if (v > std::numeric_limits<std::uint32_t>::max())
        return raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return static_cast<std::uint32_t>(v);
}

PyResult<std::int32_t> to_i32(PyObject* obj) {
    const std::int64_t v = BELVO_TRY(to_i64(obj));
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return static_cast<std::int32_t>(v);
}

PyResult<std::string> type_name(PyObject* obj) {
    Ref name = BELVO_TRY(checked(PyType_GetName(Py_TYPE(obj))));
    return utf8_text(name.get());
}

PyResult<std::optional<std::string>> text_of(PyObject* dict,
                                             std::initializer_list<const char*> keys) {
    return aliased<std::string>(dict, keys, utf8_text);
}

PyResult<std::optional<bool>> bool_of(PyObject* dict, std::initializer_list<const char*> keys) {
    return aliased<bool>(dict, keys, to_bool);
}

PyResult<std::vector<Ref>> list_items(PyObject* list) {
    std::vector<Ref> out;
    for (Py_ssize_t i = 0;; ++i) {
        Ref item = list_item(list, i);
        if (!item) break;
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace belvo::py
