// Every member borrows the sheet shared, so getters may run on several threads at once;
// the formulas cache is the one thing they write, under its own mutex. The feature getters
// live beside their groups' readers (styles, layout, rules, structure).
#include "python/turbo_sheet_py.hpp"

#include "base/strcat.hpp"
#include "frame/excelsheet/column_info.hpp"
#include "python/arrow_export.hpp"
#include "python/errors.hpp"
#include "python/load_options_py.hpp"
#include "python/runtime/gil.hpp"
#include "python/turbo_structure_py.hpp"
#include "python/turbo_rules_py.hpp"
#include "python/turbo_layout_py.hpp"
#include "python/turbo_styles_py.hpp"
#include "turbo/arrow/sparse_batches.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

// Last step for each batch this class builds itself. `to_pyarrow_record_batch` hands back an owned
// object or null; `steal` takes over that reference without adding one, and on null the text of
// the Python exception is taken and raised again as the module's Arrow error. It works with Python
// objects, so the interpreter lock must be held.
PyResult<Ref> hand_to_pyarrow(const arrow::RecordBatch& batch) {
    if (PyObject* obj = arrow::to_pyarrow_record_batch(batch)) return Ref::steal(obj);
    return error_to_pyerr(ModuleError::arrow(take_exception_text()));
}

// Separates the two ways a batch can fail: an error from building it, which is still a plain C++
// message and becomes a Python error here, and an error from the hand-over, which
// `hand_to_pyarrow` reports. `batch` is taken by value, so its message can be moved out.
PyResult<Ref> built_to_pyarrow(arrow::Result<arrow::RecordBatch> batch) {
    if (!batch) return error_to_pyerr(ModuleError::arrow(std::move(batch.error().message)));
    return hand_to_pyarrow(*batch);
}

PyResult<Ref> get_name(PyObject*, TurboSheet& s) {
    return py::make_str(s.data.name);
}
PyResult<Ref> get_nrows(PyObject*, TurboSheet& s) {
    // The shape is read from `columns`, not from `data`, because the scanned values in `data` were
    // consumed when the columns were built.
    return py::make_uint(s.columns.nrows);
}
PyResult<Ref> get_ncols(PyObject*, TurboSheet& s) {
    return py::make_uint(s.columns.ncols);
}
// Builds a new list on each call. The names are gathered as owned references first, so if one
// string cannot be made the function returns before a list exists and the references already
// gathered are dropped.
PyResult<Ref> get_column_names(PyObject*, TurboSheet& s) {
    std::vector<Ref> items;
    items.reserve(s.columns.column_names.size());
    for (const auto& name : s.columns.column_names)
        items.push_back(BELVO_TRY(py::make_str(name)));
    return py::make_list(std::move(items));
}

// The first half of `to_arrow`, run with the interpreter lock released. It must therefore touch no
// Python object, and it reports failure as an Arrow result that `batch_result` turns into a Python
// error once the lock is held again.
arrow::Result<arrow::RecordBatch> sheet_batch(TurboSheet& s) {
    // Working from a copy leaves the sheet's own columns in place, so `to_arrow` can be called
    // again and from several threads.
    const turbo::ArrowColumns shared = s.columns;  // array handles, not buffers
    return turbo::assemble_sheet_batch(shared);
}

