// The binding runtime inside an embedded interpreter: entry guard, access counter,
// argument extraction, sequence rule, error conversion, the logging bridge, once-cells,
// deallocation and garbage collection, and the interpreter lock around pool work, driven
// through a probe class and probe functions defined here (and the real `read_excel`).
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/python_run.hpp"
#include "python/errors.hpp"
#include "python/excelreader_py.hpp"
#include "python/runtime/classes.hpp"
#include "python/runtime/gil.hpp"
#include "python/runtime/logging_bridge.hpp"
#include "python/runtime/text.hpp"
#include "base/internal_error.hpp"
#include "base/log.hpp"
#include "base/pool.hpp"

namespace {
thread_local std::uint64_t t_lock_releases = 0;
}  // namespace

// Every call the code linked into this test makes to the interpreter's PyEval_SaveThread binds
// to this definition (the executable's own symbol), which counts it on the calling thread and
// hands over to the interpreter library's: the test sees each release of the lock with no
// hook in the product and no timing.
extern "C" PyThreadState* PyEval_SaveThread(void) {
    using Save = PyThreadState* (*)(void);
    static const auto interpreter_save =
        reinterpret_cast<Save>(dlsym(RTLD_NEXT, "PyEval_SaveThread"));
    if (interpreter_save == nullptr) {
        std::fputs("the interpreter's PyEval_SaveThread was not found\n", stderr);
        std::_Exit(1);
    }
    ++t_lock_releases;
    return interpreter_save();
}

