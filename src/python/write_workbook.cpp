// Workbook options, read in a fixed order so that the same bad input always reports the
// same first error: string mode, features, the sheets list, the grid pre-scan, then the
// workbook-level lists, then the sheets.
#include "python/write_workbook.hpp"

#include <algorithm>
#include <string_view>

#include "base/strcat.hpp"
#include "calc/recalc/recalculate.hpp"
#include "calc/recalc/written_form.hpp"
#include "python/runtime/gil.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "python/write_names.hpp"
#include "python/write_satellites.hpp"
#include "python/write_sheets.hpp"
#include "write/model/name_rules.hpp"
#include "write/model/satellite_rules.hpp"

namespace belvo::py {

namespace {

using write::WriteFeatures;
namespace feature = write::feature;

PyResult<write::StringMode> parse_string_mode(const std::string& text) {
    if (text == "inline" || text == "inlineStr" || text == "inline_str")
        return write::StringMode::Inline;
    if (text == "sst" || text == "shared" || text == "sharedStrings")
        return write::StringMode::Shared;
    if (text == "auto") return write::StringMode::Auto;
    return value_error(cat("string_mode must be 'inline', 'sst', or 'auto'; got ", text));
}

std::optional<WriteFeatures> feature_bits(std::string_view name) {
    static constexpr std::pair<std::string_view, WriteFeatures> kNames[] = {
        {"values", feature::kValues},
        {"formulas", feature::kFormulas},
        {"dims", feature::kDims},
        {"sheet_meta", feature::kDims},
        {"styles", feature::kStyles},
        {"merges", feature::kMerges},
        {"hyperlinks", feature::kHyperlinks},
        {"comments", feature::kComments},
        {"tables", feature::kTables},
        {"defined_names", feature::kDefinedNames},
        {"cf_dv", feature::kCfDv},
        {"cond_format", feature::kCfDv},
        {"validations", feature::kCfDv},
        {"charts", feature::kCharts},
        {"props", feature::kProps},
        {"workbook_meta", feature::kProps},
        {"images", feature::kImages},
        {"pivots", feature::kPivots},
        {"core", feature::kCore},
        {"all", feature::kAll},
    };
    for (const auto& [text, bits] : kNames)
        if (name == text) return bits;
    return std::nullopt;
}

PyResult<WriteFeatures> parse_features(PyObject* value) {
    constexpr std::string_view kMessage =
        "features must be \"core\", \"all\", or a list of feature names";
    if (value == nullptr || value == Py_None) return feature::kCore;
    if (PyUnicode_Check(value)) {
        const std::string text = BELVO_TRY(utf8_text(value));
        if (text == "core" || text == "values") return feature::kCore;
        if (text == "styles") return feature::kCore | feature::kStyles | feature::kCfDv;
        if (text == "all") return feature::kAll;
        return value_error(cat("unknown write features string ", text,
                               "; expected \"core\", \"all\", or \"styles\""));
    }
    if (!PySequence_Check(value)) return value_error(kMessage);
    // Our own copy: no other code holds it while its items are read.
    const Ref items = BELVO_TRY(checked(PySequence_List(value)));
    WriteFeatures bits = feature::kValues;
    for (Py_ssize_t i = 0; i < PyList_Size(items.get()); ++i) {
        PyObject* item = PyList_GetItem(items.get(), i);
        if (!PyUnicode_Check(item)) return value_error(kMessage);
        const std::string name = BELVO_TRY(utf8_text(item));
        const auto named = feature_bits(name);
        if (!named) return value_error(cat("unknown write feature ", name));
        bits |= *named;
    }
    return bits | feature::kCore;
}

PyResult<void> parse_external_links(write::WorkbookSpec& spec, PyObject* value) {
    if (!is_list(value)) return value_error("external_links must be a list of targets or dicts");
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(value, i);
        if (!item) break;
        if (PyUnicode_Check(item.get())) {
            spec.external_links.push_back(BELVO_TRY(utf8_text(item.get())));
        } else if (is_dict(item.get())) {
            static constexpr std::string_view kKeys[] = {"target"};
            BELVO_CHECK(warn_unknown_keys(item.get(), {kKeys}, "an external link"));
            const Ref target = BELVO_TRY(dict_item(item.get(), "target"));
            if (!target) return value_error("external_link needs target");
            spec.external_links.push_back(BELVO_TRY(utf8_text(target.get())));
        }
    }
    return {};
}

}  // namespace

PyResult<write::WorkbookSpec> parse_workbook_spec(PyObject* sheets, const WriteOptions& options) {
    const KeyWarnings warnings;
    write::WorkbookSpec spec;
    spec.string_mode = BELVO_TRY(parse_string_mode(options.string_mode));
    spec.features = BELVO_TRY(parse_features(options.features));
    if (!is_list(sheets)) return value_error("sheets must be a list of sheet dicts");
    if (PyList_Size(sheets) == 0) return value_error("sheets must be non-empty");
    spec.creator = options.creator.value_or("belvo");
    spec.emit_cached_values = options.emit_cached_values;
    spec.date1904 = options.date1904;
    spec.active_tab = options.active_tab;
    spec.lock_structure = options.lock_structure;
    spec.macro_enabled = options.macro_enabled;
    BELVO_CHECK(prescan_grid(spec, sheets));
    if (options.external_links && options.external_links != Py_None)
        BELVO_CHECK(parse_external_links(spec, options.external_links));
    if (options.defined_names && options.defined_names != Py_None)
        spec.defined_names = BELVO_TRY(parse_defined_names(options.defined_names));
    if (options.named_styles && options.named_styles != Py_None) {
        spec.named_styles = BELVO_TRY(parse_named_styles(options.named_styles));
        spec.named_styles_given = true;
    }
    BELVO_CHECK(parse_sheets(spec, sheets));
    if (options.chartsheets && options.chartsheets != Py_None)
        BELVO_CHECK(parse_chartsheets(spec, options.chartsheets));
    BELVO_CHECK(accepted(write::check_named_styles(spec)));
    BELVO_CHECK(accepted(write::check_named_style_references(spec)));
    BELVO_CHECK(accepted(write::settle_defined_names(spec)));
    BELVO_CHECK(accepted(write::settle_tables(spec)));
    if (options.props && options.props != Py_None)
        spec.props = BELVO_TRY(parse_doc_props(options.props));
    const bool styled = std::ranges::any_of(spec.sheets, [](const write::SheetSpec& s) {
        return s.has_style_input || !s.col_dims.empty() || !s.conditional_formats.empty() ||
               !s.data_validations.empty();
    });
    if (styled || (spec.features & (feature::kStyles | feature::kCfDv)))
        spec.features |= feature::kStyles | feature::kCfDv;
    write::derive_write_features(spec);
    // The model is complete and no Python object is read from here on: the written forms are
    // chosen, with the workbook's names, and the recalculation runs, without the lock.
    allow_threads([&] {
        calc::choose_written_forms(spec);
        if (options.recalculate)
            (void)calc::recalculate_workbook(spec,
                                             {.date1904 = spec.date1904, .recompute_all = true});
    });
    return spec;
}

}  // namespace belvo::py
