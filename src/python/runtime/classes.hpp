// Class objects built from type specs (PyType_Spec), instances that own a native record, and
// the access counter that guards each instance.
//
// Instance layout: the object header, an atomic access counter (0 free, n > 0 shared
// users, -1 one exclusive user), the Python objects the record holds (held.hpp), then the
// record. The counter is what keeps a body that released the interpreter lock safe from a
// second thread calling into the same object.
//
// Every class takes part in garbage collection: a record may hold Python callables that
// refer back to the instance, and only the collector can free such a cycle.
//
// A class is described by a `ClassTraits<Record>` specialisation:
//   static constexpr const char* kName;          // "ColumnInfo", used in messages
//   static PyResult<PyObject*> type_object();    // the once-cell, creating on first use
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "python/runtime/entry.hpp"
#include "python/runtime/held.hpp"
#include "python/runtime/once.hpp"
#include "python/runtime/text.hpp"

namespace belvo::py {

template <class Record>
struct ClassTraits;

enum class Access { Shared, Exclusive };

template <class Record>
struct Instance {
    PyObject ob_base;
    std::atomic<std::intptr_t> access;
    HeldObjects held;
    alignas(Record) unsigned char storage[sizeof(Record)];

    Record& record() { return *std::launder(reinterpret_cast<Record*>(storage)); }
};

template <class Record>
Record& record_of(PyObject* obj) {
    return reinterpret_cast<Instance<Record>*>(obj)->record();
}

template <class Record>
std::atomic<std::intptr_t>& access_counter(PyObject* obj) {
    return reinterpret_cast<Instance<Record>*>(obj)->access;
}

// Access taken on an instance for the length of one entry.
class AccessGuard {
  public:
    AccessGuard(std::atomic<std::intptr_t>* counter, Access kind)
        : counter_(counter), kind_(kind) {}
    AccessGuard(AccessGuard&& o) noexcept
        : counter_(std::exchange(o.counter_, nullptr)), kind_(o.kind_) {}
    AccessGuard(const AccessGuard&) = delete;
    ~AccessGuard() {
        if (!counter_) return;
        if (kind_ == Access::Exclusive)
            counter_->store(0, std::memory_order_release);
        else
            counter_->fetch_sub(1, std::memory_order_acq_rel);
    }

  private:
    std::atomic<std::intptr_t>* counter_;
    Access kind_;
};

PyResult<AccessGuard> take_access(std::atomic<std::intptr_t>& counter, Access kind);

// The class object in the form used by bodies: a creation failure is reported as
// unraisable and becomes the internal-failure exception naming the class.
PyResult<PyObject*> class_object_or_internal(PyResult<PyObject*> made, const char* name);

template <class Record>
PyResult<PyObject*> class_object() {
    return class_object_or_internal(ClassTraits<Record>::type_object(), ClassTraits<Record>::kName);
}

// Builds an instance of `type` (the class or, for constructors, the type called) owning
// `record` and `held`, the Python objects the record refers to. On failure both are dropped.
template <class Record>
PyResult<Ref> new_object_of(PyObject* type, Record&& record, HeldObjects held = {}) {
    auto alloc = reinterpret_cast<allocfunc>(
        PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
    PyObject* obj = alloc(reinterpret_cast<PyTypeObject*>(type), 0);
    if (!obj) return fail();
    auto* inst = reinterpret_cast<Instance<Record>*>(obj);
    new (&inst->access) std::atomic<std::intptr_t>(0);
    new (&inst->held) HeldObjects(std::move(held));
    new (inst->storage) Record(std::move(record));
    return Ref::steal(obj);
}

template <class Record>
PyResult<Ref> new_object(Record record, HeldObjects held = {}) {
    PyObject* type = BELVO_TRY(class_object<Record>());
    return new_object_of<Record>(type, std::move(record), std::move(held));
}

// `obj` as an instance of the record's class (or a subtype), else the downcast error.
template <class Record>
PyResult<Record*> downcast(PyObject* obj) {
    PyObject* type = BELVO_TRY(class_object<Record>());
    if (!PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(type)))
        return raise_downcast(obj, ClassTraits<Record>::kName);
    return &record_of<Record>(obj);
}

// ---- entries -----------------------------------------------------------------------

template <class Record>
using MethodBody = PyResult<Ref> (*)(PyObject* self, Record& rec, Args args);
template <class Record>
using NoArgsBody = PyResult<Ref> (*)(PyObject* self, Record& rec);
template <class Record>
using CompareBody = PyResult<Ref> (*)(PyObject* self, Record& rec, PyObject* other, int op);
template <class Record>
using KeyBody = PyResult<Ref> (*)(PyObject* self, Record& rec, PyObject* key);
template <class Record>
using NewBody = PyResult<Record> (*)(Args args);

namespace detail {

// Downcasts `self`, takes access, and runs `body(record)`.
template <class Record, Access A, class F>
PyResult<Ref> with_self(PyObject* self, F&& body) {
    Record* rec = BELVO_TRY(downcast<Record>(self));
    AccessGuard guard = BELVO_TRY(take_access(access_counter<Record>(self), A));
    return body(*rec);
}

}  // namespace detail

template <class Record, Access A, const Signature& Sig, MethodBody<Record> Body>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static_assert(Sig.params.size() <= kMaxParams);
    return guarded([&]() -> PyResult<Ref> {
        return detail::with_self<Record, A>(self, [&](Record& rec) -> PyResult<Ref> {
            ArgSlots slots{};
            std::span<PyObject*> out(slots.data(), Sig.params.size());
            BELVO_CHECK(extract_fastcall(Sig, args, nargs, kwnames, out));
            return Body(self, rec, Args(out));
        });
    });
}

