// A present key must hold a value of its type (None is refused like any other wrong type);
// an absent key takes its default. Every record is checked before it reaches the sheet.
#include "python/write_layout.hpp"

#include <optional>
#include <string>
#include <vector>

#include "base/strcat.hpp"
#include "package/scan/a1.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "write/model/sheet_rules.hpp"

namespace belvo::py {

namespace {

template <class T, class Convert>
PyResult<std::optional<T>> optional_of(PyObject* dict, const char* key, Convert convert) {
    const Ref v = BELVO_TRY(dict_item(dict, key));
    if (!v) return std::optional<T>();
    return std::optional<T>(BELVO_TRY(convert(v.get())));
}

PyResult<bool> flag_of(PyObject* dict, const char* key, bool absent) {
    return BELVO_TRY(optional_of<bool>(dict, key, to_bool)).value_or(absent);
}

PyResult<package::SheetProtection> parse_protection_arg(PyObject* value) {
    package::SheetProtection p;
    if (PyBool_Check(value)) {
        p.sheet = value == Py_True;
        return p;
    }
    if (!is_dict(value)) return value_error("protection must be bool or dict");
    static constexpr std::string_view kKeys[] = {"sheet", "password", "already_hashed"};
    BELVO_CHECK(warn_unknown_keys(value, {kKeys}, "protection"));
    p.sheet = BELVO_TRY(flag_of(value, "sheet", true));
    const std::optional<std::string> password =
        BELVO_TRY(optional_of<std::string>(value, "password", utf8_text));
    const bool already_hashed = BELVO_TRY(flag_of(value, "already_hashed", false));
    if (password) {
        if (already_hashed) {
            p.password = BELVO_TRY(accepted(write::check_password_hash(*password)));
        } else {
            p.password = write::legacy_password_hash(*password);
        }
    }
    return p;
}

PyResult<package::PrintOptions> parse_print_options_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("print_options must be a dict");
    static constexpr std::string_view kKeys[] = {"horizontal_centered", "vertical_centered",
                                                 "headings", "grid_lines"};
    BELVO_CHECK(warn_unknown_keys(d, {kKeys}, "print_options"));
    // A false flag is the format's default and is not written, so it is held as none.
    auto on = [&](const char* key) -> PyResult<std::optional<bool>> {
        if (BELVO_TRY(flag_of(d, key, false))) return std::optional<bool>(true);
        return std::optional<bool>();
    };
    package::PrintOptions o;
    o.horizontal_centered = BELVO_TRY(on("horizontal_centered"));
    o.vertical_centered = BELVO_TRY(on("vertical_centered"));
    o.headings = BELVO_TRY(on("headings"));
    o.grid_lines = BELVO_TRY(on("grid_lines"));
    return o;
}

PyResult<package::PageMargins> parse_page_margins_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("page_margins must be a dict");
    static constexpr std::string_view kKeys[] = {"left",   "right",  "top",
                                                 "bottom", "header", "footer"};
    BELVO_CHECK(warn_unknown_keys(d, {kKeys}, "page_margins"));
    package::PageMargins m;
    for (auto [key, field] : {std::pair{"left", &m.left}, std::pair{"right", &m.right},
                              std::pair{"top", &m.top}, std::pair{"bottom", &m.bottom},
                              std::pair{"header", &m.header}, std::pair{"footer", &m.footer}}) {
        if (auto v = BELVO_TRY(optional_of<double>(d, key, to_f64))) *field = *v;
    }
    BELVO_CHECK(accepted(write::check_page_margins(m)));
    return m;
}

PyResult<std::optional<std::uint32_t>> page_number(PyObject* d, const char* key) {
    const std::optional<std::int32_t> v = BELVO_TRY(optional_of<std::int32_t>(d, key, to_i32));
    if (!v) return std::optional<std::uint32_t>();
    if (*v < 0)
        return value_error(cat("invalid page_setup ", key, " ", *v, ": expected 0 or more"));
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v));
}

PyResult<package::PageSetup> parse_page_setup_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("page_setup must be a dict");
    static constexpr std::string_view kKeys[] = {"orientation",  "paper_size",    "fit_to_page",
                                                 "fit_to_width", "fit_to_height", "scale"};
    BELVO_CHECK(warn_unknown_keys(d, {kKeys}, "page_setup"));
    package::PageSetup s;
    s.orientation = BELVO_TRY(optional_of<std::string>(d, "orientation", utf8_text));
    s.paper_size = BELVO_TRY(page_number(d, "paper_size"));
    if (BELVO_TRY(flag_of(d, "fit_to_page", false))) s.fit_to_page = true;
    s.fit_to_width = BELVO_TRY(page_number(d, "fit_to_width"));
    s.fit_to_height = BELVO_TRY(page_number(d, "fit_to_height"));
    s.scale = BELVO_TRY(page_number(d, "scale"));
    BELVO_CHECK(accepted(write::check_page_setup(s)));
    return s;
}

