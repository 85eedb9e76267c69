// Python side of the Arrow hand-over, on the limited API only (no access to the layout
// of any object). Capsules own heap copies of the C structures; their destructors
// release a structure the consumer has not moved out (release still set) and free it,
// as the PyCapsule interface prescribes.
#include "python/arrow_export.hpp"

#include <cstdint>
#include <exception>
#include <new>

#include "arrow/c_export.hpp"
#include "arrow/c_import.hpp"
#include "python/runtime/failure.hpp"

namespace belvo::arrow {

namespace {

constexpr const char* kSchemaCapsule = "arrow_schema";
constexpr const char* kArrayCapsule = "arrow_array";

void destroy_schema_capsule(PyObject* capsule) {
    auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, kSchemaCapsule));
    if (schema == nullptr) return;
    if (schema->release != nullptr) schema->release(schema);
    delete schema;
}

void destroy_array_capsule(PyObject* capsule) {
    auto* array = static_cast<ArrowArray*>(PyCapsule_GetPointer(capsule, kArrayCapsule));
    if (array == nullptr) return;
    if (array->release != nullptr) array->release(array);
    delete array;
}

PyObject* wrap_schema(ArrowSchema schema) {
    auto* owned = new (std::nothrow) ArrowSchema(schema);
    if (owned == nullptr) {
        schema.release(&schema);
        return PyErr_NoMemory();
    }
    PyObject* capsule = PyCapsule_New(owned, kSchemaCapsule, destroy_schema_capsule);
    if (capsule == nullptr) {
        owned->release(owned);
        delete owned;
    }
    return capsule;
}

PyObject* wrap_array(ArrowArray array) {
    auto* owned = new (std::nothrow) ArrowArray(array);
    if (owned == nullptr) {
        array.release(&array);
        return PyErr_NoMemory();
    }
    PyObject* capsule = PyCapsule_New(owned, kArrayCapsule, destroy_array_capsule);
    if (capsule == nullptr) {
        owned->release(owned);
        delete owned;
    }
    return capsule;
}

PyObject* capsule_pair(ArrowSchema schema, ArrowArray array) {
    PyObject* schema_capsule = wrap_schema(schema);
    if (schema_capsule == nullptr) {
        array.release(&array);
        return nullptr;
    }
    PyObject* array_capsule = wrap_array(array);
    if (array_capsule == nullptr) {
        Py_DECREF(schema_capsule);
        return nullptr;
    }
    PyObject* pair = PyTuple_New(2);
    if (pair == nullptr) {
        Py_DECREF(schema_capsule);
        Py_DECREF(array_capsule);
        return nullptr;
    }
    PyTuple_SetItem(pair, 0, schema_capsule);
    PyTuple_SetItem(pair, 1, array_capsule);
    return pair;
}

// C++ failures become Python exceptions here, where the raw references above can still
// be dropped: refused memory is a MemoryError, anything else (a fault of this code) the
// internal failure, as the binding entry would raise it.
template <class Body>
PyObject* guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        py::set_internal_failure(e.what());
        return nullptr;
    }
}

}  // namespace

PyObject* to_pyarrow_record_batch(const RecordBatch& batch) {
    return guarded([&]() -> PyObject* {
        PyObject* pyarrow = PyImport_ImportModule("pyarrow");
        if (pyarrow == nullptr) return nullptr;
        PyObject* reader_class = PyObject_GetAttrString(pyarrow, "RecordBatchReader");
        Py_DECREF(pyarrow);
        if (reader_class == nullptr) return nullptr;

        ArrowArrayStream stream = export_stream(batch);
        auto address = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&stream));
        PyObject* reader = PyObject_CallMethod(reader_class, "_import_from_c", "K", address);
        Py_DECREF(reader_class);
        // A successful import moves the stream out; whatever was not moved is ours.
        if (stream.release != nullptr) stream.release(&stream);
        if (reader == nullptr) return nullptr;

        PyObject* result = PyObject_CallMethod(reader, "read_next_batch", nullptr);
        Py_DECREF(reader);
        return result;
    });
}

PyObject* schema_capsule(const Schema& schema) {
    return guarded([&] { return wrap_schema(export_schema(schema)); });
}

PyObject* array_capsules(const RecordBatch& batch) {
    return guarded([&] {
        ArrowSchema schema = export_schema(batch.schema());
        ArrowArray array;
        try {
            array = export_batch(batch);
        } catch (...) {
            schema.release(&schema);
            throw;
        }
        return capsule_pair(schema, array);
    });
}

PyObject* array_capsules(const ArrayPtr& array) {
    return guarded([&] {
        ArrowSchema schema = export_type(array->type());
        ArrowArray exported;
        try {
            exported = export_array(array);
        } catch (...) {
            schema.release(&schema);
            throw;
        }
        return capsule_pair(schema, exported);
    });
}

Result<DataType> requested_type(PyObject* capsule) {
    if (!PyCapsule_IsValid(capsule, kSchemaCapsule)) {
        return fail("requested_schema must be a PyCapsule named 'arrow_schema'");
    }
    auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, kSchemaCapsule));
    if (schema == nullptr) {
        PyErr_Clear();
        return fail("requested_schema must be a PyCapsule named 'arrow_schema'");
    }
    auto field = BELVO_TRY(import_field(*schema));
    return std::move(field.type);
}

}  // namespace belvo::arrow