// Looks in the cache, builds the batch if nothing is there, then offers it to the cache. The mutex
// is held just for the copy out and the store, not for the build, so two threads that both find
// the cache empty may both build.
PyResult<Ref> formulas(PyObject*, TurboSheet& s) {
    // Answers None before the cache is looked at, and guards the dereference of `formulas` in the
    // build below.
    if (!s.data.formulas) return py::none();
    TurboSheet::FormulasCache& cache = *s.formulas_cache;
    // Python is called only after the mutex is let go: a thread waiting for it holds the
    // interpreter lock, which the hand-over may need.
    std::optional<arrow::RecordBatch> cached;
    {
        const std::lock_guard lock(cache.mutex);
        // Copies the batch into a local, so the hand-over can run after the lock scope ends
        // without reading the shared slot unguarded.
        cached = cache.batch;
    }
    if (cached) return hand_to_pyarrow(*cached);
    // With the interpreter lock released other Python threads can run during the build, including
    // ones that call this method on the same sheet. The lambda reads the stored formulas and uses
    // no Python object.
    auto built = py::allow_threads([&] { return turbo::formulas_batch(*s.data.formulas); });
    // A failed build returns before the store below, so nothing is cached and the next call tries
    // again.
    if (!built) return error_to_pyerr(ModuleError::arrow(std::move(built.error().message)));
    {
        const std::lock_guard lock(cache.mutex);
        // The slot is tested again because another thread may have filled it since the first look.
        // If A and B both found it empty and A stored first, B leaves A's batch in place and
        // returns its own.
        if (!cache.batch) cache.batch = *built;
    }
    // Uses the local batch and not the cache slot, which may be read only under the mutex.
    return hand_to_pyarrow(*built);
}

// The first half of `cell_errors`, run without the interpreter lock like `sheet_batch`.
// `cell_errors` is not an optional slot, so there is no None case: a sheet without error cells
// still goes through the batch builder.
arrow::Result<arrow::RecordBatch> cell_errors_of(TurboSheet& s) {
    return turbo::cell_errors_batch(s.data.cell_errors);
}

// The second half of both `to_arrow` and `cell_errors`, run once the interpreter lock is held
// again. The object and sheet parameters are unused and are there to fit the signature that
// `released_noargs_entry` expects.
PyResult<Ref> batch_result(PyObject*, TurboSheet&, arrow::Result<arrow::RecordBatch> batch) {
    return built_to_pyarrow(std::move(batch));
}

PyResult<Ref> get_sheet_state(PyObject*, TurboSheet& s) {
    return py::make_str(package::sheet_state_text(s.data.state));
}

PyResult<Ref> get_sheet_kind(PyObject*, TurboSheet& s) {
    // Only `Chartsheet` is singled out; a kind added to the enum later would read as "worksheet"
    // until it is handled here.
    return py::make_str(s.data.kind == turbo::SheetKind::Chartsheet ? "chartsheet" : "worksheet");
}

PyResult<Ref> sheet_repr(PyObject*, TurboSheet& s) {
    // The name is passed through `debug_render_string` instead of being inserted raw. A sheet of
    // three rows and two columns ends in `, nrows=3, ncols=2>`.
    return py::make_str(cat("TurboSheet<name=", debug_render_string(s.data.name),
                            ", nrows=", s.columns.nrows, ", ncols=", s.columns.ncols, ">"));
}

// Holds the Python class once it has been made, so each sheet object shares one type.
py::OnceObject g_sheet_class;

// This text becomes the class's `__doc__`, so an edit here changes what Python users see in
// `help()`.
constexpr const char* kSheetDoc =
    "One worksheet loaded via the turbo path.\n"
    "\n"
    "Shape notes:\n"
    "- `style_indices()` returns a **list of per-column** pyarrow `uint32` arrays\n"
    "  (one array per value column, length = `nrows`), or `None` if styles were\n"
    "  not requested.\n"
    "- `merges()` returns A1 range strings (`\"A1:B2\"`).\n"
    "- Formula `row`/`col` are **0-based data indices** (header excluded).\n"
    "- Cached formula results live in the value columns from `to_arrow()`\n"
    "  (both-not-XOR). Typed cell errors (`t=\"e\"`) are also listed sparsely via\n"
    "  `cell_errors()`; pure-error columns may still show the code string in\n"
    "  values, while errors mixed into numeric columns surface as null there.";

// CPython reads a docstring that starts with `name(...)`, a newline, `--` and a blank line as a
// signature: it fills `__text_signature__` and leaves that part out of `__doc__`.
// `BELVO_SIG("merges")` expands to `merges($self)` plus that marker. The argument has to be a
// string literal, since the pieces are joined by literal concatenation; the name must match the
// method's.
#define BELVO_SIG(name) name "($self)\n--\n\n"

}  // namespace

}  // namespace belvo

