// Argument checks follow a fixed order (features before the sheet) so that a call with
// both wrong reports the same error every time. A failed load leaves the reader as it was:
// its fields change only after the load has succeeded.
#include "python/turbo_reader_py.hpp"

#include <array>
#include <limits>

#include "base/strcat.hpp"
#include "frame/excelsheet/column_info.hpp"
#include "package/crypto/cfb.hpp"
#include "package/file_read.hpp"
#include "python/errors.hpp"
#include "python/excelsheet_py.hpp"
#include "python/py_records.hpp"
#include "python/runtime/gil.hpp"
#include "python/runtime/text.hpp"
#include "python/turbo_sheet_py.hpp"
#include "python/turbo_structure_py.hpp"
#include "turbo/arrow/sheet_columns.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

constexpr const char* kFeaturesTypeMessage =
    "features must be \"all\", \"values\", or a list of feature names";

// The kind of `features` is learned by type tests; what a conversion of its items raises
// (a sequence's own item access, text that has no UTF-8 form) reaches the caller.
PyResult<std::uint32_t> feature_bits_from_python(PyObject* obj) {
    using turbo::Features;
    if (!obj || obj == Py_None) return Features::kValues;
    if (PyUnicode_Check(obj)) {
        const std::string_view text = BELVO_TRY(py::utf8_view(obj));
        if (text == "all") return Features::kAll;
        if (text == "values") return Features::kValues;
        return py::raise(PyExc_ValueError,
                         cat("unknown features string ", debug_render_string(text),
                             "; expected \"values\" or \"all\""));
    }
    if (!PySequence_Check(obj))
        return py::raise(PyExc_ValueError, kFeaturesTypeMessage);
    const std::vector<Ref> items = BELVO_TRY(py::to_sequence(obj));
    std::vector<std::string_view> names;
    names.reserve(items.size());
    for (const Ref& item : items) {
        if (!PyUnicode_Check(item.get())) return py::raise(PyExc_ValueError, kFeaturesTypeMessage);
        names.push_back(BELVO_TRY(py::utf8_view(item.get())));
    }
    std::uint32_t bits = Features::kValues;
    for (std::string_view name : names) {
        if (name == "all") {
            bits |= Features::kAll;
            continue;
        }
        const turbo::FeatureName* found = nullptr;
        for (const turbo::FeatureName& f : turbo::kFeatureNames)
            if (f.name == name) found = &f;
        if (!found)
            return py::raise(
                PyExc_ValueError,
                cat("unknown feature ", debug_render_string(name),
                    "; expected one of styles|formulas|merges|defined_names|tables|hyperlinks|"
                    "comments|sheet_meta|page_setup|workbook_meta|validations|cond_format|charts|"
                    "images|pivots|vba"));
        bits |= found->bit;
    }
    return bits;
}

PyResult<std::uint64_t> sheet_position(PyObject* obj, const std::vector<std::string>& names) {
    constexpr const char* kTypeMessage = "idx_or_name must be an int sheet index or str sheet name";
    const auto count = static_cast<std::int64_t>(names.size());
    if (PyIndex_Check(obj)) {
        Ref index = BELVO_TRY(py::checked(PyNumber_Index(obj)));
        int overflow = 0;
        const long long given = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
        if (overflow != 0) return py::raise(PyExc_ValueError, kTypeMessage);
        if (given == -1 && PyErr_Occurred()) return py::fail();
        const long long position = given < 0 ? given + count : given;
        if (position < 0 || position >= count)
            return raise_exception(ExceptionKind::SheetNotFound,
                                   cat("sheet at index ", given, " not found"));
        return static_cast<std::uint64_t>(position);
    }
    if (PyUnicode_Check(obj)) {
        const std::string_view name = BELVO_TRY(py::utf8_view(obj));
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return raise_exception(ExceptionKind::SheetNotFound,
                               cat("sheet with name \"", name, "\" not found"));
    }
    return py::raise(PyExc_ValueError, kTypeMessage);
}

// The load and the conversion of its values to Arrow, without the interpreter lock.
struct Loaded {
    turbo::TurboWorkbook workbook;
    TurboSheet sheet;
};