PyResult<package::HeaderFooter> parse_header_footer_dict(PyObject* d) {
    if (!is_dict(d)) return value_error("header_footer must be a dict");
    static constexpr std::string_view kKeys[] = {
        "odd_header_center", "header_center", "odd_header_left",   "header_left",
        "odd_header_right",  "header_right",  "odd_footer_center", "footer_center",
        "odd_footer_left",   "footer_left",   "odd_footer_right",  "footer_right"};
    BELVO_CHECK(warn_unknown_keys(d, {kKeys}, "header_footer"));
    auto section = [&](const char* first,
                       const char* second) -> PyResult<std::optional<std::string>> {
        const Alias alias = BELVO_TRY(first_present(d, {first, second}));
        if (!alias.value) return std::optional<std::string>();
        return std::optional<std::string>(BELVO_TRY(utf8_text(alias.value.get())));
    };
    const auto header_center = BELVO_TRY(section("odd_header_center", "header_center"));
    const auto header_left = BELVO_TRY(section("odd_header_left", "header_left"));
    const auto header_right = BELVO_TRY(section("odd_header_right", "header_right"));
    const auto footer_center = BELVO_TRY(section("odd_footer_center", "footer_center"));
    const auto footer_left = BELVO_TRY(section("odd_footer_left", "footer_left"));
    const auto footer_right = BELVO_TRY(section("odd_footer_right", "footer_right"));
    package::HeaderFooter h;
    if (std::string text = write::header_footer_text(header_left, header_center, header_right);
        !text.empty())
        h.odd_header = std::move(text);
    if (std::string text = write::header_footer_text(footer_left, footer_center, footer_right);
        !text.empty())
        h.odd_footer = std::move(text);
    return h;
}

PyResult<std::vector<std::uint32_t>> parse_breaks(PyObject* value, bool row) {
    if (PyUnicode_Check(value)) return raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
    std::vector<std::uint32_t> out;
    for (const Ref& item : BELVO_TRY(to_sequence(value))) {
        const std::uint32_t id = BELVO_TRY(to_u32(item.get()));
        BELVO_CHECK(accepted(write::check_break(row, id)));
        out.push_back(id);
    }
    return out;
}

PyResult<std::string> parse_print_area(PyObject* value) {
    std::string text = BELVO_TRY(utf8_text(value));
    if (!package::parse_a1_reference(text))
        return value_error(
            cat("invalid print_area '", text, "': expected a cell range such as A1:D20"));
    return text;
}

PyResult<std::string> parse_print_titles(PyObject* value) {
    std::string text = BELVO_TRY(utf8_text(value));
    if (text.empty()) return value_error("print_titles must not be empty");
    return text;
}

// The value under `key` when present and not None.
PyResult<Ref> given(PyObject* dict, std::initializer_list<const char*> keys) {
    const Alias alias = BELVO_TRY(first_present(dict, keys));
    if (!alias.value || alias.value.get() == Py_None) return Ref();
    return alias.value;
}

}  // namespace

PyResult<void> parse_layout_keys(write::SheetSpec& sheet, PyObject* dict) {
    if (const Ref v = BELVO_TRY(given(dict, {"protection", "sheet_protection"}))) {
        package::SheetProtection p = BELVO_TRY(parse_protection_arg(v.get()));
        if (p.sheet) sheet.protection = std::move(p);
    }
    if (const Ref v = BELVO_TRY(given(dict, {"print_options"})))
        sheet.print_options = BELVO_TRY(parse_print_options_dict(v.get()));
    if (const Ref v = BELVO_TRY(given(dict, {"page_margins"})))
        sheet.page_margins = BELVO_TRY(parse_page_margins_dict(v.get()));
    if (const Ref v = BELVO_TRY(given(dict, {"page_setup"})))
        sheet.page_setup = BELVO_TRY(parse_page_setup_dict(v.get()));
    if (const Ref v = BELVO_TRY(given(dict, {"header_footer"})))
        sheet.header_footer = BELVO_TRY(parse_header_footer_dict(v.get()));
    if (const Ref v = BELVO_TRY(given(dict, {"row_breaks"})))
        sheet.row_breaks = BELVO_TRY(parse_breaks(v.get(), true));
    if (const Ref v = BELVO_TRY(given(dict, {"col_breaks"})))
        sheet.col_breaks = BELVO_TRY(parse_breaks(v.get(), false));
    if (const Ref v = BELVO_TRY(given(dict, {"print_area"})))
        sheet.print_area = BELVO_TRY(parse_print_area(v.get()));
    if (const Ref v = BELVO_TRY(given(dict, {"print_titles"})))
        sheet.print_titles = BELVO_TRY(parse_print_titles(v.get()));
    return {};
}

}  // namespace belvo::py
