// Every test process runs against a profile folder of its own, so no test reads or
// writes the developer's real ~/.mirel_ai. Tests that need a specific folder still set
// MIREL_AI_HOME themselves (ScopedEnv restores this one afterwards).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class IsolatedProfile : public ::testing::Environment {
 public:
  void SetUp() override {
    // A test process started by another test keeps the folder its parent chose.
    if (std::getenv("MIREL_TEST_PROFILE_ISOLATED") != nullptr) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "mirel-test-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    ::setenv("MIREL_AI_HOME", folder_.c_str(), 1);
    ::setenv("MIREL_TEST_PROFILE_ISOLATED", "1", 1);
  }
  void TearDown() override {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new IsolatedProfile);

}  // namespace