package::PackageResult<Loaded> load_and_convert(const std::string& path, std::uint32_t bits,
                                                std::uint64_t position) {
    auto workbook = BELVO_TRY(turbo::load_turbo_workbook(path, turbo::Features{bits}, position));
    if (workbook.sheets.size() != 1) internal_failure("a turbo load returns exactly one sheet");
    Loaded out{std::move(workbook), {}};
    out.sheet.data = std::move(out.workbook.sheets.front());
    out.workbook.sheets.clear();
    if (out.workbook.styles)
        out.sheet.styles =
            std::make_shared<const turbo::StyleTable>(std::move(*out.workbook.styles));
    turbo::TurboSheetData& data = out.sheet.data;
    auto columns =
        BELVO_TRY(turbo::columns_to_arrow(std::move(data.values), data.nrows, data.ncols));
    data.values = {};
    out.sheet.columns = std::move(columns);
    return out;
}

PyResult<Ref> load_sheet(PyObject*, TurboReader& r, py::Args a) {
    const std::uint32_t bits = BELVO_TRY(feature_bits_from_python(a[1]));
    const std::uint64_t position = BELVO_TRY(sheet_position(a[0], r.sheet_names));
    auto loaded = BELVO_TRY(or_memory_error(cat("sheet \"", r.sheet_names[position], '"'), [&] {
        return py::allow_threads([&] { return load_and_convert(r.path, bits, position); });
    }));
    if (!loaded) return error_to_pyerr(ModuleError::package(std::move(loaded.error())));
    turbo::TurboWorkbook& wb = loaded->workbook;
    const turbo::Features features{bits};
    if (features.has(turbo::Features::kDefinedNames)) r.defined_names = std::move(wb.defined_names);
    if (features.has(turbo::Features::kTables))
        r.tables = loaded->sheet.data.structure.tables.value_or(std::vector<package::TableDef>{});
    r.date1904 = wb.date1904;
    if (features.has(turbo::Features::kWorkbookMeta))
        r.workbook_props = std::move(wb.workbook_props);
    if (features.has(turbo::Features::kComments))
        r.persons = wb.structure.persons && *wb.structure.persons ? **wb.structure.persons
                                                                  : turbo::PersonList{};
    if (features.has(turbo::Features::kVba)) r.vba = std::move(wb.structure.vba);
    return py::new_object(std::move(loaded->sheet));
}

using pyrec::DictBuilder;
using pyrec::optional_bool;
using pyrec::optional_str;
using pyrec::optional_uint;

PyResult<Ref> defined_name_dict(const package::WorkbookDefinedName& d) {
    DictBuilder dict = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(dict.set("name", py::make_str(d.name)));
    BELVO_CHECK(dict.set("scope", optional_uint(d.scope)));
    BELVO_CHECK(dict.set("value", py::make_str(d.value)));
    BELVO_CHECK(dict.set("reserved", optional_str(d.reserved)));
    BELVO_CHECK(dict.set("hidden", py::boolean(d.hidden)));
    BELVO_CHECK(dict.set("external", py::boolean(d.external)));
    BELVO_CHECK(dict.set("kind", py::make_str(package::defined_name_kind_text(d.kind))));
    return dict.finish();
}

PyResult<Ref> defined_names(PyObject*, TurboReader& r) {
    if (!r.defined_names) return py::none();
    std::vector<Ref> items;
    items.reserve(r.defined_names->size());
    for (const auto& d : *r.defined_names)
        items.push_back(BELVO_TRY(defined_name_dict(d)));
    return py::make_list(std::move(items));
}

PyResult<Ref> core_props_dict(const package::CoreProperties& c) {
    DictBuilder dict = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(dict.set("title", optional_str(c.title)));
    BELVO_CHECK(dict.set("creator", optional_str(c.creator)));
    BELVO_CHECK(dict.set("description", optional_str(c.description)));
    BELVO_CHECK(dict.set("subject", optional_str(c.subject)));
    BELVO_CHECK(dict.set("last_modified_by", optional_str(c.last_modified_by)));
    BELVO_CHECK(dict.set("created", optional_str(c.created)));
    BELVO_CHECK(dict.set("modified", optional_str(c.modified)));
    BELVO_CHECK(dict.set("category", optional_str(c.category)));
    BELVO_CHECK(dict.set("keywords", optional_str(c.keywords)));
    BELVO_CHECK(dict.set("revision", optional_str(c.revision)));
    BELVO_CHECK(dict.set("version", optional_str(c.version)));
    return dict.finish();
}

