// The reading conventions shared by every reader of the writer's Python input: dictionary
// lookups that tell a missing key from a None value, the scalar conversions with the
// interpreter's own errors, and the ValueError every fixed message of these readers uses.
//
// Converting one value can run user code (__index__, __float__, __str__) that changes or
// drops the list or dictionary being read, so every lookup here hands out a strong
// reference, and list items are read by index with the length checked at each read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "python/runtime/result.hpp"
#include "write/model/input_rules.hpp"

namespace belvo::py {

// The value under `key`, or an empty Ref when the key is missing. A plain dictionary
// lookup, so a subclass's item access is not consulted.
PyResult<Ref> dict_item(PyObject* dict, const char* key);

// The first of `keys` that is present (with its value), or an empty value.
struct Alias {
    Ref value;
    const char* key = nullptr;
};
PyResult<Alias> first_present(PyObject* dict, std::initializer_list<const char*> keys);

// Item `i` of a list, or an empty Ref once the list has become shorter than that. Inline:
// it is called once per cell.
inline Ref list_item(PyObject* list, Py_ssize_t i) {
    if (i < 0 || i >= PyList_Size(list)) return {};
    return Ref::borrow(PyList_GetItem(list, i));
}

inline bool is_list(PyObject* obj) {
    return PyList_Check(obj);
}
inline bool is_dict(PyObject* obj) {
    return PyDict_Check(obj);
}

std::unexpected<PyFailure> value_error(std::string_view message);

// Adds `note` to the pending exception (shown with its traceback) and keeps it pending.
std::unexpected<PyFailure> with_note(std::string_view note);

// 0 .. 4,294,967,295; a larger int fails with "out of range integral type conversion
// attempted", a negative one with the interpreter's OverflowError.
PyResult<std::uint32_t> to_u32(PyObject* obj);
PyResult<std::int32_t> to_i32(PyObject* obj);

// The type's __name__ as UTF-8.
PyResult<std::string> type_name(PyObject* obj);

// A failure of the writer raised as the exception its kind maps to (a refused value is a
// ValueError with its message).
std::unexpected<PyFailure> raise_write_error(write::WriteError error);

// A rule of the writer's model that refused its input, raised by its kind; what it accepted
// is handed on.
template <class T>
PyResult<T> accepted(write::WriteResult<T> checked) {
    if (!checked) return raise_write_error(std::move(checked.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*checked);
}

// The value under the first of `keys` present, converted. Every alias present is converted,
// so a bad value under a later alias still raises.
template <class T, class Convert>
PyResult<std::optional<T>> aliased(PyObject* dict, std::initializer_list<const char*> keys,
                                   Convert convert) {
    std::optional<T> winner;
    for (const char* key : keys) {
        const Ref v = BELVO_TRY(dict_item(dict, key));
        if (!v) continue;
        T converted = BELVO_TRY(convert(v.get()));
        if (!winner) winner = std::move(converted);
    }
    return winner;
}
PyResult<std::optional<std::string>> text_of(PyObject* dict,
                                             std::initializer_list<const char*> keys);
PyResult<std::optional<bool>> bool_of(PyObject* dict, std::initializer_list<const char*> keys);

// Every item of a list, each held, read up to the list's length at each step.
PyResult<std::vector<Ref>> list_items(PyObject* list);

// ---- keys the readers do not read ----
// Each reader of an input dictionary lists the keys it reads next to it; a key outside its
// lists raises a UserWarning "unknown key 'zoom' in sheet 'Report'; it was ignored" and the
// write goes on. Within one call (a KeyWarnings scope) a key is named once per place.
using KnownKeys = std::span<const std::string_view>;

class KeyWarnings {
  public:
    KeyWarnings();
    ~KeyWarnings();
    KeyWarnings(const KeyWarnings&) = delete;
    KeyWarnings& operator=(const KeyWarnings&) = delete;

  private:
    friend PyResult<void> warn_unknown_keys(PyObject*, std::initializer_list<KnownKeys>,
                                            std::string_view);
    KeyWarnings* outer_;
    std::set<std::string> given_;
};

// While it lives, the places of the dictionaries read are "<role> of sheet '<name>'".
class SheetKeyPlace {
  public:
    explicit SheetKeyPlace(std::string_view name);
    ~SheetKeyPlace();
    SheetKeyPlace(const SheetKeyPlace&) = delete;
    SheetKeyPlace& operator=(const SheetKeyPlace&) = delete;

  private:
    std::string_view outer_;
};

// Warns of every key of `dict` in none of `known`. `role` names the dictionary ("page_setup",
// "a font"); empty for the sheet dictionary itself.
PyResult<void> warn_unknown_keys(PyObject* dict, std::initializer_list<KnownKeys> known,
                                 std::string_view role);

}  // namespace belvo::py
