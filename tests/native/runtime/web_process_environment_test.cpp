// Variables for the web processes stay out of the programs the host starts for the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "runtime/web_process_environment.h"

namespace hollet::runtime {
namespace {

bool has_entry(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(WebProcessEnvironment, OtherProgramsGetTheVariablesAsTheyWere) {
  ::setenv("HOLLET_TEST_WAS_SET", "player", 1);
  ::unsetenv("HOLLET_TEST_WAS_UNSET");
  set_for_web_processes("HOLLET_TEST_WAS_SET", "web");
  set_for_web_processes("HOLLET_TEST_WAS_UNSET", "web");
  // Set twice: the value from before the first time is the one kept.
  set_for_web_processes("HOLLET_TEST_WAS_SET", "web again");

  EXPECT_STREQ(std::getenv("HOLLET_TEST_WAS_SET"), "web again");
  EXPECT_STREQ(std::getenv("HOLLET_TEST_WAS_UNSET"), "web");

  const std::vector<std::string> others = environment_for_other_programs();
  EXPECT_TRUE(has_entry(others, "HOLLET_TEST_WAS_SET=player"));
  EXPECT_EQ(std::count_if(others.begin(), others.end(),
                          [](const std::string& entry) { return entry.starts_with("HOLLET_TEST_WAS_SET="); }),
            1);
  EXPECT_FALSE(std::any_of(others.begin(), others.end(),
                           [](const std::string& entry) { return entry.starts_with("HOLLET_TEST_WAS_UNSET="); }));
  if (const char* path = std::getenv("PATH")) {
    EXPECT_TRUE(has_entry(others, std::string("PATH=") + path));
  }
}

}  // namespace
}  // namespace hollet::runtime
