// Log records of the core handed to Python's logging, on the thread that holds the lock.
#include "python/runtime/logging_bridge.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

#include "python/runtime/failure.hpp"
#include "python/runtime/gil.hpp"
#include "base/log.hpp"
#include "base/strcat.hpp"

namespace belvo::py {

namespace {

// Set once at installation and never released: the bridge lives as long as the process.
PyObject* g_get_logger = nullptr;

// Logger objects by target. Entries are never removed, so the cache is never reset.
std::mutex g_cache_mutex;
std::unordered_map<std::string, PyObject*>& logger_cache() {
    static auto* cache = new std::unordered_map<std::string, PyObject*>();
    return *cache;
}

int python_level(log::Level level) {
    switch (level) {
        case log::Level::Error:
            return 40;
        case log::Level::Warn:
            return 30;
        case log::Level::Info:
            return 20;
        case log::Level::Debug:
            return 10;
        case log::Level::Trace:
            return 5;
    }
    return 0;
}

std::string logger_name(std::string_view target) {
    std::string out;
    out.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == ':' && i + 1 < target.size() && target[i + 1] == ':') {
            out.push_back('.');
            ++i;
        } else {
            out.push_back(target[i]);
        }
    }
    return out;
}

// Called with the interpreter lock held. Returns a borrowed logger.
PyObject* logger_for(std::string_view target) {
    std::string name = logger_name(target);
    {
        std::lock_guard lock(g_cache_mutex);
        auto it = logger_cache().find(name);
        if (it != logger_cache().end()) return it->second;
    }
    PyObject* logger = PyObject_CallFunction(g_get_logger, "s#", name.data(),
                                             static_cast<Py_ssize_t>(name.size()));
    if (!logger) return nullptr;
    std::lock_guard lock(g_cache_mutex);
    auto [it, inserted] = logger_cache().emplace(name, logger);
    if (!inserted) Py_DECREF(logger);
    return it->second;
}

void emit_to_python(log::Level level, std::string_view target, std::string_view message) {
    if (!Py_IsInitialized()) return;
    GilAcquire gil;
    const SavedException saved;  // a record must not disturb a pending exception
    if (PyObject* logger = logger_for(target)) {
        int lvl = python_level(level);
        PyObject* enabled = PyObject_CallMethod(logger, "isEnabledFor", "i", lvl);
        if (enabled && PyObject_IsTrue(enabled) == 1) {
            PyObject* r = PyObject_CallMethod(logger, "log", "is#", lvl, message.data(),
                                              static_cast<Py_ssize_t>(message.size()));
            Py_XDECREF(r);
        }
        Py_XDECREF(enabled);
    }
}

}  // namespace

PyResult<void> install_logging_bridge() {
    if (!g_get_logger) {
        PyObject* logging = PyImport_ImportModule("logging");
        if (!logging) {
            std::string why = pending_message();
            PyErr_Clear();
            return raise_internal_failure(cat("Failed to initialize python logging: ", why));
        }
        g_get_logger = PyObject_GetAttrString(logging, "getLogger");
        Py_DECREF(logging);
        if (!g_get_logger) {
            std::string why = pending_message();
            PyErr_Clear();
            return raise_internal_failure(cat("Failed to initialize python logging: ", why));
        }
    }
    if (!log::install(&emit_to_python))
        return raise_internal_failure("a logger is already installed in this process");
    return {};
}

}  // namespace belvo::py
