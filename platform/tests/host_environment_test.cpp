#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/machine.h"

namespace {

// Sets host variables for one test and puts them back after it.
class HostVariables {
 public:
  ~HostVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The programs installed beside the running one are found on a machine set up for none of
// them: PATH ends with their directory, and COMSPEC names the command processor there.
TEST(HostEnvironmentTest, OwnDirectoryAndCommandProcessor) {
  HostVariables variables;
  variables.Set("COMSPEC", nullptr);
  variables.Set("PATH", nullptr);
  platform::InitHost(0, nullptr);
  const std::string own = dos::ProgramPath().substr(0, dos::ProgramPath().rfind('\\'));
  EXPECT_EQ(dos::GetEnv("PATH"), own);
  EXPECT_EQ(dos::GetEnv("COMSPEC"), own + "\\COMMAND.COM");

  // What the user set stays; our directory is not added twice.
  variables.Set("COMSPEC", "/bin/true");
  variables.Set("PATH", "/usr/bin");
  platform::InitHost(0, nullptr);
  EXPECT_EQ(dos::GetEnv("COMSPEC"), "/bin/true");
  EXPECT_EQ(dos::GetEnv("PATH"), "C:\\usr\\bin;" + own);
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string host_own = std::string(self, size_t(n)).substr(0, std::string(self, size_t(n)).rfind('/'));
  variables.Set("PATH", (host_own + ":/usr/bin").c_str());
  platform::InitHost(0, nullptr);
  EXPECT_EQ(dos::GetEnv("PATH"), own + ";C:\\usr\\bin");
  platform::InitTest(platform::TestMachine());
}

}  // namespace
