/*
 * Tests GETINI and SETINI against a korvan.ini in a fresh test folder. It checks how the type of
 * the default picks the way a stored value is read, where a value is cut off, that written values
 * read back and removed keys vanish, that a failed save leaves one trace line and no stray file,
 * and that two processes writing the same INI lose no key. Each fixture builds a ServiceState on
 * its folder with a fixed clock and points KORVAN_LOCKDIR at a locks folder inside it.
 */
#include "service/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "platform/process/process.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace service {
namespace {

using tests::support::readFile;
using tests::support::TestFolder;

const platform::clock::TestClock& testClock() {
  static const platform::clock::TestClock clock({2026, 3, 10, 12, 0, 0});
  return clock;
}

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : state(folder.path(), "korvan", "korvan", testClock()) {
    ::setenv("KORVAN_LOCKDIR", folder.file("locks").c_str(), 1);
  }
  void writeIni(const std::string& text) { folder.write("korvan.ini", text); }

  TestFolder folder;
  ServiceState state;
};

// One stored value and what GETINI answers for it under each of the three default types.
struct TypedCase {
  const char* stored;  // nullptr: the key is missing
  int number;          // GETINI with the default 7
  const char* text;    // GETINI with the default "dflt"
  base::Date date;     // GETINI with the default 01.01.2020
};

TEST_F(SettingsTest, DefaultTypeDecidesTheResult) {
  const base::Date fallback = base::Date::fromYmd(2020, 1, 1);
  // Numbers take the leading integer after blanks ("12abc" → 12, "-3.9" → -3, "abc" → 0), and text
  // comes back trimmed. A missing or blank value gives every default. A date needs eight digits
  // forming a real day, so "2026123" and "20261332" give an empty Date rather than the fallback.
  const std::vector<TypedCase> cases = {
      {nullptr, 7, "dflt", fallback},
      {"", 7, "dflt", fallback},
      {"    ", 7, "dflt", fallback},
      {"12abc", 12, "12abc", {}},
      {"  42  ", 42, "42", {}},
      {"-3.9", -3, "-3.9", {}},
      {"abc", 0, "abc", {}},
      {"20261231", 20261231, "20261231", base::Date::fromYmd(2026, 12, 31)},
      {"2026123", 2026123, "2026123", {}},
      {"20261332", 20261332, "20261332", {}},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.stored == nullptr ? "<missing>" : c.stored);
    // Each case rewrites the whole file, so no key is left over from the case before; the missing
    // case writes the section alone.
    writeIni(c.stored == nullptr ? "[SYSTEM]\r\n" : std::string("[SYSTEM]\r\nKEY=") + c.stored + "\r\n");
    EXPECT_EQ(GETINI(state, "SYSTEM", "KEY", 7), c.number);
    EXPECT_EQ(GETINI(state, "SYSTEM", "KEY", "dflt"), c.text);
    EXPECT_EQ(GETINI(state, "SYSTEM", "KEY", fallback), c.date);
  }
}

TEST_F(SettingsTest, ValueEndsAtNulAndAfter255Characters) {
  // The literal holds a NUL, so its length comes from sizeof minus the terminator rather than from
  // strlen. Section and key names match whatever their case and the blanks around the key.
  static const char kHead[] = "[system]\r\n key = ab\0cd \r\nLONG=";
  writeIni(std::string(kHead, sizeof kHead - 1) + std::string(300, 'x') + "\r\n");
  EXPECT_EQ(GETINI(state, "SYSTEM", "KEY"), "ab");
  EXPECT_EQ(GETINI(state, "System", "Long"), std::string(255, 'x'));
}

