// Texts that many records share (a cache field name, a person's display name, a hyperlink
// target) become one Python str each, referenced from every place that names them, so a list
// of many records costs one pointer per record rather than one copy of the text.
#include "python/turbo_structure_py.hpp"

#include <map>

#include "python/arrow_export.hpp"
#include "python/errors.hpp"
#include "python/load_options_py.hpp"
#include "python/py_records.hpp"
#include "python/runtime/gil.hpp"
#include "python/turbo_drawings_py.hpp"
#include "turbo/arrow/sparse_batches.hpp"

namespace belvo::turbo_py {

namespace {

using py::PyResult;
using py::Ref;
using pyrec::DictBuilder;
using pyrec::list_of;
using pyrec::optional_str;

// Sets `key` only when `value` is present.
PyResult<void> set_present(DictBuilder& dict, const char* key,
                           const std::optional<std::string>& value) {
    // An absent value counts as success and leaves the key out altogether, so Python callers have
    // to use `in` or `get` for such keys. This differs from `optional_str`, where the key is set
    // in either case.
    if (!value) return {};
    return dict.set(key, py::make_str(*value));
}

// The name is always there, while the two totals keys appear only for columns that define them.
PyResult<Ref> table_column_dict(const package::TableColumnDef& column) {
    DictBuilder dict = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(dict.set("name", py::make_str(column.name)));
    BELVO_CHECK(set_present(dict, "totals_row_function", column.totals_row_function));
    BELVO_CHECK(set_present(dict, "totals_row_label", column.totals_row_label));
    return dict.finish();
}

// One str per distinct text of `texts`, made on first use.
class SharedStrs {
  public:
    // Keeps a reference to `texts` and makes one empty slot per entry, so the vector must be
    // complete before construction, must not change size afterwards and must outlive this object.
    explicit SharedStrs(const std::vector<std::string>& texts)
        : texts_(texts), refs_(texts.size()) {}

    // Returns a further reference to the str at position `i`, which must be below the size of
    // `texts`. Sharing goes by position, not by content: equal texts at positions 0 and 3 are made
    // separately.
    PyResult<Ref> at(std::size_t i) {
        // If the string cannot be made, the function returns the error before the assignment and
        // the slot stays empty.
        if (!refs_[i]) refs_[i] = BELVO_TRY(py::make_str(texts_[i]));
        return refs_[i];
    }

