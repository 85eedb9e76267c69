// The write functions' input readers inside an embedded interpreter, fed the hostile
// values of tests/write_hostile_support.py: conversions that empty or drop the list or dict
// being read, and conversions that raise. Under the sanitizer build (run with
// PYTHONMALLOC=malloc, so that every Python object is a malloc block AddressSanitizer
// watches) a read of a freed container is reported here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/python_run.hpp"
#include "python/runtime/python.hpp"
#include "python/write_py.hpp"

namespace {

class Interpreter : public ::testing::Environment {
  public:
    void SetUp() override {
        belvo::testing::start_interpreter(
            {belvo::write_excel_turbo_method_def(), belvo::write_excel_turbo_stream_method_def(),
             belvo::write_excel_turbo_bytes_method_def()},
            std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string());
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Interpreter);

TEST(WriteInput, HostileConversionsOnEveryRoadReadNoFreedContainer) {
    EXPECT_EQ(belvo::testing::run_python(R"(
import probe, write_hostile_support as h
writers = h.roads(probe.write_excel_turbo_bytes, probe.write_excel_turbo,
                  probe.write_excel_turbo_stream)
result = h.failures(writers)
)"),
              "[]");
}

}  // namespace
