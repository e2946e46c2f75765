#include "platform/ini/ini.h"
#include "tests/support/as_user.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/file/fault.h"
#include "platform/path/path.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace platform::ini {
namespace {

using tests::support::readFile;
using tests::support::TestFolder;

TEST(IniRules, ReadingFollowsTheProfileRules) {
  const std::string text =
      "; leading comment\r\n"
      "orphan=before any section\r\n"
      "[System]\r\n"
      "  Path =  /srv/korvan  \r\n"
      "path=second one loses\r\n"
      ";IDNR=commented\r\n"
      "   ; IDNR=also commented\r\n"
      "IDNR=4711 ; not a comment\r\n"
      "Empty=\r\n"
      "no equals sign\n"
      "eq=a=b\n"
      "[ system ]\n"
      "DAT1=second section loses\n"
      "[Fax] trailing text\n"
      "Type=2\n"
      "[EMPTY]\n";
  IniText ini(text);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"SYSTEM", "PATH", "/srv/korvan"},  // case-insensitive names, blanks trimmed, first key wins
      {"system", "idnr", "4711 ; not a comment"},
      {"SYSTEM", "EMPTY", ""},           // present but empty
      {"SYSTEM", "DAT1", std::nullopt},  // only in the second [system]: first section wins
      {"SYSTEM", "no equals sign", std::nullopt},
      {"SYSTEM", "eq", "a=b"},  // split at the first '='
      {"FAX", "TYPE", "2"},     // text after ']' ignored, LF line ends
      {" fax ", " type ", "2"},
      {"EMPTY", "X", std::nullopt},
      {"NOSUCH", "PATH", std::nullopt},
      {"", "orphan", std::nullopt},  // lines before the first section belong to none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.value(c.section, c.key), c.value) << "[" << c.section << "] " << c.key;
  }
  EXPECT_EQ(ini.keys("system"), (std::vector<std::string>{"Path", "IDNR", "Empty", "eq"}));
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"System", "Fax", "EMPTY"}));
}

TEST(IniRules, WritingKeepsOtherLinesAndDeletes) {
  IniText ini("; head\n[A]\nx=1\n\n[B]\ny=2\n");
  ini.set("a", "X", "10");                // replaced in place
  ini.set("A", "z", "3");                 // new key after the section's last line, before the blank line
  ini.set("C", "k", "v");                 // new section at the end
  ini.set("B", "missing", std::nullopt);  // deleting nothing changes nothing
  EXPECT_EQ(ini.text(), "; head\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\n[C]\r\nk=v\r\n");
  ini.set("b", "Y", std::nullopt);
  ini.removeSection("a");
  ini.removeSection("nosuch");
  EXPECT_EQ(ini.text(), "; head\r\n[B]\r\n[C]\r\nk=v\r\n");
  // A line break in a written value cannot make a new key.
  ini.set("C", "k", "v\r\nINJECTED=1");
  EXPECT_FALSE(ini.value("C", "INJECTED").has_value());
}