namespace belvo::py {

struct Probe {
    long calls = 0;
};

template <>
struct ClassTraits<Probe> {
    static constexpr const char* kName = "Probe";
    static PyResult<PyObject*> type_object();
};

// A record whose destructor runs Python code (as a record holding a callable does).
struct Dropper {
    Ref callable;
    Dropper(Ref c) : callable(std::move(c)) {}
    Dropper(Dropper&&) = default;
    ~Dropper() {
        if (callable) Ref::steal(PyObject_CallNoArgs(callable.get()));
    }
};

template <>
struct ClassTraits<Dropper> {
    static constexpr const char* kName = "Dropper";
    static PyResult<PyObject*> type_object();
};

namespace {

PyResult<Ref> boom(PyObject*, Probe& p) {
    ++p.calls;
    internal_failure("probe exploded");
}

PyResult<Ref> oom(PyObject*, Probe&) {
    throw std::bad_alloc();
}

PyResult<Ref> peek(PyObject*, Probe& p) {
    return make_int(p.calls);
}

constexpr Param kCallParams[] = {{"callback"}};
constexpr Signature kCallSig{"Probe.call_back()", kCallParams};

// Holds exclusive access while Python code runs, with the lock released in between.
PyResult<Ref> call_back(PyObject*, Probe& p, Args a) {
    ++p.calls;
    allow_threads([] {});
    return checked(PyObject_CallNoArgs(a[0]));
}

constexpr Param kSeqParams[] = {{"items"}};
constexpr Signature kSeqSig{"count_items()", kSeqParams};
PyResult<Ref> count_items(PyObject*, Args a) {
    auto items = BELVO_TRY(argument("items", to_sequence(a[0])));
    return make_uint(items.size());
}

constexpr Param kLogParams[] = {{"level"}, {"target"}, {"message"}};
constexpr Signature kLogSig{"emit()", kLogParams};
PyResult<Ref> emit(PyObject*, Args a) {
    auto level = BELVO_TRY(argument("level", to_u64(a[0])));
    auto target = BELVO_TRY(argument("target", to_string(a[1])));
    auto message = BELVO_TRY(argument("message", to_string(a[2])));
    // From a thread without the lock, as worker threads log.
    allow_threads([&] { log::emit(static_cast<log::Level>(level), target, message); });
    return none();
}

constexpr Param kRaiseParams[] = {{"lines"}};
constexpr Signature kRaiseSig{"raise_sheet_not_found()", kRaiseParams};
PyResult<Ref> raise_sheet_not_found(PyObject*, Args a) {
    auto lines = BELVO_TRY(argument("lines", to_u64(a[0])));
    ModuleError e = ModuleError::sheet_not_found(IdxOrName{std::uint64_t{3}});
    for (std::uint64_t i = 0; i < lines; ++i)
        e = std::move(e).with_context(cat("line ", i));
    return error_to_pyerr(std::move(e));
}

constexpr Param kGenericParams[] = {{"kind"}};
constexpr Signature kGenericSig{"raise_kind()", kGenericParams};
PyResult<Ref> raise_kind(PyObject*, Args a) {
    auto kind = BELVO_TRY(argument("kind", to_string(a[0])));
    if (kind == "generic") return error_to_pyerr(ModuleError::generic("fast path failed"));
    return error_to_pyerr(ModuleError::invalid_column("bad column"));
}

constexpr Param kMakeParams[] = {{"calls", false}};
constexpr Signature kMakeSig{"make_probe()", kMakeParams};
PyResult<Ref> make_probe(PyObject*, Args) {
    return new_object(Probe{});
}

OnceObject g_probe_type;

constexpr Param kObjParams[] = {{"obj"}};
constexpr Signature kHoldSig{"hold()", kObjParams};
// A probe instance holding `obj` the way a sheet holds its callables.
PyResult<Ref> hold(PyObject*, Args a) {
    return new_object(Probe{}, HeldObjects{std::make_shared<HeldObject>(a[0])});
}

constexpr Signature kDropSig{"drop_with_pending()", kObjParams};
// Drops a Dropper (calling `obj`) while a ValueError is pending; returns what is pending after.
PyResult<Ref> drop_with_pending(PyObject*, Args a) {
    Ref dropper = BELVO_TRY(new_object(Dropper(Ref::borrow(a[0]))));
    PyErr_SetString(PyExc_ValueError, "pending");
    dropper = Ref();
    if (!PyErr_Occurred()) return make_str("nothing pending");
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text = cat(type_name_of(value), ": ", rendered_text_or(value, Render::Str, "?"));
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return make_str(text);
}

constexpr Param kParallelParams[] = {{"release"}};
constexpr Signature kParallelSig{"parallel_log()", kParallelParams};
// Logs one record from each of eight pool tasks, with the lock released or (a fault) held.
PyResult<Ref> parallel_log(PyObject*, Args a) {
    const bool release = BELVO_TRY(argument("release", to_bool(a[0])));
    auto step = [] {
        parallel_for(8, [](std::size_t i) { log::warn("belvo::probe::pool", "task ", i); });
    };
    if (release)
        allow_threads(step);
    else
        step();
    return none();
}

PyResult<Ref> lock_releases(PyObject*) {
    return make_uint(t_lock_releases);
}

PyMethodDef g_functions[] = {
    function_def<kSeqSig, &count_items>("count_items", "count_items(items)\n--\n\n"),
    function_def<kLogSig, &emit>("emit", "emit(level, target, message)\n--\n\n"),
    function_def<kRaiseSig, &raise_sheet_not_found>("raise_sheet_not_found", nullptr),
    function_def<kGenericSig, &raise_kind>("raise_kind", nullptr),
    function_def<kMakeSig, &make_probe>("make_probe", "make_probe(calls=None)\n--\n\n"),
    function_def<kHoldSig, &hold>("hold", nullptr),
    function_def<kDropSig, &drop_with_pending>("drop_with_pending", nullptr),
    function_def<kParallelSig, &parallel_log>("parallel_log", nullptr),
    noargs_function_def<&lock_releases>("lock_releases", nullptr),
};

PyObject* g_probe_module = nullptr;

class Interpreter : public ::testing::Environment {
  public:
    void SetUp() override {
        Py_InitializeEx(0);
        ASSERT_TRUE(install_logging_bridge().has_value());
        install_pool_lock_check();
        g_probe_module = PyModule_New("probe");
        for (PyMethodDef& def : g_functions)
            PyModule_AddObject(g_probe_module, def.ml_name,
                               PyCFunction_NewEx(&def, g_probe_module, nullptr));
        PyModule_AddObject(g_probe_module, "read_excel",
                           PyCFunction_NewEx(read_excel_method_def(), g_probe_module, nullptr));
        // The workbook builder of the Python tests.
        PyObject* sys_path = PySys_GetObject("path");
        const std::string tests_dir_path =
            std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
        PyObject* tests_dir = PyUnicode_FromString(tests_dir_path.c_str());
        PyList_Insert(sys_path, 0, tests_dir);
        Py_DECREF(tests_dir);
        auto type = ClassTraits<Probe>::type_object();
        ASSERT_TRUE(type.has_value());
        Py_INCREF(*type);
        PyModule_AddObject(g_probe_module, "Probe", *type);
        PyObject* modules = PyImport_GetModuleDict();
        PyDict_SetItemString(modules, "probe", g_probe_module);
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Interpreter);

std::string run(const std::string& code) {
    return testing::run_python(code);
}

TEST(EntryGuard, CppFailuresBecomeTheInternalFailureAndTheObjectStaysUsable) {
    EXPECT_EQ(run(R"(
import probe
p = probe.make_probe()
seen = []
for name in ("boom", "oom"):
    try:
        getattr(p, name)()
    except Exception:
        seen.append("caught as Exception")
    except BaseException as e:
        seen.append((type(e).__name__, str(e), issubclass(type(e), Exception)))
result = (seen, p.peek())
)"),
              "([('InternalFailure', 'probe exploded', False), ('InternalFailure', "
              "'out of memory (std::bad_alloc)', False)], 1)");
}

TEST(AccessCounter, ExclusiveUseRefusesReentryUntilReleased) {
    EXPECT_EQ(run(R"(
import probe
p = probe.make_probe()
msgs = []
def inner():
    for f in (p.peek, lambda: p.call_back(lambda: None)):
        try:
            f()
        except RuntimeError as e:
            msgs.append(str(e))
p.call_back(inner)
result = (msgs, p.peek())
)"),
              "(['Already mutably borrowed', 'Already borrowed'], 1)");
}

TEST(AccessCounter, SecondThreadIsRefusedWhileTheLockIsReleased) {
    EXPECT_EQ(run(R"(
import probe, threading
p = probe.make_probe()
started, done = threading.Event(), threading.Event()
msgs = []
def other():
    started.wait()
    for f in (p.peek, lambda: p.call_back(lambda: None)):
        try:
            f()
        except RuntimeError as e:
            msgs.append(str(e))
    done.set()
t = threading.Thread(target=other)
t.start()
def hold():
    started.set()
    done.wait()
p.call_back(hold)
t.join()
result = msgs
)"),
              "['Already mutably borrowed', 'Already borrowed']");
}

TEST(Arguments, MessagesOfTheExtraction) {
    EXPECT_EQ(run(R"(
import probe
msgs = []
for call in (lambda: probe.count_items(), lambda: probe.count_items([1], [2]),
             lambda: probe.count_items([1], items=[2]), lambda: probe.count_items(x=1),
             lambda: probe.make_probe(1, 2), lambda: probe.count_items("ab"),
             lambda: probe.count_items(5), lambda: probe.count_items(None)):
    try:
        call()
    except TypeError as e:
        msgs.append(str(e))
result = "\n".join(msgs)
)"),
              "count_items() missing 1 required positional argument: 'items'\n"
              "count_items() takes 1 positional arguments but 2 were given\n"
              "count_items() got multiple values for argument 'items'\n"
              "count_items() got an unexpected keyword argument 'x'\n"
              "make_probe() takes from 0 to 1 positional arguments but 2 were given\n"
              "argument 'items': a str cannot be taken as a list\n"
              "argument 'items': 'int' object is not an instance of 'Sequence'\n"
              "argument 'items': 'None' is not an instance of 'Sequence'");
    EXPECT_EQ(
        run("import probe\nresult = (probe.count_items((1, 2, 3)), probe.count_items(range(4)))"),
        "(3, 4)");
    EXPECT_EQ(run("import probe\nresult = probe.count_items.__text_signature__"), "(items)");
}

TEST(ErrorConversion, ContextLinesAndExceptionTypes) {
    EXPECT_EQ(run(R"(
import probe
out = []
for n in (0, 2):
    try:
        probe.raise_sheet_not_found(n)
    except Exception as e:
        out.append((type(e).__name__, str(e), len(e.args)))
result = out
)"),
              "[('SheetNotFoundError', 'sheet at index 3 not found', 1), ('SheetNotFoundError', "
              "'sheet at index 3 not found\\nContext:\\n    0: line 0\\n    1: line 1\\n', 1)]");
    EXPECT_EQ(
        run(R"(
import probe
out = []
for kind in ("generic", "column"):
    try:
        probe.raise_kind(kind)
    except Exception as e:
        out.append((type(e).__name__, type(e).__module__, [b.__name__ for b in type(e).__mro__[1:3]], str(e)))
result = out
)"),
        "[('ArrowError', '_belvo', ['BelvoError', 'Exception'], 'belvo error: fast path failed'), "
        "('InvalidColumnError', '_belvo', ['BelvoError', 'Exception'], 'invalid column: bad "
        "column')]");
}

TEST(LoggingBridge, RecordsReachPythonLoggersUpToDebug) {
    EXPECT_EQ(run(R"(
import logging, probe
records = []
class Keep(logging.Handler):
    def emit(self, record):
        records.append((record.name, record.levelno, record.getMessage()))
root = logging.getLogger("belvo")
root.addHandler(Keep())
root.setLevel(1)
probe.emit(2, "belvo::types::dtype", "promoted 50%")
probe.emit(4, "belvo::turbo::write::pivot", "debug line")
probe.emit(5, "belvo::types::dtype", "trace line")
root.setLevel(logging.WARNING)
probe.emit(3, "belvo::types::dtype", "info filtered by level")
probe.emit(1, "belvo::types::dtype", "an error")
result = records
)"),
              "[('belvo.types.dtype', 30, 'promoted 50%'), ('belvo.turbo.write.pivot', 10, 'debug "
              "line'), "
              "('belvo.types.dtype', 40, 'an error')]");
}

TEST(LoggingBridge, RecordsOfPoolTasksAreEmittedByTheCallingThreadInTaskOrder) {
    EXPECT_EQ(run(R"(
import logging, probe, threading
records = []
class Keep(logging.Handler):
    def emit(self, record):
        records.append((record.getMessage(), record.thread == threading.get_ident()))
logger = logging.getLogger("belvo.probe.pool")
logger.addHandler(Keep())
logger.setLevel(logging.WARNING)
probe.parallel_log(True)
result = records
)"),
              "[('task 0', True), ('task 1', True), ('task 2', True), ('task 3', True), "
              "('task 4', True), ('task 5', True), ('task 6', True), ('task 7', True)]");
}

TEST(LockCheck, APoolStepHoldingTheLockIsAnInternalFailure) {
    EXPECT_EQ(run(R"(
import probe
try:
    probe.parallel_log(False)
    result = "ran"
except BaseException as e:
    result = (type(e).__name__, str(e))
)"),
              "('InternalFailure', 'a parallel step started while holding the interpreter lock')");
}

// Every road that converts or computes lets other threads run: each call is seen to release
// the lock (a per-thread count, so no timing is involved). The sheet is large enough for
// the conversion to use the pool, which the lock check refuses under the lock.
TEST(LockRelease, ConversionsAndComputingGettersReleaseTheLock) {
    EXPECT_EQ(run(R"(
import probe
from read_excel_support import xlsx
rows = [["a", "b"]] + [[i, i * 0.5] for i in range(33000)]
reader = probe.read_excel(xlsx({"S": rows}))
sheet = reader.load_sheet(0)
calls = {
    "table_names": lambda: reader.table_names(),
    "__arrow_c_schema__": sheet.__arrow_c_schema__,
    "__arrow_c_array__": lambda: sheet.__arrow_c_array__(None),
    "width": lambda: sheet.width,
    "height": lambda: sheet.height,
    "total_height": lambda: sheet.total_height,
    "available_columns": sheet.available_columns,
}
held = []
for name, call in calls.items():
    before = probe.lock_releases()
    call()
    if probe.lock_releases() == before:
        held.append(name)
result = held
)"),
              "[]");
}

TEST(LoggingBridge, SecondInstallationFails) {
    auto r = install_logging_bridge();
    ASSERT_FALSE(r.has_value());
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    EXPECT_EQ(reinterpret_cast<PyObject*>(t), *internal_failure_type());
    Py_XDECREF(t);
    Py_XDECREF(v);
    Py_XDECREF(tb);
}

// Fails the test and ends the process if `body` has not returned within a minute: a
// once-cell that strands its waiters would otherwise hang the run.
template <class F>
void within_a_minute(F body) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done.load()) {
            std::fputs("once-cell test hung\n", stderr);
            std::_Exit(1);
        }
    });
    body();
    done.store(true);
    watchdog.join();
}

