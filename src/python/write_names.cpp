// The writer options named_styles, defined_names and props read from Python objects.
#include "python/write_names.hpp"

#include <optional>
#include <string>

#include "base/strcat.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "python/write_styles.hpp"

namespace belvo::py {

namespace {

PyResult<std::optional<std::string>> optional_text(PyObject* dict, const char* key) {
    const Ref v = BELVO_TRY(dict_item(dict, key));
    if (!v) return std::optional<std::string>();
    return std::optional<std::string>(BELVO_TRY(to_string(v.get())));
}

PyResult<std::vector<Ref>> items_of(PyObject* list) {
    std::vector<Ref> out;
    for (Py_ssize_t i = 0;; ++i) {
        Ref item = list_item(list, i);
        if (!item) break;
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

PyResult<std::vector<write::NamedStyleSpec>> parse_named_styles(PyObject* value) {
    if (!is_list(value)) return value_error("named_styles must be a list of dicts");
    std::vector<write::NamedStyleSpec> out;
    for (const Ref& item : BELVO_TRY(items_of(value))) {
        PyObject* d = item.get();
        if (!is_dict(d)) return value_error("named style must be a dict");
        const Ref name = BELVO_TRY(dict_item(d, "name"));
        if (!name) return value_error("named style needs name");
        write::NamedStyleSpec named;
        named.name = BELVO_TRY(to_string(name.get()));
        static constexpr std::string_view kKeys[] = {"name", "builtinId", "builtin_id"};
        named.style = BELVO_TRY(parse_style_dict(d, kKeys, "a named style"));
        std::optional<std::int32_t> id;
        for (const char* key : {"builtinId", "builtin_id"}) {
            const Ref v = BELVO_TRY(dict_item(d, key));
            if (!v) continue;
            const std::int32_t converted = BELVO_TRY(to_i32(v.get()));
            if (!id) id = converted;
        }
        if (id) {
            if (*id < 0)
                return value_error(cat("invalid named style builtinId ", *id, " for '",
                                       named.name, "': expected 0 to 53"));
            named.builtin_id = static_cast<std::uint32_t>(*id);
        }
        out.push_back(std::move(named));
    }
    return out;
}

PyResult<std::vector<package::WorkbookDefinedName>> parse_defined_names(PyObject* value) {
    if (!is_list(value)) return value_error("defined_names must be a list");
    std::vector<package::WorkbookDefinedName> out;
    for (const Ref& item : BELVO_TRY(items_of(value))) {
        PyObject* d = item.get();
        if (!is_dict(d)) return value_error("defined name must be a dict");
        static constexpr std::string_view kKeys[] = {"name", "value", "attr_text", "local_sheet_id",
                                                     "hidden"};
        BELVO_CHECK(warn_unknown_keys(d, {kKeys}, "a defined name"));
        const Ref name = BELVO_TRY(dict_item(d, "name"));
        if (!name) return value_error("defined name requires name");
        package::WorkbookDefinedName entry;
        entry.name = BELVO_TRY(to_string(name.get()));
        const Alias text = BELVO_TRY(first_present(d, {"value", "attr_text"}));
        if (!text.value) return value_error("defined name requires value");
        entry.value = BELVO_TRY(to_string(text.value.get()));
        if (const Ref scope = BELVO_TRY(dict_item(d, "local_sheet_id")))
            entry.scope = BELVO_TRY(to_u32(scope.get()));
        if (const Ref hidden = BELVO_TRY(dict_item(d, "hidden")))
            entry.hidden = BELVO_TRY(to_bool(hidden.get()));
        out.push_back(std::move(entry));
    }
    return out;
}

PyResult<package::DocumentProperties> parse_doc_props(PyObject* value) {
    if (!is_dict(value)) return value_error("props must be a dict");
    static constexpr std::string_view kKeys[] = {
        "title", "creator", "description", "subject", "last_modified_by", "company", "custom"};
    BELVO_CHECK(warn_unknown_keys(value, {kKeys}, "props"));
    package::DocumentProperties props;
    props.core.title = BELVO_TRY(optional_text(value, "title"));
    props.core.creator = BELVO_TRY(optional_text(value, "creator"));
    props.core.description = BELVO_TRY(optional_text(value, "description"));
    props.core.subject = BELVO_TRY(optional_text(value, "subject"));
    props.core.last_modified_by = BELVO_TRY(optional_text(value, "last_modified_by"));
    props.app.company = BELVO_TRY(optional_text(value, "company"));
    const Ref custom = BELVO_TRY(dict_item(value, "custom"));
    if (!custom) return props;
    if (is_dict(custom.get())) {
        // A snapshot: reading it runs no Python code, but the items are held all the same.
        const Ref items = BELVO_TRY(checked(PyDict_Items(custom.get())));
        for (const Ref& pair : BELVO_TRY(items_of(items.get()))) {
            props.custom.push_back({BELVO_TRY(to_string(PyTuple_GetItem(pair.get(), 0))),
                                    BELVO_TRY(to_string(PyTuple_GetItem(pair.get(), 1)))});
        }
    } else if (is_list(custom.get())) {
        for (const Ref& item : BELVO_TRY(items_of(custom.get()))) {
            if (!is_dict(item.get()))
                return value_error("custom prop must be dict with name/value");
            static constexpr std::string_view kCustomKeys[] = {"name", "value"};
            BELVO_CHECK(warn_unknown_keys(item.get(), {kCustomKeys}, "a custom property"));
            const Ref name = BELVO_TRY(dict_item(item.get(), "name"));
            if (!name) return value_error("custom prop name");
            const Ref v = BELVO_TRY(dict_item(item.get(), "value"));
            if (!v) return value_error("custom prop value");
            props.custom.push_back(
                {BELVO_TRY(to_string(name.get())), BELVO_TRY(to_string(v.get()))});
        }
    }
    return props;
}

}  // namespace belvo::py
