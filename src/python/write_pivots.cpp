// The sheet key pivots read from Python objects and checked against the sheet's cells.
#include "python/write_pivots.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "base/strcat.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "write/model/pivot_rules.hpp"
#include "write/model/satellite_rules.hpp"

namespace belvo::py {

namespace {

constexpr std::string_view kFieldMessage =
    "pivot field must be a header name (str) or a 0-based column index (int)";

PyResult<write::PivotFieldRef> parse_pivot_field(PyObject* obj) {
    if (PyUnicode_Check(obj))
        return write::PivotFieldRef(write::PivotFieldName{BELVO_TRY(utf8_text(obj))});
    if (PyLong_Check(obj)) {
        // Read without raising for a value out of range, which gets the message below.
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (v == -1 && overflow == 0 && PyErr_Occurred()) return fail();
        if (overflow == 0 && v >= 0 && v <= std::numeric_limits<std::uint32_t>::max())
            return write::PivotFieldRef(write::PivotFieldIndex{static_cast<std::uint32_t>(v)});
    }
    return value_error(kFieldMessage);
}

PyResult<std::vector<write::PivotFieldRef>> parse_pivot_field_list(PyObject* value) {
    if (!is_list(value)) return value_error("rows/cols must be a list of fields");
    std::vector<write::PivotFieldRef> refs;
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        refs.push_back(BELVO_TRY(parse_pivot_field(item.get())));
    }
    return refs;
}

PyResult<std::vector<write::PivotDataFieldSpec>> parse_data_fields(PyObject* value) {
    if (!is_list(value)) return value_error("data must be a list of {field, agg} dicts");
    std::vector<write::PivotDataFieldSpec> fields;
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        if (!is_dict(item.get())) return value_error("each pivot data field must be a dict");
        static constexpr std::string_view kKeys[] = {"field", "agg", "subtotal", "aggregation"};
        BELVO_CHECK(warn_unknown_keys(item.get(), {kKeys}, "a pivot data field"));
        const Ref field = BELVO_TRY(dict_item(item.get(), "field"));
        if (!field) return value_error("pivot data field requires 'field'");
        write::PivotDataFieldSpec spec{BELVO_TRY(parse_pivot_field(field.get()))};
        const Alias agg = BELVO_TRY(first_present(item.get(), {"agg", "subtotal", "aggregation"}));
        const std::string text = agg.value ? BELVO_TRY(utf8_text(agg.value.get())) : "sum";
        const auto parsed = write::parse_pivot_aggregation(text);
        if (!parsed)
            return value_error(cat("unknown pivot aggregation ", write::quoted_text(text),
                                   "; expected sum|count|countNums|average|max|min|product|"
                                   "stdDev|stdDevp|var|varp"));
        spec.aggregation = *parsed;
        fields.push_back(std::move(spec));
    }
    return fields;
}

PyResult<write::PivotSpec> parse_pivot(PyObject* dict) {
    if (!is_dict(dict)) return value_error("each pivot must be a dict");
    static constexpr std::string_view kKeys[] = {
        "name", "source_range", "source", "range", "rows", "cols", "data", "target_cell", "target"};
    BELVO_CHECK(warn_unknown_keys(dict, {kKeys}, "a pivot table"));
    write::PivotSpec pivot;
    if (const Ref name = BELVO_TRY(dict_item(dict, "name")))
        pivot.name = BELVO_TRY(utf8_text(name.get()));
    const Alias source = BELVO_TRY(first_present(dict, {"source_range", "source", "range"}));
    if (!source.value) return value_error("pivot requires source_range");
    pivot.source_range = BELVO_TRY(utf8_text(source.value.get()));
    if (const Ref rows = BELVO_TRY(dict_item(dict, "rows")))
        pivot.rows = BELVO_TRY(parse_pivot_field_list(rows.get()));
    if (const Ref cols = BELVO_TRY(dict_item(dict, "cols")))
        pivot.cols = BELVO_TRY(parse_pivot_field_list(cols.get()));
    if (const Ref data = BELVO_TRY(dict_item(dict, "data")))
        pivot.data = BELVO_TRY(parse_data_fields(data.get()));
    const Alias target = BELVO_TRY(first_present(dict, {"target_cell", "target"}));
    if (!target.value) return value_error("pivot requires target_cell");
    pivot.target_cell = BELVO_TRY(utf8_text(target.value.get()));
    return pivot;
}

}  // namespace

PyResult<void> parse_sheet_pivots(write::SheetSpec& sheet, PyObject* dict) {
    const Ref value = BELVO_TRY(dict_item(dict, "pivots"));
    if (!value || value.get() == Py_None) return {};
    if (!is_list(value.get())) return value_error("pivots must be a list of dicts");
    std::vector<write::PivotSpec> pivots;
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value.get(), i);
        if (!item) break;
        write::PivotSpec pivot = BELVO_TRY(parse_pivot(item.get()));
        if (auto checked = write::validate_pivot_spec(pivot, sheet); !checked) {
            write::WriteError error = std::move(checked.error());
            error.message = cat("pivots[", i, "]: ", error.message);
            return raise_write_error(std::move(error));
        }
        pivots.push_back(std::move(pivot));
    }
    sheet.pivots = std::move(pivots);
    return {};
}

}  // namespace belvo::py