TEST(OnceCell, EveryKindOfCreatorFailureLetsTheNextCallerRetry) {
    within_a_minute([] {
        static OnceObject cell;
        int calls = 0;
        auto python_error = [&]() -> PyResult<Ref> {
            ++calls;
            return raise(PyExc_ValueError, "no type today");
        };
        EXPECT_FALSE(cell.get_or_init(python_error).has_value());
        EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
        PyErr_Clear();

        auto cpp_error = [&]() -> PyResult<Ref> {
            ++calls;
            throw std::runtime_error("creator threw");
        };
        EXPECT_THROW((void)cell.get_or_init(cpp_error), std::runtime_error);

        auto asks_itself = [&]() -> PyResult<Ref> {
            ++calls;
            auto inner = cell.get_or_init([]() -> PyResult<Ref> { return make_int(0); });
            if (!inner) return fail();
            return Ref::borrow(*inner);
        };
        EXPECT_FALSE(cell.get_or_init(asks_itself).has_value());
        EXPECT_TRUE(PyErr_ExceptionMatches(*internal_failure_type()));
        PyErr_Clear();

        auto works = [&]() -> PyResult<Ref> {
            ++calls;
            return make_str("made");
        };
        auto made = cell.get_or_init(works);
        ASSERT_TRUE(made.has_value());
        auto again = cell.get_or_init(works);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *made);
        EXPECT_EQ(calls, 4);
    });
}