  private:
    const std::vector<std::string>& texts_;
    std::vector<Ref> refs_;
};

// `link.target` is an index into the sheet's target list and not the text itself, so `targets`
// must have been built over the list that belongs to the same links.
PyResult<Ref> hyperlink_dict(const package::HyperlinkEntry& link, SharedStrs& targets) {
    DictBuilder dict = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(dict.set("ref", py::make_str(package::a1_range_text(link.ref))));
    // The kind is derived from the target alone. A link with both a target and a location is
    // "external" and still carries its `location` key; one with just a location is "internal" and
    // has no `target` key.
    BELVO_CHECK(dict.set("kind", py::make_str(link.target ? "external" : "internal")));
    if (link.target) BELVO_CHECK(dict.set("target", targets.at(*link.target)));
    BELVO_CHECK(set_present(dict, "location", link.location));
    BELVO_CHECK(set_present(dict, "display", link.display));
    BELVO_CHECK(set_present(dict, "tooltip", link.tooltip));
    return dict.finish();
}

// Turns field positions into names, for the row and column fields alike.
PyResult<Ref> field_names(const package::PivotCacheInfo& cache, SharedStrs& names,
                          const std::vector<std::uint64_t>& positions) {
    return list_of(positions, [&](std::uint64_t x) -> PyResult<Ref> {
        // The bounds test protects `at`, which does none. With four cached names, position 1 gives
        // the shared str, while position 9 gets whatever text `package::field_name` supplies and a
        // str of its own.
        if (x < cache.cache_field_names.size()) return names.at(x);
        return py::make_str(package::field_name(cache, x));
    });
}

// Builds two dictionaries: `source` describes where the cache gets its data and is nested under
// `cache_source` near the end. `names` must be built over this pivot's own cache, because field
// positions index both.
PyResult<Ref> pivot_dict(const package::PivotTableInfo& pivot, SharedStrs& names) {
    // Dereferenced without a test, so each pivot must have its cache set by the time it gets here.
    const package::PivotCacheInfo& cache = *pivot.cache;
    DictBuilder source = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(source.set("type", py::make_str(cache.type)));
    BELVO_CHECK(source.set("sheet", optional_str(cache.sheet)));
    BELVO_CHECK(source.set("ref", optional_str(cache.ref)));
    BELVO_CHECK(source.set("name", optional_str(cache.name)));

    DictBuilder dict = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(dict.set("sheet", py::make_uint(pivot.sheet)));
    BELVO_CHECK(dict.set("name", py::make_str(pivot.name)));
    BELVO_CHECK(dict.set("location_ref", py::make_str(pivot.location_ref)));
    BELVO_CHECK(dict.set("cache_id", py::make_uint(pivot.cache_id)));
    BELVO_CHECK(dict.set("row_fields", field_names(cache, names, pivot.row_fields)));
    BELVO_CHECK(dict.set("col_fields", field_names(cache, names, pivot.col_fields)));
    BELVO_CHECK(dict.set(
        "data_fields",
        list_of(pivot.data_fields, [&](const package::PivotDataField& f) -> PyResult<Ref> {
            DictBuilder field = BELVO_TRY(DictBuilder::make());
            // A data field with its own name, or with a position outside the cache, gets its text
            // from `data_field_name`. Otherwise it reuses the source field's shared str: with five
            // cached names, an unnamed field with `fld` 2 takes `names.at(2)`.
            if (f.name || f.fld >= cache.cache_field_names.size())
                BELVO_CHECK(field.set("name", py::make_str(package::data_field_name(cache, f))));
            else
                BELVO_CHECK(field.set("name", names.at(f.fld)));
            BELVO_CHECK(field.set("fld", py::make_uint(f.fld)));
            return field.finish();
        })));
    std::vector<Ref> cache_names;
    cache_names.reserve(cache.cache_field_names.size());
    // Goes through the same `names`, so a row field's entry and its entry in this list are one
    // Python object.
    for (std::size_t i = 0; i < cache.cache_field_names.size(); ++i)
        cache_names.push_back(BELVO_TRY(names.at(i)));
    BELVO_CHECK(dict.set("cache_field_names", py::make_list(std::move(cache_names))));
    BELVO_CHECK(dict.set("cache_source", source.finish()));
    BELVO_CHECK(dict.set("cache_part", py::make_str(cache.cache_part)));
    return dict.finish();
}

// `person_names` is not const because `at` fills its slots on first use. It is empty when the load
// has no person list.
PyResult<Ref> threaded_comment_dict(const package::ThreadedCommentEntry& c,
                                    std::optional<SharedStrs>& person_names) {
    DictBuilder dict = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(dict.set("ref", py::make_str(c.ref)));
    BELVO_CHECK(dict.set("id", py::make_str(c.id)));
    BELVO_CHECK(dict.set("person_id", py::make_str(c.person_id)));
    // The comment needs both a resolved person and a name list. Without either the key holds an
    // empty string and not None, so its value is a str in each case; `person_id` still identifies
    // the author.
    BELVO_CHECK(dict.set("person_display_name", c.person && person_names
                                                    ? person_names->at(*c.person)
                                                    : py::make_str("")));
    BELVO_CHECK(dict.set("parent_id", optional_str(c.parent_id)));
    BELVO_CHECK(dict.set("done", py::boolean(c.done)));
    BELVO_CHECK(dict.set("text", py::make_str(c.text)));
    BELVO_CHECK(dict.set("datetime", optional_str(c.datetime)));
    BELVO_CHECK(dict.set("row", py::make_uint(c.cell.row)));
    BELVO_CHECK(dict.set("col", py::make_uint(c.cell.col)));
    return dict.finish();
}

// Returns a reference into the sheet, valid as long as the sheet is; the getters below test the
// slot they need before using it.
const turbo::SheetStructureSlots& slots(const TurboSheet& sheet) {
    return sheet.data.structure;
}

}  // namespace

PyResult<Ref> table_to_dict(const package::TableDef& table) {
    DictBuilder dict = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(dict.set("name", py::make_str(table.name)));
    BELVO_CHECK(dict.set("display_name", py::make_str(table.display_name)));
    BELVO_CHECK(dict.set("ref", py::make_str(package::a1_range_text(table.ref))));
    BELVO_CHECK(dict.set("header_row_count", py::make_uint(table.header_row_count)));
    BELVO_CHECK(dict.set("totals_row_count", py::make_uint(table.totals_row_count)));
    BELVO_CHECK(dict.set("columns", list_of(table.columns, table_column_dict)));
    // A missing style and a style with an empty name are treated alike: `style_name` is left out.
    if (table.style && !table.style->name.empty())
        BELVO_CHECK(dict.set("style_name", py::make_str(table.style->name)));
    return dict.finish();
}

PyResult<Ref> person_to_dict(const package::PersonEntry& person) {
    DictBuilder dict = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(dict.set("id", py::make_str(person.id)));
    BELVO_CHECK(dict.set("display_name", py::make_str(person.display_name)));
    BELVO_CHECK(dict.set("user_id", optional_str(person.user_id)));
    BELVO_CHECK(dict.set("provider_id", optional_str(person.provider_id)));
    return dict.finish();
}

PyResult<Ref> merges(PyObject*, TurboSheet& sheet) {
    const auto& merges = slots(sheet).merges;
    // None means the slot was not filled; a filled slot without merged ranges still goes to
    // `list_of`.
    if (!merges) return py::none();
    return list_of(*merges, [](const CellRange& range) {
        return py::make_str(package::a1_range_text(range));
    });
}

PyResult<Ref> hyperlinks(PyObject*, TurboSheet& sheet) {
    const auto& links = slots(sheet).hyperlinks;
    if (!links) return py::none();
    // Lives for this one call, so links with the same target index share a str within a result but
    // not across two calls.
    SharedStrs targets(links->targets);
    return list_of(links->links, [&](const package::HyperlinkEntry& link) {
        return hyperlink_dict(link, targets);
    });
}

PyResult<Ref> tables(PyObject*, TurboSheet& sheet) {
    const auto& tables = slots(sheet).tables;
    if (!tables) return py::none();
    return list_of(*tables, table_to_dict);
}

PyResult<Ref> comments(PyObject*, TurboSheet& sheet) {
    const auto& comments = slots(sheet).comments;
    if (!comments) return py::none();
    // Builds the batch with the interpreter lock released, so the lambda must stay free of Python
    // calls. The error conversion and the hand-over come after it, when the lock is held again.
    // Nothing is cached here, so each call builds anew, unlike `formulas`.
    auto batch = py::allow_threads([&] { return turbo::comments_batch(*comments); });
    if (!batch) return error_to_pyerr(ModuleError::arrow(std::move(batch.error().message)));
    if (PyObject* obj = arrow::to_pyarrow_record_batch(*batch)) return Ref::steal(obj);
    return error_to_pyerr(ModuleError::arrow(take_exception_text()));
}

PyResult<Ref> comment_authors(PyObject*, TurboSheet& sheet) {
    const auto& comments = slots(sheet).comments;
    if (!comments) return py::none();
    return pyrec::str_list(comments->authors);
}

PyResult<Ref> legacy_is_mirror(PyObject*, TurboSheet& sheet) {
    const auto& comments = slots(sheet).comments;
    // Answers False, not None, when comments were not requested, so False alone does not show that
    // comments were loaded.
    return py::boolean(comments && comments->legacy_is_mirror);
}

PyResult<Ref> threaded_comments(PyObject*, TurboSheet& sheet) {
    const auto& threaded = slots(sheet).threaded_comments;
    if (!threaded) return py::none();
    // `SharedStrs` needs a vector of strings, so the display names are copied out in person order
    // and `c.person` indexes them directly. Declared before `person_names`, which refers to it, so
    // that it is destroyed after it.
    std::vector<std::string> display_names;
    if (threaded->persons) {
        display_names.reserve(threaded->persons->size());
        for (const package::PersonEntry& p : *threaded->persons)
            display_names.push_back(p.display_name);
    }
    std::optional<SharedStrs> person_names;
    // Must follow the loop above, since the number of slots is fixed from the vector's size at
    // construction. Without persons it stays empty and each comment gets an empty display name.
    if (threaded->persons) person_names.emplace(display_names);
    return list_of(threaded->entries, [&](const package::ThreadedCommentEntry& c) {
        return threaded_comment_dict(c, person_names);
    });
}

PyResult<Ref> charts(PyObject*, TurboSheet& sheet) {
    const auto& charts = slots(sheet).charts;
    if (!charts) return py::none();
    return charts_list(*charts);
}

PyResult<Ref> images(PyObject*, TurboSheet& sheet) {
    const auto& images = slots(sheet).images;
    if (!images) return py::none();
    return images_list(*images);
}

PyResult<Ref> pivots(PyObject*, TurboSheet& sheet) {
    const auto& pivots = slots(sheet).pivots;
    if (!pivots) return py::none();
    // Keyed by the cache's address, so pivots that point to the same cache object share one set of
    // name strings. Two separate caches with equal names do not share.
    std::map<const package::PivotCacheInfo*, SharedStrs> names_of_cache;
    return list_of(*pivots, [&](const package::PivotTableInfo& pivot) {
        // `try_emplace` makes the `SharedStrs` only for a cache not seen yet. For a later pivot on
        // that cache it returns the existing entry with the strings made so far.
        auto it =
            names_of_cache.try_emplace(pivot.cache.get(), pivot.cache->cache_field_names).first;
        return pivot_dict(pivot, it->second);
    });
}

}  // namespace belvo::turbo_py