namespace belvo::py {

// Creates the Python class on the first call and returns the stored one afterwards. Members are
// bound at compile time as template arguments, so each getter function must have the exact
// signature its entry wrapper expects.
PyResult<PyObject*> ClassTraits<TurboSheet>::type_object() {
    return g_sheet_class.get_or_init([] {
        using R = TurboSheet;
        // The access mode handed to each getter and method below. Shared borrows may overlap, so a
        // member added here must not write to the sheet unless it brings its own locking, as
        // `formulas` does.
        constexpr Access S = Access::Shared;
        // Two kinds of method entry are used. `noargs_entry` runs one function with the
        // interpreter lock held, and `released_noargs_entry` takes a pair: a builder run without
        // the lock and a converter run with it. `formulas` uses the plain entry because it must be
        // able to answer None or serve its cache first, and it releases the lock itself around the
        // build. Properties registered with `nullptr` have no docstring.
        return ClassSpec::of<R>("belvo._belvo._TurboSheet", kSheetDoc)
            .getter("name", &getter_entry<R, S, &get_name>, nullptr)
            .getter("nrows", &getter_entry<R, S, &get_nrows>, nullptr)
            .getter("ncols", &getter_entry<R, S, &get_ncols>, nullptr)
            .getter("column_names", &getter_entry<R, S, &get_column_names>, nullptr)
            .noargs_method("to_arrow", &released_noargs_entry<R, S, &sheet_batch, &batch_result>,
                           BELVO_SIG("to_arrow")
                           "Values as a pyarrow `RecordBatch`. Strings may be dictionary-encoded.\n"
                           "\n"
                           "Formula cells contribute their cached calculated `<v>` values here\n"
                           "(both-not-XOR with the formula text from `formulas()`).")
            .noargs_method("style_indices", &noargs_entry<R, S, &turbo_py::style_indices>,
                           BELVO_SIG("style_indices")
                           "Per-column style xf indices, or None if styles not requested.\n\n"
                           "Shape: `list[list[int]]` of length `ncols`, each inner list of "
                           "length `nrows`.")
            .noargs_method("style_table", &noargs_entry<R, S, &turbo_py::style_table>,
                           BELVO_SIG("style_table")
                           "Resolved cellXfs as a list of dicts (one per xf), or None if styles "
                           "not loaded.")
            .noargs_method("formulas", &noargs_entry<R, S, &formulas>,
                           BELVO_SIG("formulas")
                           "Sparse formulas as a pyarrow `RecordBatch`; None if not requested.\n\n"
                           "Columns: `row` (uint32), `col` (uint32), `kind` (dictionary), `text`,\n"
                           "`ref` (array formulas only).")
            .noargs_method("cell_errors", &released_noargs_entry<R, S, &cell_errors_of, &batch_result>,
                           BELVO_SIG("cell_errors")
                           "Sparse typed error caches (`t=\"e\"`) as a pyarrow `RecordBatch`.\n\n"
                           "Columns: `row` (uint32), `col` (uint32), `code` (utf8). Always "
                           "collected on the value path (empty batch when no error cells).")
            .noargs_method("merges", &noargs_entry<R, S, &turbo_py::merges>,
                           BELVO_SIG("merges")
                           "Merged ranges as A1 strings (`\"A1:B2\"`); None if merges not "
                           "requested.")
            .noargs_method("hyperlinks", &noargs_entry<R, S, &turbo_py::hyperlinks>,
                           BELVO_SIG("hyperlinks") "Hyperlinks as dicts; None if not requested.")
            .noargs_method("comments", &noargs_entry<R, S, &turbo_py::comments>,
                           BELVO_SIG("comments")
                           "Comments as a pyarrow `RecordBatch`; None if not requested.\n\n"
                           "Columns: `ref` (utf8), `author` (dictionary), `text` (utf8).")
            .noargs_method("comment_authors", &noargs_entry<R, S, &turbo_py::comment_authors>,
                           BELVO_SIG("comment_authors")
                           "Comment author list (when comments were requested); else None.")
            .getter("legacy_is_mirror", &getter_entry<R, S, &turbo_py::legacy_is_mirror>,
                    "True when legacy comments are Excel mirrors of threaded comments on this "
                    "sheet.")
            .noargs_method("threaded_comments", &noargs_entry<R, S, &turbo_py::threaded_comments>,
                           BELVO_SIG("threaded_comments")
                           "Threaded comments (Office 2018+); None if comments not requested.")
            .noargs_method("charts", &noargs_entry<R, S, &turbo_py::charts>,
                           BELVO_SIG("charts")
                           "Chart metadata on this sheet; None if charts not requested.")
            .noargs_method("images", &noargs_entry<R, S, &turbo_py::images>,
                           BELVO_SIG("images")
                           "Images on this sheet (bytes + anchor); None if images not requested.")
            .noargs_method("pivots", &noargs_entry<R, S, &turbo_py::pivots>,
                           BELVO_SIG("pivots")
                           "Pivot table metadata on this sheet; None if pivots not requested.")
            .noargs_method("tables", &noargs_entry<R, S, &turbo_py::tables>,
                           BELVO_SIG("tables")
                           "Tables on this sheet; None if tables not requested.")
            .getter("sheet_state", &getter_entry<R, S, &get_sheet_state>,
                    "Sheet visibility: `\"visible\"` | `\"hidden\"` | `\"veryHidden\"`.")
            .getter("sheet_kind", &getter_entry<R, S, &get_sheet_kind>,
                    "`\"worksheet\"` or `\"chartsheet\"`.")
            .noargs_method("row_dimensions", &noargs_entry<R, S, &turbo_py::row_dimensions>,
                           BELVO_SIG("row_dimensions")
                           "Explicitly-set row dimensions as `{row_index: {height, hidden, ...}}` "
                           "(1-based keys).")
            .noargs_method("column_dimensions", &noargs_entry<R, S, &turbo_py::column_dimensions>,
                           BELVO_SIG("column_dimensions")
                           "Column dimensions as list of dicts with min/max/width/hidden/...")
            .noargs_method("sheet_format", &noargs_entry<R, S, &turbo_py::sheet_format>,
                           BELVO_SIG("sheet_format"))
            .noargs_method("auto_filter", &noargs_entry<R, S, &turbo_py::auto_filter>,
                           BELVO_SIG("auto_filter"))
            .noargs_method("sheet_view", &noargs_entry<R, S, &turbo_py::sheet_view>,
                           BELVO_SIG("sheet_view"))
            .noargs_method("freeze_panes", &noargs_entry<R, S, &turbo_py::freeze_panes>,
                           BELVO_SIG("freeze_panes"))
            .noargs_method("protection", &noargs_entry<R, S, &turbo_py::protection>,
                           BELVO_SIG("protection"))
            .noargs_method("page_setup", &noargs_entry<R, S, &turbo_py::page_setup>,
                           BELVO_SIG("page_setup"))
            .noargs_method("page_margins", &noargs_entry<R, S, &turbo_py::page_margins>,
                           BELVO_SIG("page_margins"))
            .noargs_method("print_options", &noargs_entry<R, S, &turbo_py::print_options>,
                           BELVO_SIG("print_options"))
            .noargs_method("header_footer", &noargs_entry<R, S, &turbo_py::header_footer>,
                           BELVO_SIG("header_footer"))
            .getter("code_name", &getter_entry<R, S, &turbo_py::code_name>, nullptr)
            .getter("tab_color", &getter_entry<R, S, &turbo_py::tab_color>, nullptr)
            .noargs_method("data_validations", &noargs_entry<R, S, &turbo_py::data_validations>,
                           BELVO_SIG("data_validations"))
            .noargs_method("conditional_formatting", &noargs_entry<R, S, &turbo_py::conditional_formatting>,
                           BELVO_SIG("conditional_formatting"))
            .noargs_method("named_styles", &noargs_entry<R, S, &turbo_py::named_styles>,
                           BELVO_SIG("named_styles")
                           "Named styles from styles.xml (when styles loaded).")
            .slot_fn(Py_tp_repr, &repr_entry<R, &sheet_repr>)
            .create();
    });
}

}  // namespace belvo::py

#undef BELVO_SIG
