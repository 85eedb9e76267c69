// Dictionary lookups and scalar conversions of the writer's Python input.
#include "python/write_input.hpp"

#include <algorithm>
#include <limits>

#include "base/strcat.hpp"
#include "python/errors.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"

namespace belvo::py {

// The key string is built anew for each lookup. A key whose value is None gives a non-empty Ref
// holding None, so callers can tell it from a missing key.
PyResult<Ref> dict_item(PyObject* dict, const char* key) {
    const Ref name = BELVO_TRY(checked(PyUnicode_FromString(key)));
    // The lookup that reports an error raised by a stored key's __eq__ rather than taking
    // the key as absent. Taken at once: nothing runs between it and the new reference.
    Ref value = Ref::borrow(PyDict_GetItemWithError(dict, name.get()));
    // A null result means either a missing key or a failed lookup; only the error indicator tells
    // them apart.
    if (!value && PyErr_Occurred()) return fail();
    return value;
}

// Stops at the first key found, unlike aliased, which converts the later ones as well. The
// returned `key` is the caller's own pointer, not a copy.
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
    // The fetch clears the error indicator, which must be clear while the calls below run Python
    // code. From here on this function owns the three references.
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return fail();
    // A fetched exception may still be a bare type and argument; normalizing makes it the instance
    // that add_note is called on.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value) {
        Ref text = Ref::steal(
            PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size())));
        Ref added =
            text ? Ref::steal(PyObject_CallMethod(value, "add_note", "O", text.get())) : Ref();
        // A note that cannot be added leaves the exception as it was raised.
        if (!added) PyErr_Clear();
    }
    // PyErr_Restore takes over all three references, so they are not released here.
    PyErr_Restore(type, value, traceback);
    return fail();
}

PyResult<std::uint32_t> to_u32(PyObject* obj) {
    const std::uint64_t v = BELVO_TRY(to_u64(obj));
    // 4294967295 is accepted and 4294967296 refused; a bare cast would turn the latter into 0.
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

// The vector owns its items, so they stay valid even if the list is cleared afterwards.
PyResult<std::vector<Ref>> list_items(PyObject* list) {
    std::vector<Ref> out;
    for (Py_ssize_t i = 0;; ++i) {
        Ref item = list_item(list, i);
        if (!item) break;
        out.push_back(std::move(item));
    }
    return out;
}

namespace {

// The interpreter lock is held while input is read, and a call reads on its own thread.
thread_local KeyWarnings* t_key_warnings = nullptr;
// Empty while no SheetKeyPlace lives. It is a view, so the name given to SheetKeyPlace must
// outlive that object.
thread_local std::string_view t_key_sheet;

// The comparison is exact, so "Zoom" does not match a known "zoom".
bool is_known(std::string_view key, std::initializer_list<KnownKeys> known) {
    return std::ranges::any_of(
        known, [&](KnownKeys table) { return std::ranges::find(table, key) != table.end(); });
}

}  // namespace

// Scopes nest: each remembers the one before it and restores it at its end, so they must end in
// reverse order and on the thread they began on. An inner scope has its own record and can repeat
// a warning of the outer one.
KeyWarnings::KeyWarnings() : outer_(t_key_warnings) {
    t_key_warnings = this;
}
KeyWarnings::~KeyWarnings() {
    t_key_warnings = outer_;
}

SheetKeyPlace::SheetKeyPlace(std::string_view name) : outer_(t_key_sheet) {
    t_key_sheet = name;
}
SheetKeyPlace::~SheetKeyPlace() {
    t_key_sheet = outer_;
}

PyResult<void> warn_unknown_keys(PyObject* dict, std::initializer_list<KnownKeys> known,
                                 std::string_view role) {
    const Ref held = Ref::borrow(dict);
    // Keys are gathered first: naming one that is not a str runs its __repr__, which may
    // change the dictionary.
    std::vector<Ref> unknown;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next hands out borrowed references and needs a dictionary that does not change, so
    // the loop only compares text and takes references.
    while (PyDict_Next(held.get(), &pos, &key, &value)) {
        if (PyUnicode_Check(key)) {
            Py_ssize_t size = 0;
            const char* text = PyUnicode_AsUTF8AndSize(key, &size);
            if (!text) return fail();
            if (is_known(std::string_view(text, static_cast<std::size_t>(size)), known)) continue;
        }
        // A key that is not a str counts as unknown without a lookup, and is held because the
        // later warnings can run code that removes it.
        unknown.push_back(Ref::borrow(key));
    }
    if (unknown.empty()) return {};
    std::string place;
    if (role.empty())
        place = cat("sheet '", t_key_sheet, "'");
    else if (!t_key_sheet.empty())
        place = cat(role, " of sheet '", t_key_sheet, "'");
    else
        place = std::string(role);
    for (const Ref& k : unknown) {
        const std::string name = PyUnicode_Check(k.get())
                                     ? cat("'", BELVO_TRY(utf8_text(k.get())), "'")
                                     : BELVO_TRY(rendered_text(k.get(), Render::Repr));
        // Without a KeyWarnings scope nothing is recorded and each call warns again. The null
        // character keeps name and place apart, so two different pairs do not run together into
        // one entry.
        if (t_key_warnings && !t_key_warnings->given_.insert(cat(name, '\0', place)).second)
            continue;
        const std::string message = cat("unknown key ", name, " in ", place, "; it was ignored");
        // When the warning filters turn UserWarning into an error, this call fails, the remaining
        // keys go unreported and the exception reaches the caller.
        BELVO_CHECK(checked_status(PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1)));
    }
    return {};
}

}  // namespace belvo::py
