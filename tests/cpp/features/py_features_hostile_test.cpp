// The feature functions' readers of Python containers inside an embedded interpreter, fed
// the hostile keys and values of tests/features/features_hostile_support.py: comparisons and
// conversions that replace or empty the list or dict being read, and the same raising. Under
// the sanitizer build (run with PYTHONMALLOC=malloc, so that every Python object is a malloc
// block AddressSanitizer watches) a read of a freed container is reported here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "python/dependency_query_py.hpp"
#include "python/features_sparklines_py.hpp"
#include "python/features_threads_py.hpp"
#include "python/runtime/python.hpp"
#include "support/python_run.hpp"

namespace {

class Interpreter : public ::testing::Environment {
  public:
    void SetUp() override {
        Py_InitializeEx(0);
        PyObject* module = PyModule_New("probe");
        for (PyMethodDef* def :
             {belvo::splice_sparklines_method_def(), belvo::write_threaded_comments_method_def(),
              belvo::dependency_query_method_def()})
            PyModule_AddObject(module, def->ml_name, PyCFunction_NewEx(def, module, nullptr));
        PyDict_SetItemString(PyImport_GetModuleDict(), "probe", module);
        Py_DECREF(module);
        const std::filesystem::path tests =
            std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
        const std::string features_dir = (tests / "features").string();
        PyObject* dir = PyUnicode_FromString(features_dir.c_str());
        PyList_Insert(PySys_GetObject("path"), 0, dir);
        Py_DECREF(dir);
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Interpreter);

TEST(FeaturesInput, HostileKeysAndConversionsReadNoFreedContainer) {
    EXPECT_EQ(belvo::testing::run_python(R"(
import probe, features_hostile_support as h
fns = {name: getattr(probe, name)
       for name in ("splice_sparklines", "write_threaded_comments", "dependency_query")}
result = h.failures(fns)
)"),
              "[]");
}

}  // namespace