template <class Record, Access A, NoArgsBody<Record> Body>
PyObject* noargs_entry(PyObject* self, PyObject*) {
    return guarded([&]() -> PyResult<Ref> {
        return detail::with_self<Record, A>(self, [&](Record& rec) { return Body(self, rec); });
    });
}

template <class Record, Access A, NoArgsBody<Record> Body>
PyObject* getter_entry(PyObject* self, void*) {
    return guarded([&]() -> PyResult<Ref> {
        return detail::with_self<Record, A>(self, [&](Record& rec) { return Body(self, rec); });
    });
}

template <class Record, NoArgsBody<Record> Body>
PyObject* repr_entry(PyObject* self) {
    return noargs_entry<Record, Access::Shared, Body>(self, nullptr);
}

template <class Record, CompareBody<Record> Body>
PyObject* richcompare_entry(PyObject* self, PyObject* other, int op) {
    return guarded([&]() -> PyResult<Ref> {
        return detail::with_self<Record, Access::Shared>(
            self, [&](Record& rec) { return Body(self, rec, other, op); });
    });
}

template <class Record, KeyBody<Record> Body>
PyObject* subscript_entry(PyObject* self, PyObject* key) {
    return guarded([&]() -> PyResult<Ref> {
        return detail::with_self<Record, Access::Shared>(
            self, [&](Record& rec) { return Body(self, rec, key); });
    });
}

// Methods and getters whose work runs without the interpreter lock, in the stages of
// `released_function_def` (entry.hpp); the instance's access stays taken throughout, so
// `Work` may use the record.
//   method: Read  PyResult<In>(PyObject* self, Record&, Args)
//           Work  Out(Record&, In&)
//           Build PyResult<Ref>(PyObject* self, Record&, In&, Out)
//   getter: Work  Out(Record&)
//           Build PyResult<Ref>(PyObject* self, Record&, Out)

namespace detail {

template <class Record, auto Read, auto Work, auto Build>
PyResult<Ref> released_method_body(PyObject* self, Record& rec, Args args) {
    auto input = BELVO_TRY(Read(self, rec, args));
    auto output = allow_threads([&] { return Work(rec, input); });
    return Build(self, rec, input, std::move(output));
}

template <class Record, auto Work, auto Build>
PyResult<Ref> released_getter_body(PyObject* self, Record& rec) {
    auto output = allow_threads([&] { return Work(rec); });
    return Build(self, rec, std::move(output));
}

}  // namespace detail

