// The formula functions' input readers inside an embedded interpreter, fed the hostile
// input of tests/calc_hostile_support.py: contexts whose items are no pairs, conversions
// that empty or drop the dictionary being read, conversions that raise, and the writer's
// hostile sheets through recalculate. Under the sanitizer build (run with
// PYTHONMALLOC=malloc) a read of a freed object is reported here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "python/calc_py.hpp"
#include "python/runtime/python.hpp"
#include "python/write_py.hpp"
#include "support/python_run.hpp"

namespace {

class Interpreter : public ::testing::Environment {
  public:
    void SetUp() override {
        belvo::testing::start_interpreter(
            {belvo::evaluate_method_def(), belvo::dependencies_method_def(),
             belvo::list_functions_method_def(), belvo::recalculate_method_def()},
            std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string());
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Interpreter);

TEST(CalcInput, HostileInputReadsNoFreedObject) {
    EXPECT_EQ(belvo::testing::run_python(R"(
import probe, calc_hostile_support as h
result = h.failures(probe.evaluate, probe.dependencies, probe.list_functions,
                    probe.recalculate)
)"),
              "[]");
}

}  // namespace
