// The module's exception types, created once, and the conversion of a ModuleError into them.
#include "python/errors.hpp"

#include <array>

#include "python/runtime/failure.hpp"
#include "python/runtime/once.hpp"
#include "base/internal_error.hpp"
#include "base/strcat.hpp"

namespace belvo {

const ExceptionInfo kExceptionTypes[10] = {
    {ExceptionKind::Belvo, "BelvoError", "_belvo.BelvoError",
     "The base class for all belvo errors"},
    {ExceptionKind::UnsupportedColumnTypeCombination, "UnsupportedColumnTypeCombinationError",
     "_belvo.UnsupportedColumnTypeCombinationError",
     "Column contains an unsupported type combination"},
    {ExceptionKind::CannotRetrieveCellData, "CannotRetrieveCellDataError",
     "_belvo.CannotRetrieveCellDataError", "Data for a given cell cannot be retrieved"},
    {ExceptionKind::TessaronCell, "TessaronCellError", "_belvo.TessaronCellError",
     "tessaron returned an error regarding the content of the cell"},
    {ExceptionKind::Tessaron, "TessaronError", "_belvo.TessaronError", "Generic tessaron error"},
    {ExceptionKind::SheetNotFound, "SheetNotFoundError", "_belvo.SheetNotFoundError",
     "Sheet was not found"},
    {ExceptionKind::ColumnNotFound, "ColumnNotFoundError", "_belvo.ColumnNotFoundError",
     "Column was not found"},
    {ExceptionKind::Arrow, "ArrowError", "_belvo.ArrowError", "Generic arrow error"},
    {ExceptionKind::InvalidParameters, "InvalidParametersError", "_belvo.InvalidParametersError",
     "Provided parameters are invalid"},
    {ExceptionKind::InvalidColumn, "InvalidColumnError", "_belvo.InvalidColumnError",
     "Column is invalid"},
};

namespace {

std::array<py::OnceObject, 10> g_types;

const ExceptionInfo& info_of(ExceptionKind kind) {
    for (const ExceptionInfo& info : kExceptionTypes)
        if (info.kind == kind) return info;
    internal_failure("unknown exception kind");
}

ExceptionKind kind_of(const ModuleError::Variant& v) {
    struct Pick {
        ExceptionKind operator()(const ModuleError::UnsupportedColumnTypeCombination&) const {
            return ExceptionKind::UnsupportedColumnTypeCombination;
        }
        ExceptionKind operator()(const ModuleError::CannotRetrieveCellData&) const {
            return ExceptionKind::CannotRetrieveCellData;
        }
        ExceptionKind operator()(const ModuleError::TessaronCell&) const {
            return ExceptionKind::TessaronCell;
        }
        ExceptionKind operator()(const ModuleError::Tessaron&) const {
            return ExceptionKind::Tessaron;
        }
        ExceptionKind operator()(const ModuleError::SheetNotFound&) const {
            return ExceptionKind::SheetNotFound;
        }
        ExceptionKind operator()(const ModuleError::ColumnNotFound&) const {
            return ExceptionKind::ColumnNotFound;
        }
        ExceptionKind operator()(const ModuleError::Arrow&) const { return ExceptionKind::Arrow; }
        ExceptionKind operator()(const ModuleError::InvalidParameters&) const {
            return ExceptionKind::InvalidParameters;
        }
        ExceptionKind operator()(const ModuleError::InvalidColumn&) const {
            return ExceptionKind::InvalidColumn;
        }
        // The generic, fast-path and writer failures surface as ArrowError, whatever their
        // kind.
        ExceptionKind operator()(const ModuleError::Generic&) const { return ExceptionKind::Arrow; }
        ExceptionKind operator()(const ModuleError::Package&) const { return ExceptionKind::Arrow; }
        ExceptionKind operator()(const ModuleError::Write&) const { return ExceptionKind::Arrow; }
        // Raised as MemoryError before this is asked.
        ExceptionKind operator()(const ModuleError::OutOfMemory&) const {
            return ExceptionKind::Belvo;
        }
    };
    return std::visit(Pick{}, v);
}

}  // namespace

py::PyResult<PyObject*> exception_type(ExceptionKind kind) {
    const ExceptionInfo& info = info_of(kind);
    return g_types[static_cast<std::size_t>(kind)].get_or_init([&]() -> py::PyResult<py::Ref> {
        PyObject* base = PyExc_Exception;
        if (kind != ExceptionKind::Belvo) {
            auto belvo = exception_type(ExceptionKind::Belvo);
            if (!belvo) return py::fail();
            base = *belvo;
        }
        PyObject* type = PyErr_NewExceptionWithDoc(info.qualified, info.doc, base, nullptr);
        if (!type) {
            std::string why = py::pending_message();
            PyErr_Clear();
            return py::raise_internal_failure(
                cat("Failed to initialize new exception type.", " ", why));
        }
        return py::Ref::steal(type);
    });
}

std::unexpected<py::PyFailure> raise_exception(ExceptionKind kind, std::string_view message) {
    auto type = exception_type(kind);
    if (!type) return py::fail();
    return py::raise(*type, message);
}

std::unexpected<py::PyFailure> error_to_pyerr(ModuleError error) {
    // A refused target (a file write over what is not a regular file) is bad input.
    const package::PackageError* package_error = nullptr;
    if (auto* p = std::get_if<ModuleError::Package>(&error.variant)) package_error = &p->error;
    if (auto* w = std::get_if<ModuleError::Write>(&error.variant)) package_error = &w->error;
    if (package_error && package_error->kind == package::PackageError::Kind::Refused)
        return py::raise(PyExc_ValueError, package_error->message);
    // Memory refused up front is the interpreter's own MemoryError, on every road.
    if (package_error && package_error->kind == package::PackageError::Kind::Memory) {
        std::string why = std::move(package_error->message);
        error.variant = ModuleError::OutOfMemory{std::move(why)};
    }
    if (std::holds_alternative<ModuleError::OutOfMemory>(error.variant))
        return py::raise(PyExc_MemoryError, error.full_message());
    return raise_exception(kind_of(error.variant), error.full_message());
}

}  // namespace belvo
