// The Python classes ColumnInfo and ColumnInfoNoDtype: their construction, getters and comparison.
#include "python/column_info_py.hpp"

#include "python/errors.hpp"

namespace belvo::py {

namespace {

constexpr const char* kNameDoc = "`str`. The name of the column";
constexpr const char* kIndexDoc = "`int`. The index of the column";
constexpr const char* kAbsoluteIndexDoc = "`int`. The absolute index of the column";
constexpr const char* kDTypeDoc = "`belvo.DType`. The dtype of the column";
constexpr const char* kColumnNameFromDoc =
    "`belvo.ColumnNameFrom`. How the name of the column was determined.\n"
    "\n"
    "One of three possible values:\n"
    "- `\"provided\"`: The column name was provided via the `use_columns` parameter\n"
    "- `\"looked_up\"`: The column name was looked up from the data found in the sheet\n"
    "- `\"generated\"`: The column name was generated from the column index, either because\n"
    "                 `header_row` was `None`, or because it could not be looked up";
constexpr const char* kDTypeFromDoc =
    "`belvo.DTypeFrom`. How the dtype of the column was determined.\n"
    "\n"
    "One of three possible values:\n"
    "- `\"provided_by_index\"`: The dtype was specified via the column index\n"
    "- `\"provided_by_name\"`: The dtype was specified via the column name\n"
    "- `\"guessed\"`: The dtype was determined from the content of the column";

template <class R>
PyResult<Ref> get_name(PyObject*, R& c) {
    return make_str(c.name);
}
template <class R>
PyResult<Ref> get_index(PyObject*, R& c) {
    return make_uint(c.index);
}
template <class R>
PyResult<Ref> get_absolute_index(PyObject*, R& c) {
    return make_uint(c.absolute_index);
}
PyResult<Ref> get_dtype(PyObject*, ColumnInfo& c) {
    return make_str(dtype_text(c.dtype));
}
PyResult<Ref> get_column_name_from(PyObject*, ColumnInfo& c) {
    return make_str(column_name_from_text(c.column_name_from));
}
PyResult<Ref> get_dtype_from(PyObject*, ColumnInfo& c) {
    return make_str(dtype_from_origin_text(c.dtype_from));
}

constexpr Param kNewParams[] = {{"name"},  {"index"},     {"absolute_index"}, {"column_name_from"},
                                {"dtype"}, {"dtype_from"}};
constexpr Signature kNewSig{"ColumnInfo.__new__()", kNewParams};

PyResult<ColumnInfo> construct(Args a) {
    ColumnInfo c;
    c.name = BELVO_TRY(argument("name", to_string(a[0])));
    c.index = BELVO_TRY(argument("index", to_u64(a[1])));
    c.absolute_index = BELVO_TRY(argument("absolute_index", to_u64(a[2])));
    std::string name_from = BELVO_TRY(argument("column_name_from", to_string(a[3])));
    std::string dtype = BELVO_TRY(argument("dtype", to_string(a[4])));
    std::string dtype_from = BELVO_TRY(argument("dtype_from", to_string(a[5])));
    c.column_name_from = BELVO_TRY(or_raise(column_name_from_parse(name_from)));
    c.dtype = BELVO_TRY(or_raise(dtype_from_text(dtype)));
    c.dtype_from = BELVO_TRY(or_raise(dtype_from_origin_parse(dtype_from)));
    return c;
}

PyResult<Ref> repr(PyObject*, ColumnInfo& c) {
    return make_str(column_info_repr(c));
}

PyResult<Ref> compare(PyObject*, ColumnInfo& c, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) return not_implemented();
    PyObject* type = BELVO_TRY(class_object<ColumnInfo>());
    if (!PyObject_TypeCheck(other, reinterpret_cast<PyTypeObject*>(type))) return not_implemented();
    bool equal = c == record_of<ColumnInfo>(other);
    return boolean(op == Py_EQ ? equal : !equal);
}

OnceObject g_column_info;
OnceObject g_column_info_no_dtype;

template <class R>
ClassSpec& common_getters(ClassSpec& spec) {
    return spec.getter("name", &getter_entry<R, Access::Shared, &get_name<R>>, kNameDoc)
        .getter("index", &getter_entry<R, Access::Shared, &get_index<R>>, kIndexDoc)
        .getter("absolute_index", &getter_entry<R, Access::Shared, &get_absolute_index<R>>,
                kAbsoluteIndexDoc);
}

}  // namespace

PyResult<PyObject*> ClassTraits<ColumnInfo>::type_object() {
    return g_column_info.get_or_init([] {
        using R = ColumnInfo;
        auto spec = ClassSpec::of<R>(
            "builtins.ColumnInfo",
            "ColumnInfo(name, index, absolute_index, column_name_from, dtype, dtype_from)\n--\n\n"
            "Metadata about a single column in a sheet.");
        spec.getter("dtype", &getter_entry<R, Access::Shared, &get_dtype>, kDTypeDoc);
        common_getters<R>(spec)
            .getter("column_name_from", &getter_entry<R, Access::Shared, &get_column_name_from>,
                    kColumnNameFromDoc)
            .getter("dtype_from", &getter_entry<R, Access::Shared, &get_dtype_from>, kDTypeFromDoc)
            .slot_fn(Py_tp_new, &new_entry<R, kNewSig, &construct>)
            .slot_fn(Py_tp_repr, &repr_entry<R, &repr>)
            .slot_fn(Py_tp_richcompare, &richcompare_entry<R, &compare>);
        return spec.create();
    });
}

PyResult<PyObject*> ClassTraits<ColumnInfoNoDtype>::type_object() {
    return g_column_info_no_dtype.get_or_init([] {
        auto spec = ClassSpec::of<ColumnInfoNoDtype>(
            "builtins.ColumnInfoNoDtype",
            "This class provides information about a single column in a sheet, without "
            "associated type\ninformation");
        common_getters<ColumnInfoNoDtype>(spec);
        return spec.create();
    });
}

}  // namespace belvo::py