template <class Record, Access A, const Signature& Sig, auto Read, auto Work, auto Build>
PyObject* released_method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    return method_entry<Record, A, Sig, &detail::released_method_body<Record, Read, Work, Build>>(
        self, args, nargs, kwnames);
}

template <class Record, Access A, auto Work, auto Build>
PyObject* released_getter_entry(PyObject* self, void* closure) {
    return getter_entry<Record, A, &detail::released_getter_body<Record, Work, Build>>(self,
                                                                                       closure);
}

template <class Record, Access A, auto Work, auto Build>
PyObject* released_noargs_entry(PyObject* self, PyObject* unused) {
    return noargs_entry<Record, A, &detail::released_getter_body<Record, Work, Build>>(self,
                                                                                       unused);
}

template <class Record, const Signature& Sig, NewBody<Record> Body>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static_assert(Sig.params.size() <= kMaxParams);
    return guarded([&]() -> PyResult<Ref> {
        ArgSlots slots{};
        std::span<PyObject*> out(slots.data(), Sig.params.size());
        BELVO_CHECK(extract_tuple_dict(Sig, args, kwargs, out));
        Record rec = BELVO_TRY(Body(Args(out)));
        return new_object_of<Record>(reinterpret_cast<PyObject*>(type), std::move(rec));
    });
}

// Dropping the record may run Python code (a held callable's last reference); the
// exception being raised when the instance went must survive that, so it is set aside.
template <class Record>
void dealloc_entry(PyObject* obj) {
    const SavedException saved;
    PyObject_GC_UnTrack(obj);
    PyTypeObject* type = Py_TYPE(obj);
    auto* inst = reinterpret_cast<Instance<Record>*>(obj);
    inst->record().~Record();
    inst->held.~HeldObjects();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(obj);
    Py_DECREF(type);
}

template <class Record>
int traverse_entry(PyObject* obj, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(obj));  // instances of heap types keep their type alive
    for (const auto& held : reinterpret_cast<Instance<Record>*>(obj)->held)
        if (const int r = held->visit(visit, arg)) return r;
    return 0;
}

// Drops the held objects; the record stays, and its callables see them gone.
template <class Record>
int clear_entry(PyObject* obj) {
    for (const auto& held : reinterpret_cast<Instance<Record>*>(obj)->held)
        held->clear();
    return 0;
}

// ---- type objects from PyType_Spec ---------------------------------------------

// Collects a class's items and creates its type object. The tables it hands to the
// interpreter live as long as the process, like the class object itself.
class ClassSpec {
  public:
    // `qualified` is "builtins.ColumnInfo"; `doc` may be null (no docstring slot).
    ClassSpec(const char* qualified, const char* doc, int basicsize, destructor dealloc,
              traverseproc traverse, inquiry clear);

    template <class Record>
    static ClassSpec of(const char* qualified, const char* doc) {
        return ClassSpec(qualified, doc, static_cast<int>(sizeof(Instance<Record>)),
                         &dealloc_entry<Record>, &traverse_entry<Record>, &clear_entry<Record>);
    }

    ClassSpec& getter(const char* name, ::getter fn, const char* doc);
    ClassSpec& method(const char* name, PyCFunction fn, int flags, const char* doc);
    template <class Fast>
    ClassSpec& fast_method(const char* name, Fast fn, const char* doc) {
        return method(name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)),
                      METH_FASTCALL | METH_KEYWORDS, doc);
    }
    ClassSpec& noargs_method(const char* name, PyCFunction fn, const char* doc) {
        return method(name, fn, METH_NOARGS, doc);
    }
    ClassSpec& slot(int id, void* fn);
    template <class Fn>
    ClassSpec& slot_fn(int id, Fn fn) {
        return slot(id, reinterpret_cast<void*>(fn));
    }

    // Creates the type object (a new reference), or the interpreter's exception.
    PyResult<Ref> create();

  private:
    const char* qualified_;
    const char* doc_;
    int basicsize_;
    bool has_new_ = false;
    std::vector<PyType_Slot> slots_;
    std::vector<PyGetSetDef> getters_;
    std::vector<PyMethodDef> methods_;
};

}  // namespace belvo::py
