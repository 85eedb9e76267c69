// Building the dictionaries and lists the record getters return: keys go in in the order
// given, and an absent optional field becomes None.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/runtime/args.hpp"
#include "python/runtime/python.hpp"
#include "python/runtime/ref.hpp"
#include "python/runtime/result.hpp"

namespace belvo::pyrec {

using py::PyResult;
using py::Ref;

inline PyResult<Ref> optional_str(const std::optional<std::string>& text) {
    if (!text) return py::none();
    return py::make_str(*text);
}

template <class T>
PyResult<Ref> optional_uint(const std::optional<T>& value) {
    if (!value) return py::none();
    return py::make_uint(*value);
}

template <class T>
PyResult<Ref> optional_int(const std::optional<T>& value) {
    if (!value) return py::none();
    return py::make_int(*value);
}

inline PyResult<Ref> optional_float(const std::optional<double>& value) {
    if (!value) return py::none();
    return py::make_float(*value);
}

inline PyResult<Ref> optional_bool(const std::optional<bool>& value) {
    if (!value) return py::none();
    return py::boolean(*value);
}

// A list of `convert(item)` for every item, in order.
template <class Range, class Convert>
PyResult<Ref> list_of(const Range& items, Convert convert) {
    std::vector<Ref> out;
    for (const auto& item : items)
        out.push_back(BELVO_TRY(convert(item)));
    return py::make_list(std::move(out));
}

// A list of str, one for every text (std::string or std::string_view), in order.
template <class Range>
PyResult<Ref> str_list(const Range& texts) {
    return list_of(texts, [](std::string_view text) { return py::make_str(text); });
}

// A dict built key by key in the order given.
class DictBuilder {
  public:
    static PyResult<DictBuilder> make() {
        return DictBuilder(BELVO_TRY(py::checked(PyDict_New())));
    }
    PyResult<void> set(const char* key, PyResult<Ref> value) {
        Ref v = BELVO_TRY(std::move(value));
        return py::checked_status(PyDict_SetItemString(dict_.get(), key, v.get()));
    }
    Ref finish() { return std::move(dict_); }

  private:
    explicit DictBuilder(Ref dict) : dict_(std::move(dict)) {}
    Ref dict_;
};

}  // namespace belvo::pyrec