// SETINI keeps the other keys of a section. It writes a date as eight digits and a double as
// "2.5". An empty Date written is read back as the fallback, and a SETINI without a value removes
// just that key.
TEST_F(SettingsTest, WrittenValuesReadBack) {
  writeIni("[ERROR]\r\nZAHL=5\r\nOTHER=keep\r\n");
  SETINI(state, "ERROR", "ZAHL", 6);
  SETINI(state, "ERROR", "DATE", base::Date::fromYmd(2026, 3, 10));
  SETINI(state, "BACKUP", "DATE", base::Date());
  SETINI(state, "SYSTEM", "TEXT", "  a b ");
  SETINI(state, "SYSTEM", "RATE", 2.5);
  const std::string ini = folder.file("korvan.ini");
  EXPECT_EQ(platform::ini::readValue(ini, "ERROR", "ZAHL"), "6");
  EXPECT_EQ(platform::ini::readValue(ini, "ERROR", "DATE"), "20260310");
  EXPECT_EQ(platform::ini::readValue(ini, "ERROR", "OTHER"), "keep");
  EXPECT_EQ(platform::ini::readValue(ini, "SYSTEM", "RATE"), "2.5");
  EXPECT_EQ(GETINI(state, "BACKUP", "DATE", base::Date::fromYmd(2020, 1, 1)), base::Date::fromYmd(2020, 1, 1));
  EXPECT_EQ(GETINI(state, "ERROR", "DATE", base::Date()), base::Date::fromYmd(2026, 3, 10));
  EXPECT_EQ(GETINI(state, "SYSTEM", "TEXT"), "a b");
  SETINI(state, "ERROR", "OTHER");
  EXPECT_EQ(platform::ini::readValue(ini, "ERROR", "OTHER"), std::nullopt);
  EXPECT_EQ(platform::ini::readValue(ini, "ERROR", "ZAHL"), "6");
}

TEST_F(SettingsTest, FailedWriteIsTracedAndLeavesNothingBehind) {
  // An INI that is a folder cannot be replaced.
  std::filesystem::create_directory(folder.file("korvan.ini"));
  SETINI(state, "ERROR", "ZAHL", 1);
  // The clock's time, the tag, then the file, section and key that could not be saved.
  EXPECT_EQ(readFile(folder.file("korvan.deb")),
            "10.03.26 12:00:00 000 ERROR INI SAVE " + folder.file("korvan.ini") + " [ERROR] ZAHL\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("korvan.ini")));
  // Only these entries may remain after the failure: no temporary file is left beside the INI.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "korvan.ini" || name == "korvan.deb" || name == "korvan.ini.lck" || name == "locks") << name;
  }
}

// Run as a child process by TwoProcessesLoseNoKey: writes its own keys one by one.
TEST(SettingsChild, WriteKeys) {
  const char* childSetting = std::getenv("KORVAN_INI_CHILD");
  if (childSetting == nullptr) {
    GTEST_SKIP() << "only run as a child of the concurrency test";
  }
  // KORVAN_INI_CHILD holds "folder:id"; the child runs with the real process clock.
  const std::string text = childSetting;
  const auto colon = text.find(':');
  ServiceState state(text.substr(0, colon), "korvan", "korvan", platform::clock::processClock());
  const std::string id = text.substr(colon + 1);
  // Each child adds 100 keys of its own and rewrites one shared key 100 times, so the two
  // processes' saves of the same sections interleave.
  for (int n = 0; n < 100; ++n) {
    SETINI(state, "KEYS", "K" + id + "_" + std::to_string(n), n);
    SETINI(state, "SHARED", "LAST" + id, n);
  }
}

TEST_F(SettingsTest, TwoProcessesLoseNoKey) {
  writeIni("[SYSTEM]\r\nIDNR=0042\r\n");
  std::vector<platform::process::Child> children;
  for (const char* id : {"A", "B"}) {
    ::setenv("KORVAN_INI_CHILD", (folder.path() + ":" + id).c_str(), 1);
    // /proc/self/exe starts this same test binary again, filtered to the child test; the variable
    // is set just before each start so each child gets its own id.
    children.push_back(platform::process::Child::start({"/proc/self/exe", "--gtest_filter=SettingsChild.WriteKeys"},
                                                       {folder.path(), true}));
    ASSERT_TRUE(children.back().started());
  }
  ::unsetenv("KORVAN_INI_CHILD");
  for (auto& child : children) {
    EXPECT_EQ(child.wait(), 0);
  }
  const std::string ini = folder.file("korvan.ini");
  // 2 children × 100 keys; the last shared values must be 99, and IDNR keeps its leading zeros.
  EXPECT_EQ(platform::ini::readKeys(ini, "KEYS").size(), 200u);
  for (const char* id : {"A", "B"}) {
    for (int n = 0; n < 100; ++n) {
      EXPECT_EQ(GETINI(state, "KEYS", "K" + std::string(id) + "_" + std::to_string(n), -1), n);
    }
    EXPECT_EQ(GETINI(state, "SHARED", "LAST" + std::string(id), -1), 99);
  }
  EXPECT_EQ(GETINI(state, "SYSTEM", "IDNR"), "0042");
}

}  // namespace
}  // namespace service
