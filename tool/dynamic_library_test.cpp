#include "tool/dynamic_library.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/as_user.h"
#include "tests/support/missing_peer.h"
#include "tool/run_settings.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using tool::testing::Installation;
using tool::testing::readFile;

std::string standIn(const char* name) { return tool::testing::binaryDir() + "/tool/" + name; }

// The text with each "@" replaced.
std::string expand(const std::string& text, const std::string& at) {
  std::string out;
  for (const char c : text) out += c == '@' ? at : std::string(1, c);
  return out;
}

// The text as a regular expression that matches it alone ("@" kept).
std::string literal(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\.^$|()[]{}*+?").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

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

// The plug-in library runs in the tool with its rights, so it is loaded only when no one else can
// change it. A member of the data folder's group (a process of its own) put one into a sticky sys
// folder, or rewrote one the group may write: not loaded, the call answers nothing, the result log
// says "ERROR PROGRAMM <library>: <why>" and standard error as well. Each case in a process of its own,
// as the binding lives for the process. The member may not reach the build folder (a checkout in a
// private folder): it copies the stand-in from the test's own folder.
TEST(TelcallTest, ALibraryOthersMayChangeIsNotLoaded) {
  if (::geteuid() != 0 || !tests::support::haveProgram("setpriv")) {
    KORVAN_MISSING_PEER("root and setpriv (Debian util-linux), to act as a member of the data folder's group");
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uid_t member = tests::support::unusedUser();
  const gid_t group = tests::support::unusedGroup();
  struct Case {
    const char* what;
    bool rootsFirst;      // root's library, 0664 and the group's, before the member writes it
    std::string refusal;  // "@" for the library
  };
  const std::vector<Case> cases = {
      {"put by a member into a sticky sys folder", false,
       "the file @ belongs to user " + std::to_string(member) +
           ", not to root or to this program's user; replace it with a new file whose content you have checked"},
      {"rewritten by a member where the group may write it", true,
       "others than its owner may write the file @ (owner root, mode 0664); replace it with a new file whose content "
       "you have checked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          bool refused = false;
          {
            Installation inst;
            const std::string library = inst.data() + "/sys/telmic.so";
            ::chmod(inst.root().c_str(), 0755);
            const std::string standInCopy = inst.root() + "/plugin_standin.so";
            std::filesystem::copy_file(standIn("plugin_standin.so"), standInCopy);
            ::chmod(standInCopy.c_str(), 0644);
            if (c.rootsFirst) {
              std::filesystem::copy_file(standIn("plugin_standin_a.so"), library);
              ASSERT_EQ(::chown(library.c_str(), 0, group), 0);
              ::chmod(library.c_str(), 0664);
            } else {
              ::chmod((inst.data() + "/sys").c_str(), 01777);
            }
            const bool written =
                tests::support::shellAsUser(member, group, "cat '" + standInCopy + "' > sys/telmic.so", inst.data());
            mutableRunSettings().programFile = inst.program();
            mutableRunSettings().CPATH = inst.data();
            const std::string out = inst.root() + "/calls.txt";
            ::setenv("STANDIN_OUT", out.c_str(), 1);
            ::setenv("STANDIN_ARGS", "", 1);
            const std::string refusal = expand(c.refusal, library);
            refused = written && !TELCALL({}).has_value() && !std::filesystem::exists(out) &&
                      tool::testing::logTexts(inst.resultLog()) ==
                          std::vector<std::string>{"ERROR PROGRAMM " + library + ": " + refusal};
          }
          std::exit(refused ? 0 : 3);
        },
        ::testing::ExitedWithCode(0),
        "telmic: warning: /.*/sys/telmic\\.so is not used: " + expand(literal(c.refusal), "/.*/sys/telmic\\.so") +
            "\\.");
  }
}

}  // namespace
}  // namespace tool