PyResult<Ref> workbook_props(PyObject*, TurboReader& r) {
    if (!r.workbook_props) return py::none();
    const turbo::WorkbookPropsRecord& p = *r.workbook_props;
    DictBuilder app = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(app.set("application", optional_str(p.app.application)));
    BELVO_CHECK(app.set("app_version", optional_str(p.app.app_version)));
    DictBuilder dict = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(dict.set("date1904", py::boolean(p.workbook.date1904)));
    BELVO_CHECK(dict.set("code_name", optional_str(p.workbook.code_name)));
    BELVO_CHECK(dict.set("full_calc_on_load", optional_bool(p.workbook.full_calc_on_load)));
    BELVO_CHECK(dict.set("calc_id", optional_uint(p.workbook.calc_id)));
    BELVO_CHECK(dict.set("core", core_props_dict(p.core)));
    BELVO_CHECK(dict.set("app", app.finish()));
    return dict.finish();
}

PyResult<Ref> reader_tables(PyObject*, TurboReader& r) {
    if (!r.tables) return py::none();
    return pyrec::list_of(*r.tables, turbo_py::table_to_dict);
}

PyResult<Ref> persons(PyObject*, TurboReader& r) {
    if (!r.persons) return py::none();
    return pyrec::list_of(*r.persons, turbo_py::person_to_dict);
}

PyResult<Ref> get_has_vba(PyObject*, TurboReader& r) {
    return py::boolean(r.vba && r.vba->present);
}

PyResult<Ref> vba_project(PyObject*, TurboReader& r) {
    if (!r.vba || !r.vba->data) return py::none();
    const std::string& data = *r.vba->data;
    return py::checked(
        PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
}

PyResult<Ref> get_sheet_names(PyObject*, TurboReader& r) {
    std::vector<Ref> items;
    items.reserve(r.sheet_names.size());
    for (const auto& name : r.sheet_names)
        items.push_back(BELVO_TRY(py::make_str(name)));
    return py::make_list(std::move(items));
}

PyResult<Ref> get_date1904(PyObject*, TurboReader& r) {
    return py::boolean(r.date1904);
}

PyResult<Ref> reader_repr(PyObject*, TurboReader& r) {
    return py::make_str(cat("TurboReader<path=", debug_render_string(r.path), ">"));
}

PyResult<std::string> open_path(PyObject*, py::Args a) {
    std::string path = BELVO_TRY(py::argument("path", py::to_path(a[0])));
    // An encrypted package is refused whatever the password, so it is only checked.
    if (a[1] && a[1] != Py_None) BELVO_CHECK(py::argument("password", py::to_string(a[1])));
    return path;
}

package::PackageResult<std::vector<std::string>> sheet_names_at(std::string& path) {
    return turbo::read_turbo_sheet_names(path);
}

PyResult<Ref> new_reader(std::string& path, package::PackageResult<std::vector<std::string>> names) {
    if (!names) return error_to_pyerr(ModuleError::package(std::move(names.error())));
    TurboReader reader;
    reader.path = std::move(path);
    reader.sheet_names = std::move(*names);
    return py::new_object(std::move(reader));
}

PyResult<std::string> path_argument(PyObject*, py::Args a) {
    return py::argument("path", py::to_path(a[0]));
}

package::PackageResult<bool> encryption_at(std::string& path) {
    const auto bytes = BELVO_TRY(package::read_regular_file(path));
    return package::is_encrypted_workbook(bytes);
}

PyResult<Ref> encrypted_result(std::string&, package::PackageResult<bool> encrypted) {
    if (!encrypted) return error_to_pyerr(ModuleError::package(std::move(encrypted.error())));
    return py::boolean(*encrypted);
}

constexpr py::Param kLoadParams[] = {{"idx_or_name"}, {"features", false, true}};
constexpr py::Signature kLoadSig{"_TurboReader.load_sheet()", kLoadParams};
constexpr py::Param kOpenParams[] = {{"path"}, {"password", false}};
constexpr py::Signature kOpenSig{"read_excel_turbo()", kOpenParams};
constexpr py::Param kPathParams[] = {{"path"}};
constexpr py::Signature kIsEncryptedSig{"is_encrypted()", kPathParams};

py::OnceObject g_reader_class;

PyMethodDef g_read_excel_turbo =
    py::released_function_def<kOpenSig, &open_path, &sheet_names_at, &new_reader>(
        "read_excel_turbo",
        "read_excel_turbo(path, password=None)\n--\n\n"
        "Open an XLSX file for turbo reading (sheet names only; data on `load_sheet`).\n\n"
        "`password` is accepted and checked to be text; an encrypted workbook is refused "
        "whatever the password.");

PyMethodDef g_is_encrypted =
    py::released_function_def<kIsEncryptedSig, &path_argument, &encryption_at, &encrypted_result>(
        "is_encrypted",
        "is_encrypted(path)\n--\n\n"
        "Detect an encrypted workbook without a password: an ECMA-376 encrypted package\n"
        "or a legacy XLS workbook protected by a password. Raises only for a file that\n"
        "cannot be read.");

}  // namespace

