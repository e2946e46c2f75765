#include "tool/dynamic_library.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tool/run_settings.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using tool::testing::Installation;
using tool::testing::readFile;

std::string standIn(const char* name) { return tool::testing::binaryDir() + "/tool/" + name; }

TEST(DllTestTest, LoadsAndFrees) {
  EXPECT_TRUE(DLLTEST("libmariadb.so.3"));  // the MySQL client library the gate looks for
  EXPECT_TRUE(DLLTEST(standIn("plugin_standin.so")));
  EXPECT_FALSE(DLLTEST("libkorvan-missing.so.1"));
  EXPECT_FALSE(DLLTEST(""));
}

// The binding lives for the process, so this one test walks through its life in order.
TEST(TelcallTest, BindsOnceCallsWithUpToNineValuesAndRefusesTen) {
  Installation inst;
  mutableRunSettings().programFile = inst.program();
  const std::string out = inst.root() + "/calls.txt";
  ::setenv("STANDIN_OUT", out.c_str(), 1);
  EXPECT_EQ(pluginLibrary(), inst.data() + "/sys/telmic.so");

  // No library yet: no value, and no binding kept.
  ::setenv("STANDIN_ARGS", "", 1);
  EXPECT_FALSE(TELCALL({}).has_value());

  std::filesystem::copy_file(standIn("plugin_standin.so"), inst.data() + "/sys/telmic.so");
  EXPECT_EQ(TELCALL({}), 1001);

  ::setenv("STANDIN_ARGS", "snsssssss", 1);
  const std::vector<PluginValue> nine = {std::string("MAKEPDF"), std::int64_t{42}, std::string("c"),
                                         std::string("d"),       std::string(""),  std::string("f"),
                                         std::string("g"),       std::string("h"), std::string("i")};
  EXPECT_EQ(TELCALL(nine), 1002);

  std::vector<PluginValue> ten = nine;
  ten.push_back(std::string("j"));
  EXPECT_FALSE(TELCALL(ten).has_value());

  // The library on disk may go; the process keeps its binding.
  std::filesystem::remove(inst.data() + "/sys/telmic.so");
  ::setenv("STANDIN_ARGS", "ss", 1);
  EXPECT_EQ(TELCALL({std::string("MAKEPDF"), std::string("0000123")}), 1003);

  EXPECT_EQ(readFile(out), "call 1:\ncall 2: MAKEPDF 42 c d  f g h i\ncall 3: MAKEPDF 0000123\n");
}

// A library that has only the entry with the appended "A", run in a process of its own.
TEST(TelcallTest, FallsBackToTheEntryWithA) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = false;
        {
          Installation inst;
          mutableRunSettings().programFile = inst.program();
          std::filesystem::copy_file(standIn("plugin_standin_a.so"), inst.data() + "/sys/telmic.so");
          ::setenv("STANDIN_OUT", (inst.root() + "/calls.txt").c_str(), 1);
          ::setenv("STANDIN_ARGS", "s", 1);
          const auto r = TELCALL({std::string("MAKEPDF")});
          ok = r == 1001 && readFile(inst.root() + "/calls.txt") == "call 1: MAKEPDF\n";
        }
        std::exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tool