TEST(OnceCell, WaitersOfAFailedCreationWakeAndOneOfThemCreates) {
    constexpr int kThreads = 6;
    static OnceObject cell;
    std::atomic<int> arrived{0}, creations{0}, threw{0}, succeeded{0};
    std::atomic<PyObject*> first_value{nullptr};
    std::atomic<bool> same_value{true};
    auto create = [&]() -> PyResult<Ref> {
        if (creations.fetch_add(1) == 0) {
            // Let every other thread reach the cell while this creation is under way.
            allow_threads([&] {
                while (arrived.load() < kThreads)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
            throw std::runtime_error("first creation fails");
        }
        return make_str("second creation");
    };
    within_a_minute([&] {
        GilRelease released;
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&] {
                GilAcquire gil;
                arrived.fetch_add(1);
                try {
                    auto value = cell.get_or_init(create);
                    if (!value) return;
                    ++succeeded;
                    PyObject* expected = nullptr;
                    if (!first_value.compare_exchange_strong(expected, *value) &&
                        expected != *value)
                        same_value = false;
                } catch (const std::runtime_error&) {
                    ++threw;
                }
            });
        for (auto& t : threads)
            t.join();
    });
    EXPECT_EQ(creations.load(), 2);
    EXPECT_EQ(threw.load(), 1);
    EXPECT_EQ(succeeded.load(), kThreads - 1);
    EXPECT_TRUE(same_value.load());
}

