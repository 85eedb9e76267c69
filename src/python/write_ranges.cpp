// The sheet keys auto_filter, merged_cells (alias merges) and hyperlinks read from Python objects.
#include "python/write_ranges.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "base/strcat.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "write/model/sheet_rules.hpp"

namespace belvo::py {

namespace {

PyResult<CellRange> range_of(std::string_view key, PyObject* value) {
    const std::string text = BELVO_TRY(utf8_text(value));
    return accepted(write::parse_range_input(key, text));
}

// A sequence of texts; a text itself is refused, as it would read as its characters.
PyResult<std::vector<std::string>> texts_of(PyObject* value) {
    if (PyUnicode_Check(value)) return raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    std::vector<std::string> out;
    for (const Ref& item : BELVO_TRY(to_sequence(value)))
        out.push_back(BELVO_TRY(utf8_text(item.get())));
    return out;
}

PyResult<std::optional<bool>> optional_bool(PyObject* dict,
                                            std::initializer_list<const char*> keys) {
    const Alias alias = BELVO_TRY(first_present(dict, keys));
    if (!alias.value || alias.value.get() == Py_None) return std::optional<bool>();
    return std::optional<bool>(BELVO_TRY(to_bool(alias.value.get())));
}

PyResult<package::FilterColumn> parse_filter_column(PyObject* item) {
    if (!is_dict(item)) return value_error("each auto_filter column must be a dict");
    static constexpr std::string_view kKeys[] = {"col_id",       "colId",       "hidden_button",
                                                 "hiddenButton", "show_button", "showButton",
                                                 "values",       "blank"};
    BELVO_CHECK(warn_unknown_keys(item, {kKeys}, "an auto_filter column"));
    package::FilterColumn column;
    const Alias id = BELVO_TRY(first_present(item, {"col_id", "colId"}));
    if (!id.value) return value_error("auto_filter column needs 'col_id'");
    column.col_id = BELVO_TRY(to_u32(id.value.get()));
    column.hidden_button =
        BELVO_TRY(optional_bool(item, {"hidden_button", "hiddenButton"})).value_or(false);
    column.show_button =
        BELVO_TRY(optional_bool(item, {"show_button", "showButton"})).value_or(true);
    if (const Ref values = BELVO_TRY(dict_item(item, "values")); values && values.get() != Py_None)
        column.values = BELVO_TRY(texts_of(values.get()));
    column.blank = BELVO_TRY(optional_bool(item, {"blank"}));
    return column;
}

PyResult<package::AutoFilter> parse_auto_filter(PyObject* value) {
    package::AutoFilter filter;
    if (PyUnicode_Check(value)) {
        filter.ref = BELVO_TRY(range_of("auto_filter ref", value));
        return filter;
    }
    if (!is_dict(value)) return value_error("auto_filter must be a ref string or a dict");
    static constexpr std::string_view kKeys[] = {"ref", "columns"};
    BELVO_CHECK(warn_unknown_keys(value, {kKeys}, "auto_filter"));
    const Ref ref = BELVO_TRY(dict_item(value, "ref"));
    if (!ref) return value_error("auto_filter dict needs a 'ref'");
    const std::string ref_text = BELVO_TRY(utf8_text(ref.get()));
    const Ref columns = BELVO_TRY(dict_item(value, "columns"));
    if (columns && columns.get() != Py_None) {
        if (!is_list(columns.get()))
            return value_error("auto_filter 'columns' must be a list of dicts");
        for (Py_ssize_t i = 0;; ++i) {
            const Ref item = list_item(columns.get(), i);
            if (!item) break;
            filter.columns.push_back(BELVO_TRY(parse_filter_column(item.get())));
        }
    }
    filter.ref = BELVO_TRY(accepted(write::parse_range_input("auto_filter ref", ref_text)));
    BELVO_CHECK(accepted(write::check_auto_filter(filter)));
    return filter;
}

PyResult<std::vector<CellRange>> parse_merges(PyObject* value) {
    std::vector<CellRange> merges;
    for (const std::string& text : BELVO_TRY(texts_of(value)))
        merges.push_back(BELVO_TRY(accepted(write::parse_range_input("merge range", text))));
    BELVO_CHECK(accepted(write::check_merges(merges)));
    return merges;
}

PyResult<std::optional<std::string>> optional_text(PyObject* dict, const char* key) {
    const Ref v = BELVO_TRY(dict_item(dict, key));
    if (!v) return std::optional<std::string>();
    return std::optional<std::string>(BELVO_TRY(utf8_text(v.get())));
}

PyResult<package::SheetHyperlinks> parse_hyperlink_list(PyObject* value) {
    if (!is_list(value)) return value_error("hyperlinks must be a list of dicts");
    package::SheetHyperlinks out;
    std::unordered_map<std::string, std::uint32_t> target_index;
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        if (!is_dict(item.get())) return value_error("each hyperlink must be a dict");
        static constexpr std::string_view kKeys[] = {"ref", "ref_", "target", "location",
                                                     "display"};
        BELVO_CHECK(warn_unknown_keys(item.get(), {kKeys}, "a hyperlink"));
        const Alias ref = BELVO_TRY(first_present(item.get(), {"ref", "ref_"}));
        if (!ref.value) return value_error("hyperlink requires ref");
        package::HyperlinkEntry link;
        link.ref = BELVO_TRY(range_of("hyperlink ref", ref.value.get()));
        const std::optional<std::string> target = BELVO_TRY(optional_text(item.get(), "target"));
        link.location = BELVO_TRY(optional_text(item.get(), "location"));
        link.display = BELVO_TRY(optional_text(item.get(), "display"));
        // A link going nowhere is no link.
        if (!target && !link.location) continue;
        if (target) {
            const auto [at, added] = target_index.try_emplace(
                *target, static_cast<std::uint32_t>(out.targets.size()));
            if (added) out.targets.push_back(*target);
            link.target = at->second;
        }
        out.links.push_back(std::move(link));
    }
    return out;
}

}  // namespace

PyResult<void> parse_range_keys(write::SheetSpec& sheet, PyObject* dict) {
    if (const Ref v = BELVO_TRY(dict_item(dict, "auto_filter")); v && v.get() != Py_None)
        sheet.auto_filter = BELVO_TRY(parse_auto_filter(v.get()));
    const Alias merges = BELVO_TRY(first_present(dict, {"merged_cells", "merges"}));
    if (merges.value && merges.value.get() != Py_None)
        sheet.merges = BELVO_TRY(parse_merges(merges.value.get()));
    if (const Ref v = BELVO_TRY(dict_item(dict, "hyperlinks")); v && v.get() != Py_None)
        sheet.hyperlinks = BELVO_TRY(parse_hyperlink_list(v.get()));
    return {};
}

}  // namespace belvo::py
