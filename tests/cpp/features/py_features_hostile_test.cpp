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
        const std::filesystem::path tests =
            std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
        belvo::testing::start_interpreter(
            {belvo::splice_sparklines_method_def(), belvo::write_threaded_comments_method_def(),
             belvo::dependency_query_method_def()},
            (tests / "features").string());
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
