// Class objects from type specs and the access counter of their instances.
#include "python/runtime/classes.hpp"

#include "base/strcat.hpp"

namespace belvo::py {

// Guards instances against conflicting use and turns a ClassSpec's collected items into a Python
// class. Access is one atomic counter: a successful take changes it and the returned AccessGuard
// undoes the change, while a conflict raises at once instead of waiting. For a class, getters,
// methods and slots are gathered first, and create() then lays them out as zero-terminated tables.
PyResult<AccessGuard> take_access(std::atomic<std::intptr_t>& counter, Access kind) {
    if (kind == Access::Exclusive) {
        std::intptr_t expected = 0;
        if (!counter.compare_exchange_strong(expected, -1, std::memory_order_acq_rel))
            return raise(PyExc_RuntimeError, "Already borrowed");
        return AccessGuard(&counter, kind);
    }
    std::intptr_t current = counter.load(std::memory_order_acquire);
    for (;;) {
        if (current < 0) return raise(PyExc_RuntimeError, "Already mutably borrowed");
        // A failed exchange reloads `current`, so the next round checks again for an exclusive
        // user that came in meanwhile.
        if (counter.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel))
            return AccessGuard(&counter, kind);
    }
}

PyResult<PyObject*> class_object_or_internal(PyResult<PyObject*> made, const char* name) {
    if (made) return made;
    // Reports and clears the original exception, so the internal failure is raised with nothing
    // else pending.
    PyErr_WriteUnraisable(nullptr);
    return raise_internal_failure(cat("An error occurred while initializing class ", name));
}

ClassSpec::ClassSpec(const char* qualified, const char* doc, int basicsize, destructor dealloc,
                     traverseproc traverse, inquiry clear)
    : qualified_(qualified), doc_(doc), basicsize_(basicsize) {
    slots_.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
    slots_.push_back({Py_tp_traverse, reinterpret_cast<void*>(traverse)});
    slots_.push_back({Py_tp_clear, reinterpret_cast<void*>(clear)});
}

ClassSpec& ClassSpec::getter(const char* name, ::getter fn, const char* doc) {
    // The null setter makes the attribute read-only from Python.
    getters_.push_back({name, fn, nullptr, doc, nullptr});
    return *this;
}

ClassSpec& ClassSpec::method(const char* name, PyCFunction fn, int flags, const char* doc) {
    methods_.push_back({name, fn, flags, doc});
    return *this;
}

ClassSpec& ClassSpec::slot(int id, void* fn) {
    // create() needs to know whether a constructor was given; without one, calling the class from
    // Python is refused.
    if (id == Py_tp_new) has_new_ = true;
    slots_.push_back({id, fn});
    return *this;
}

// Call it once, after the last item is added, since it appends the table slots to slots_ itself.
PyResult<Ref> ClassSpec::create() {
    // Leaked on purpose: the interpreter keeps pointers into these tables for as long as
    // the class object exists, which is the rest of the process.
    if (!getters_.empty()) {
        auto* table = new PyGetSetDef[getters_.size() + 1];
        std::copy(getters_.begin(), getters_.end(), table);
        table[getters_.size()] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        slots_.push_back({Py_tp_getset, table});
    }
    if (!methods_.empty()) {
        auto* table = new PyMethodDef[methods_.size() + 1];
        std::copy(methods_.begin(), methods_.end(), table);
        table[methods_.size()] = {nullptr, nullptr, 0, nullptr};
        slots_.push_back({Py_tp_methods, table});
    }
    if (doc_ && *doc_) slots_.push_back({Py_tp_doc, const_cast<char*>(doc_)});
    auto* slots = new PyType_Slot[slots_.size() + 1];
    std::copy(slots_.begin(), slots_.end(), slots);
    slots[slots_.size()] = {0, nullptr};

    // Without Py_TPFLAGS_BASETYPE, Python code cannot subclass the class.
    unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    if (!has_new_) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    auto* spec = new PyType_Spec{qualified_, basicsize_, 0, flags, slots};
    return checked(PyType_FromSpec(spec));
}

}  // namespace belvo::py