TEST(Dealloc, APendingExceptionSurvivesARecordWhoseDestructorRunsPython) {
    EXPECT_EQ(run(R"(
import probe, sys
seen = []
old, sys.unraisablehook = sys.unraisablehook, lambda u: seen.append(type(u.exc_value).__name__)
try:
    result = (probe.drop_with_pending(lambda: 1 / 0), probe.drop_with_pending(lambda: None), seen)
finally:
    sys.unraisablehook = old
)"),
              "('ValueError: pending', 'ValueError: pending', ['ZeroDivisionError'])");
}

TEST(GarbageCollection, ACycleThroughAHeldObjectIsFreed) {
    EXPECT_EQ(run(R"(
import gc, probe, weakref
class Box:
    pass
def make_cycle():
    box = Box()
    box.probe = probe.hold(box)
    return weakref.ref(box)
ref = make_cycle()
gc.collect()
result = ref() is None
)"),
              "True");
}

}  // namespace

PyResult<PyObject*> ClassTraits<Dropper>::type_object() {
    static OnceObject cell;
    return cell.get_or_init(
        [] { return ClassSpec::of<Dropper>("probe.Dropper", nullptr).create(); });
}

PyResult<PyObject*> ClassTraits<Probe>::type_object() {
    return g_probe_type.get_or_init([] {
        return ClassSpec::of<Probe>("probe.Probe", nullptr)
            .noargs_method("boom", &noargs_entry<Probe, Access::Shared, &boom>, nullptr)
            .noargs_method("oom", &noargs_entry<Probe, Access::Shared, &oom>, nullptr)
            .noargs_method("peek", &noargs_entry<Probe, Access::Shared, &peek>, nullptr)
            .fast_method("call_back", &method_entry<Probe, Access::Exclusive, kCallSig, &call_back>,
                         nullptr)
            .create();
    });
}

}  // namespace belvo::py