PyMethodDef* read_excel_turbo_method_def() {
    return &g_read_excel_turbo;
}
PyMethodDef* is_encrypted_method_def() {
    return &g_is_encrypted;
}

}  // namespace belvo

namespace belvo::py {

PyResult<PyObject*> ClassTraits<TurboReader>::type_object() {
    return g_reader_class.get_or_init([] {
        using R = TurboReader;
        constexpr Access S = Access::Shared, X = Access::Exclusive;
        return ClassSpec::of<R>(
                   "belvo._belvo._TurboReader",
                   "Workbook handle for the turbo fast path.\n\n"
                   "`load_sheet` re-reads the zip and the shared parts with the requested feature\n"
                   "flags, but inflates and scans only the selected sheet. The parsed workbook is\n"
                   "not cached across calls: each call may pass different feature bits, and sheet\n"
                   "extraction consumes the per-sheet Arrow columns (a residual cost for\n"
                   "multi-sheet workflows). Features that are not requested are not computed.")
            .getter("sheet_names", &getter_entry<R, S, &get_sheet_names>, nullptr)
            .fast_method("load_sheet", &method_entry<R, X, kLoadSig, &load_sheet>,
                         "load_sheet($self, idx_or_name, *, features=None)\n--\n\n"
                         "Load one sheet with selective feature extraction.\n\n"
                         "`features` is `\"values\"` (default), `\"all\"`, or a list of feature "
                         "names.\nValues are always included.")
            .noargs_method(
                "defined_names", &noargs_entry<R, S, &defined_names>,
                "defined_names($self)\n--\n\n"
                "Workbook-level defined names from the last load that requested them.\n\n"
                "Returns `None` if `defined_names` / `\"all\"` has not been loaded yet.")
            .noargs_method("tables", &noargs_entry<R, S, &reader_tables>,
                           "tables($self)\n--\n\n"
                           "All tables from the last load that requested tables (across sheets).")
            .getter("date1904", &getter_entry<R, S, &get_date1904>,
                    "`date1904` epoch flag (always updated on last `load_sheet`). Serials are not "
                    "rewritten.")
            .noargs_method("workbook_props", &noargs_entry<R, S, &workbook_props>,
                           "workbook_props($self)\n--\n\n"
                           "Workbook-level properties from the last load that requested "
                           "`workbook_meta` / `\"all\"`.")
            .noargs_method("persons", &noargs_entry<R, S, &persons>,
                           "persons($self)\n--\n\n"
                           "Persons (threaded-comment authors) from last load that requested "
                           "comments/`all`.")
            .getter("has_vba", &getter_entry<R, S, &get_has_vba>,
                    "Whether a VBA project part is present (after a load with `vba` / `\"all\"`).")
            .noargs_method("vba_project", &noargs_entry<R, S, &vba_project>,
                           "vba_project($self)\n--\n\n"
                           "Raw `vbaProject.bin` bytes; None if VBA not requested or absent.")
            .slot_fn(Py_tp_repr, &repr_entry<R, &reader_repr>)
            .create();
    });
}

}  // namespace belvo::py