TEST(IniFile, ValuesRoundTripThroughTheFile) {
  TestFolder dir;
  const std::string file = dir.file("korvan.ini");
  const std::string values[] = {
      "20261214", "0", "-12.5", "/srv/korvan/dat", "a;b=c", "Auftr\x84ge Sch\x94n", "with  inner  blanks", "",
  };
  int n = 0;
  for (const auto& v : values) {
    std::string key = "K" + std::to_string(n++);
    ASSERT_TRUE(writeValue(file, "Test", key, v));
    EXPECT_EQ(readValue(file, "TEST", key), v);
  }
  // Blanks around a value are not kept (trimmed on reading, as by the profile functions).
  ASSERT_TRUE(writeValue(file, "Test", "padded", "  x  "));
  EXPECT_EQ(readValue(file, "Test", "padded"), "x");
  // Values are cut to 255 characters when read.
  ASSERT_TRUE(writeValue(file, "Test", "long", std::string(300, 'L') + "END"));
  EXPECT_EQ(readValue(file, "Test", "long"), std::string(255, 'L'));
  // Every line of the written file ends with CR LF; no temporary or stray file is left beside it.
  std::string content = readFile(file);
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\n') {
      ASSERT_TRUE(i > 0 && content[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  EXPECT_EQ(path::listFiles(dir.path(), "*"), (std::vector<std::string>{"korvan.ini", "korvan.ini.lck"}));
  // The file name may come in another case and with backslashes.
  EXPECT_EQ(readValue(dir.path() + "\\KORVAN.INI", "test", "k0"), "20261214");
}

TEST(IniFile, DeletingKeysAndSections) {
  TestFolder dir;
  const std::string file = dir.write("k.ini", "[A]\nx=1\ny=2\n[B]\nz=3\n");
  ASSERT_TRUE(writeValue(file, "a", "X", std::nullopt));
  EXPECT_FALSE(readValue(file, "A", "x").has_value());
  EXPECT_EQ(readValue(file, "A", "y"), "2");
  ASSERT_TRUE(deleteSection(file, "b"));
  EXPECT_TRUE(readKeys(file, "B").empty());
  EXPECT_EQ(readSections(file), std::vector<std::string>{"A"});
  // Deleting from a missing file creates nothing.
  ASSERT_TRUE(writeValue(dir.file("none.ini"), "A", "x", std::nullopt));
  ASSERT_TRUE(deleteSection(dir.file("none.ini"), "A"));
  EXPECT_FALSE(path::exists(dir.file("none.ini")));
}

TEST(IniFile, OddContentIsReadWithoutHarmAndRewrittenWhole) {
  TestFolder dir;
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  const std::string overlong = "[S]\nbig=" + std::string(1 << 20, 'x') + "\nafter=ok\n";
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"binary.ini", binary},
      {"binary-in-section.ini", "[S]\nk=a\x01\x02\xff" + std::string("\0b", 2) + "\n" + binary},
      {"overlong.ini", overlong},
      {"nosection.ini", "just=text\nno sections here\n"},
      {"empty.ini", ""},
      {"no-final-newline.ini", "[S]\nk=v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.write(c.name, c.content);
    (void)readValue(file, "S", "k");
    (void)readKeys(file, "S");
    (void)readSections(file);
    ASSERT_TRUE(writeValue(file, "New", "key", "value"));
    EXPECT_EQ(readValue(file, "NEW", "KEY"), "value");
  }
  EXPECT_EQ(readValue(dir.file("overlong.ini"), "S", "after"), "ok");
  EXPECT_EQ(readValue(dir.file("overlong.ini"), "S", "big"), std::string(255, 'x'));
  EXPECT_EQ(readValue(dir.file("no-final-newline.ini"), "S", "k"), "v");
  EXPECT_EQ(readValue(dir.file("binary-in-section.ini"), "S", "k"), std::string("a\x01\x02\xff\0b", 6));

  // A folder in place of the file, or a read-only folder (where neither the lock file nor the
  // temporary file can be made): the write fails and nothing is changed.
  ::mkdir(dir.file("folder.ini").c_str(), 0755);
  EXPECT_FALSE(readValue(dir.file("folder.ini"), "S", "k").has_value());
  EXPECT_FALSE(writeValue(dir.file("folder.ini"), "S", "k", "v"));
  {
    const std::string file = dir.write("ro/k.ini", "[S]\nk=old\n");
    file::FaultInjection readOnly({.call = file::Call::kOpen,
                                   .nth = 1,
                                   .error = EROFS,
                                   .times = file::FaultInjection::kEvery,
                                   .pathPart = "/ro/"});
    EXPECT_FALSE(writeValue(file, "S", "k", "new"));
    EXPECT_TRUE(readOnly.fired());
    EXPECT_EQ(readFile(file), "[S]\nk=old\n");
  }
}

TEST(IniFile, RewriteKeepsModeAndLinks) {
  TestFolder dir;
  std::string real = dir.write("conf/real.ini", "[A]\nx=1\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  std::string link = dir.file("korvan.ini");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(writeValue(link, "A", "y", "2"));
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(real), "[A]\r\nx=1\r\ny=2\r\n");
}

// Two processes writing different keys of one file at the same time: the lock and the
// read-modify-write keep every key of both.
TEST(IniFile, ConcurrentWritersFromTwoProcessesLoseNoKey) {
  TestFolder dir;
  const std::string file = dir.write("shared.ini", "[Start]\nx=1\n");
  constexpr int kKeys = 60;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kKeys; ++i) {
        ok = writeValue(file, "Run", "P" + std::to_string(c) + "K" + std::to_string(i), std::to_string(i)) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children[c] = pid;
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(readKeys(file, "Run").size(), 2u * kKeys);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kKeys; ++i) {
      EXPECT_EQ(readValue(file, "run", "p" + std::to_string(c) + "k" + std::to_string(i)), std::to_string(i));
    }
  }
  EXPECT_EQ(readValue(file, "START", "X"), "1");
}

// The service and the tool may run as different users of the data folder's group: the INI and its
// lock file that one of them made under its umask do not stop the other's writes.
TEST(IniFile, SecondUserWritesBesideTheFirst) {
  using tests::support::runAsUser;
  constexpr gid_t kDataGroup = 4242;
  TestFolder dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string data = dir.path() + "/data";
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  ASSERT_EQ(::chown(data.c_str(), 0, kDataGroup), 0);
  ASSERT_EQ(::chmod(data.c_str(), 02770), 0);
  const std::string file = data + "/korvan.ini";
  const auto write = [&](uid_t uid, mode_t mask, const char* section, const char* key, const char* value) {
    return runAsUser(
        uid, uid, mask, [&] { return writeValue(file, section, key, value); }, kDataGroup);
  };
  ASSERT_TRUE(write(4001, 022, "ERROR", "ZAHL", "1"));
  ASSERT_TRUE(write(4002, 077, "TIMER", "LAST", "2"));
  ASSERT_TRUE(write(4001, 022, "ERROR", "ZAHL", "3"));
  EXPECT_EQ(readValue(file, "ERROR", "ZAHL"), "3");
  EXPECT_EQ(readValue(file, "TIMER", "LAST"), "2");
}

// A member of the data folder's group puts a FIFO at the INI's lock file: a write neither hangs nor
// goes ahead without the lock; it fails, the file unchanged, and a line names the lock file.
TEST(IniFile, AFifoAtTheLockFilesNameStopsTheWriteWithALine) {
  TestFolder dir;
  const std::string file = dir.write("korvan.ini", "[A]\r\nx=1\r\n");
  ASSERT_EQ(::mkfifo((file + ".lck").c_str(), 0666), 0);
  const auto write = tests::support::runInChild([&] { return !writeValue(file, "A", "x", "2"); });
  EXPECT_TRUE(write.answered) << write.errors;
  EXPECT_EQ(write.errors, "lock file " + file + ".lck is a FIFO, not a regular file: refused; remove it\n");
  EXPECT_EQ(readFile(file), "[A]\r\nx=1\r\n");
}

}  // namespace
}  // namespace platform::ini
