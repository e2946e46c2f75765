// Archives written here are read back by Python's zipfile, unzip and zipinfo; archives made by
// Python are read here.
#include "platform/zip/zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "platform/file/fault.h"
#include "tests/support/command.h"
#include "tests/support/file_time.h"
#include "tests/support/files.h"
#include "tests/support/missing_peer.h"
#include "tests/support/peer.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"

namespace platform::zip {
namespace {

namespace fs = std::filesystem;
using platform::clock::DateTime;
using tests::support::localTime;
using tests::support::readFile;
using tests::support::runCommand;
using tests::support::setFileTime;
using tests::support::sourceFile;
using tests::support::TestFolder;
using tests::support::writeFile;

// Formats a date the way the dump script prints it, so our listing's times can be compared with
// Python's as text.
std::string text(const DateTime& t) { return platform::clock::formatDateTime(t); }

// One entry as zipfile reports it: the name, the uncompressed size and the date come from one
// output line, and the content from the file the script extracted for that entry.
struct Dumped {
  std::string name;
  uint64_t size = 0;
  std::string date;
  std::string content;
};

class ZipArchive : public ::testing::Test {
 protected:
  // Every test here reads its archives back with Python's zipfile and the Debian unzip and zipinfo
  // commands, so a missing one is reported as a missing peer before any archive is made.
  void SetUp() override {
    KORVAN_NEED_PEER(tests::support::missingPython("zipfile"));
    if (runCommand({"unzip", "-v"}).exitCode != 0 || runCommand({"zipinfo", "-h"}).exitCode != 0) {
      KORVAN_MISSING_PEER("unzip and zipinfo (Debian unzip)");
    }
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Writes a file below the test folder, making its parent folders, and sets its modification
  // time; the default lies on an even second, so the two-second DOS time stores it unchanged.
  fs::path file(const std::string& name, const std::string& content,
                const DateTime& time = localTime(2024, 5, 6, 7, 8, 10)) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    writeFile(p, content);
    setFileTime(p, time);
    return p;
  }

  // The archive as Python's zipfile reads it; entries' contents included.
  std::vector<Dumped> dump(const fs::path& archive) {
    // Each dump gets a folder of its own (dump0, dump1, …), so the contents of an earlier dump are
    // never read in place of a later one.
    const fs::path out = dir_ / ("dump" + std::to_string(dumps_++));
    fs::create_directories(out);
    auto r = runCommand(
        {"/usr/bin/python3", sourceFile("platform/zip/testdata/zip_dump.py"), archive.string(), out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    std::vector<Dumped> entries;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
      // Lines starting with "check " carry zipfile's verdict on the whole archive; "check None"
      // means it found no bad entry, and anything else fails the test.
      if (line.rfind("check ", 0) == 0) {
        EXPECT_EQ(line, "check None") << "zipfile found a damaged entry";
        continue;
      }
      // Every other line is name, tab, size, tab, date; the content file is named by the entry's
      // index, so the third entry is read from "2".
      Dumped d;
      const size_t a = line.find('\t');
      const size_t b = line.find('\t', a + 1);
      d.name = line.substr(0, a);
      d.size = std::stoull(line.substr(a + 1, b - a - 1));
      d.date = line.substr(b + 1);
      d.content = readFile(out / std::to_string(entries.size()));
      entries.push_back(d);
    }
    return entries;
  }

  TestFolder dir_;
  int dumps_ = 0;
};

// The first add finds no archive and writes a new one; the next two append, so the result holds
// four entries in the order they were added.
TEST_F(ZipArchive, MadeAndExtendedArchivesReadBackElsewhereWithTheFilesDates) {
  const fs::path archive = path("dataalka.zip");
  const fs::path a = file("in/A0001234.LOG", "ORDER_REF=100-0001234\r\n", localTime(2023, 7, 14, 9, 8, 6));
  const fs::path b = file("in/ack_77.txt", std::string(5000, 'x') + "end", localTime(2024, 2, 29, 23, 59, 58));
  ASSERT_TRUE(add(archive.string(), {a.string()}, 9, Folders::kWithout));
  ASSERT_TRUE(add(archive.string(), {b.string(), a.string()}, 9, Folders::kWithout));
  // The same name a second time: both entries stay, the newer one later.
  writeFile(a, "second version");
  // An odd second is stored as the even one before it.
  setFileTime(a, localTime(2023, 7, 15, 10, 0, 7));
  // Level 7 still deflates; only level 0 would store the data as it is.
  ASSERT_TRUE(add(archive.string(), {a.string()}, 7, Folders::kWithout));

  std::vector<Dumped> d = dump(archive);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].name, "A0001234.LOG");
  EXPECT_EQ(d[0].date, "2023-07-14 09:08:06");
  EXPECT_EQ(d[0].content, "ORDER_REF=100-0001234\r\n");
  EXPECT_EQ(d[1].name, "ack_77.txt");
  EXPECT_EQ(d[1].date, "2024-02-29 23:59:58");
  EXPECT_EQ(d[1].size, 5003u);
  EXPECT_EQ(d[2].name, "A0001234.LOG");
  EXPECT_EQ(d[2].content, "ORDER_REF=100-0001234\r\n");
  EXPECT_EQ(d[3].name, "A0001234.LOG");
  EXPECT_EQ(d[3].date, "2023-07-15 10:00:06");
  EXPECT_EQ(d[3].content, "second version");

  // Our own listing says the same; the two command-line readers agree and find no fault.
  std::optional<std::vector<Entry>> entries = list(archive.string());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ((*entries)[i].name, d[i].name);
    EXPECT_EQ(text((*entries)[i].time), d[i].date);
    EXPECT_EQ((*entries)[i].size, d[i].size);
  }
  auto unzipList = runCommand({"unzip", "-l", archive.string()});
  EXPECT_EQ(unzipList.exitCode, 0);
  // unzip -l shows minutes only, so the seconds are not part of the searched text.
  EXPECT_NE(unzipList.output.find("2023-07-14 09:08   A0001234.LOG"), std::string::npos) << unzipList.output;
  EXPECT_NE(unzipList.output.find("2023-07-15 10:00   A0001234.LOG"), std::string::npos) << unzipList.output;
  EXPECT_NE(unzipList.output.find("4 files"), std::string::npos) << unzipList.output;
  auto info = runCommand({"zipinfo", archive.string()});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_NE(info.output.find("ack_77.txt"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("defX"), std::string::npos) << info.output;  // level 9: deflated, maximum
  EXPECT_EQ(runCommand({"unzip", "-tq", archive.string()}).exitCode, 0);

  // Extraction takes the later of two entries of one name.
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  // Both entries named A0001234.LOG are visited; the position of the last match is the one
  // extracted.
  ASSERT_TRUE(extract(archive.string(), "A0001234.LOG", out.string()));
  EXPECT_EQ(readFile(out / "A0001234.LOG"), "second version");
  ASSERT_TRUE(extract(archive.string(), "ack_77.txt", out.string()));
  EXPECT_EQ(readFile(out / "ack_77.txt").size(), 5003u);
  EXPECT_FALSE(extract(archive.string(), "ACK_77.TXT", out.string()));  // names are exact
  EXPECT_FALSE(fs::exists(out / "ACK_77.TXT"));
}

TEST_F(ZipArchive, WithFoldersEntriesCarryThePathAndCreateReplacesAnOlderArchive) {
  const fs::path a = file("data/DATEN/KS1000.DBF", "table");
  const fs::path b = file("data/korvan.log", "log");
  const fs::path archive = path("zip_mo.zip");
  writeFile(archive, "an older archive of last Monday");
  const std::string relative = fs::relative(a, fs::current_path()).string();  // a relative name is made absolute
  ASSERT_TRUE(create(archive.string(), {relative, b.string()}, 7, Folders::kWith));
  std::vector<Dumped> d = dump(archive);
  ASSERT_EQ(d.size(), 2u);
  // a and b are absolute paths below the test folder, and the entry is that path without its
  // leading '/'.
  EXPECT_EQ(d[0].name, a.string().substr(1));
  EXPECT_EQ(d[1].name, b.string().substr(1));
  EXPECT_EQ(d[1].content, "log");
  // The older archive is replaced whole, and only when the new one is complete.
  ASSERT_FALSE(create(archive.string(), {b.string(), (dir_ / "missing.txt").string()}, 7, Folders::kWith));
  EXPECT_EQ(dump(archive).size(), 2u);
  // No temporary is left beside the archive; the test takes a temporary's name to contain ".~".
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << "temporary left: " << e.path();
  }
  // Levels outside 0 to 9 are refused before the archive is opened or rolled back.
  EXPECT_FALSE(create(archive.string(), {b.string()}, 10, Folders::kWith));  // no such level
  EXPECT_FALSE(add(archive.string(), {b.string()}, -1, Folders::kWith));
}

// Archives here grow every day by a file or two; an append must not rewrite what is there.
TEST_F(ZipArchive, AppendToALargeArchiveWritesOnlyAtItsEnd) {
  // 50 MiB of pseudo-random bytes from a fixed seed, so every run writes the same archive; at
  // level 0 the entry's data is stored as it is.
  std::string big(50 << 20, '\0');
  std::mt19937_64 random(42);
  for (size_t i = 0; i + 8 <= big.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(&big[i], &v, 8);
  }
  const fs::path archive = path("DATASHOP.ZIP");
  ASSERT_TRUE(create(archive.string(), {file("big.bin", big).string()}, 0, Folders::kWithout));
  // Frees the 50 MiB before the archive is read back.
  big.clear();
  const std::string before = readFile(archive);
  struct stat old;
  ASSERT_EQ(::stat(archive.c_str(), &old), 0);

  ASSERT_TRUE(add(archive.string(), {file("order1.xml", "<ORDER/>").string()}, 9, Folders::kWithout));
  const std::string after = readFile(archive);
  struct stat now;
  ASSERT_EQ(::stat(archive.c_str(), &now), 0);
  // The same inode shows the entry was appended in place, not written under a temporary name and
  // renamed.
  EXPECT_EQ(now.st_ino, old.st_ino);  // the same file, not a rewritten copy
  // Everything before the old central directory (a few dozen bytes at the end) is as it was.
  const size_t kept = before.size() - 256;
  EXPECT_TRUE(after.compare(0, kept, before, 0, kept) == 0);
  std::vector<Dumped> d = dump(archive);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].size, 50u << 20);
  EXPECT_EQ(d[1].content, "<ORDER/>");
}

// A failure at any system call of an append puts the archive back byte for byte.
TEST_F(ZipArchive, FailedAppendLeavesTheArchiveAsItWas) {
  using platform::file::Call;
  const fs::path archive = path("datacopo.zip");
  ASSERT_TRUE(add(archive.string(), {file("one.cop", "first order").string()}, 9, Folders::kWithout));
  ASSERT_TRUE(add(archive.string(), {file("two.log", "reply").string()}, 9, Folders::kWithout));
  const std::string before = readFile(archive);
  const fs::path next = file("three.cop", std::string(200000, 'z'));

  // For each kind of call, the nth such call fails with ENOSPC, and nth grows until the fault no
  // longer fires, which means the add finished with fewer such calls.
  for (Call call : {Call::kPwrite, Call::kPread, Call::kRead, Call::kFsync, Call::kFtruncate, Call::kOpen}) {
    for (int nth = 1;; ++nth) {
      bool fired;
      bool ok;
      {
        // The injection ends with this scope, so the reads and checks that follow are not failed
        // by it.
        platform::file::FaultInjection fault(call, nth, ENOSPC);
        ok = add(archive.string(), {next.string()}, 9, Folders::kWithout);
        fired = fault.fired();
      }
      if (!fired) {
        ASSERT_TRUE(ok) << "call " << static_cast<int>(call) << " #" << nth;
        break;
      }
      EXPECT_FALSE(ok) << "call " << static_cast<int>(call) << " #" << nth;
      // Every failed add must leave the archive byte for byte as it was and remove its undo file.
      ASSERT_EQ(readFile(archive), before) << "call " << static_cast<int>(call) << " #" << nth;
      ASSERT_FALSE(fs::exists(archive.string() + ".undo")) << "call " << static_cast<int>(call) << " #" << nth;
    }
    // The append that finally went through is taken back for the next kind of call.
    std::vector<Dumped> d = dump(archive);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[2].size, 200000u);
    // The successful append is undone by hand, so the next kind of call starts from the same
    // two-entry archive.
    writeFile(archive, before);
  }

  // Not an archive, or a file that cannot be read: nothing changes.
  EXPECT_FALSE(add(archive.string(), {(dir_ / "missing.cop").string()}, 9, Folders::kWithout));
  EXPECT_EQ(readFile(archive), before);
  const fs::path notZip = file("notes.zip", "just some text, no archive");
  // minizip finds no end record in the text file, so nothing is written and the file keeps its
  // text.
  EXPECT_FALSE(add(notZip.string(), {next.string()}, 9, Folders::kWithout));
  EXPECT_EQ(readFile(notZip), "just some text, no archive");
  EXPECT_FALSE(list(notZip.string()));
  EXPECT_FALSE(list(path("missing.zip").string()));
}

// A process killed at any system call of an append leaves an archive that the next list, extract or
// add finds as it was before, or with the whole new entry, and nothing beside it.
TEST_F(ZipArchive, AnAppendCutOffByAKillIsTakenBackByTheNextUse) {
  using platform::file::Call;
  const fs::path archive = path("datascan.zip");
  ASSERT_TRUE(add(archive.string(), {file("one.xml", "<one/>").string()}, 9, Folders::kWithout));
  ASSERT_TRUE(add(archive.string(), {file("two.xml", std::string(70000, 't')).string()}, 9, Folders::kWithout));
  const std::string before = readFile(archive);
  const fs::path next = file("three.xml", std::string(100000, 'z'));
  const fs::path last = file("four.xml", "<four/>");
  // Counts the children actually killed; the check after the loops shows the injection cut appends
  // off at many points.
  int kills = 0;
  for (Call call :
       {Call::kOpen, Call::kWrite, Call::kPwrite, Call::kFsync, Call::kFtruncate, Call::kRename, Call::kUnlink}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(platform::file::callName(call)) + " " + std::to_string(nth));
      // Each round starts again from the two-entry archive, since the killed child may have
      // changed it.
      writeFile(archive, before);
      // The child runs one add with a kill at the nth call of this kind; if it exits normally, the
      // add needed fewer such calls and this kind is done, with exit status 0 required.
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        platform::file::FaultInjection kill(call, nth, platform::file::FaultInjection::Action::kKill);
        ::_exit(add(archive.string(), {next.string()}, 9, Folders::kWithout) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      ++kills;
      // Every other time a list comes first, else the next add.
      if (nth % 2 == 0) {
        ASSERT_TRUE(list(archive.string()));
      }
      ASSERT_TRUE(add(archive.string(), {last.string()}, 9, Folders::kWithout));
      std::vector<std::string> names;
      for (const Dumped& d : dump(archive)) names.push_back(d.name);
      const std::vector<std::string> without = {"one.xml", "two.xml", "four.xml"};
      const std::vector<std::string> with = {"one.xml", "two.xml", "three.xml", "four.xml"};
      // A kill may land before or after the new entry is complete, so either set of names is
      // accepted, but nothing in between.
      EXPECT_TRUE(names == without || names == with) << ::testing::PrintToString(names);
      std::vector<std::string> files;
      for (const auto& e : fs::directory_iterator(dir_.path())) {
        if (e.path().filename().string().starts_with("datascan.zip")) files.push_back(e.path().filename().string());
      }
      // Neither an undo file nor a temporary may be left beside the archive.
      EXPECT_EQ(files, std::vector<std::string>{"datascan.zip"});
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(kills, 10);

  // An archive made anew over one whose append was cut off never meets the old undo file.
  writeFile(archive, before);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By the second positioned write the undo file is on disk, which the assert after the kill
    // checks.
    platform::file::FaultInjection kill(Call::kPwrite, 2, platform::file::FaultInjection::Action::kKill);
    ::_exit(add(archive.string(), {next.string()}, 9, Folders::kWithout) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_TRUE(fs::exists(archive.string() + ".undo"));
  // create first rolls the cut-off append back into the old archive and drops the undo file, then
  // replaces the archive whole.
  ASSERT_TRUE(create(archive.string(), {last.string()}, 9, Folders::kWithout));
  EXPECT_FALSE(fs::exists(archive.string() + ".undo"));
  // Had the undo file stayed, this add would have applied it to the new archive; the names show it
  // did not.
  ASSERT_TRUE(add(archive.string(), {next.string()}, 9, Folders::kWithout));
  std::vector<std::string> names;
  for (const Dumped& d : dump(archive)) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"four.xml", "three.xml"}));
}

// The archives of a dealer who changes over were made by other tools: Info-ZIP with a comment, and an
// entry streamed with a data descriptor.
TEST_F(ZipArchive, AppendsToArchivesOfOtherToolsKeepingTheirComment) {
  const fs::path archive = path("dataring.zip");
  const fs::path old = file("ordrsp_1.xml", "<ORDER_ID>100-0000001</ORDER_ID>");
  // zip -z reads the archive comment from stdin; the second zip turns stdin into an entry named
  // "-", streamed with a data descriptor.
  const std::string script =
      "import subprocess,sys\n"
      "subprocess.run(['zip','-q','-j','-z',sys.argv[1],sys.argv[2]],input=b'made elsewhere\\n',check=True)\n"
      "subprocess.run(['zip','-q','-j',sys.argv[1],'-'],input=b'streamed',check=True)\n";
  ASSERT_EQ(runCommand({"/usr/bin/python3", "-c", script, archive.string(), old.string()}).exitCode, 0)
      << readFile(dir_ / "stderr.log");
  // The append must keep the comment, which is read from the end record before minizip opens the
  // archive.
  ASSERT_TRUE(add(archive.string(), {file("desadv_2.xml", "<DELIVERY/>").string()}, 9, Folders::kWithout));
  std::vector<Dumped> d = dump(archive);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].content, "<ORDER_ID>100-0000001</ORDER_ID>");
  EXPECT_EQ(d[1].content, "streamed");
  EXPECT_EQ(d[2].name, "desadv_2.xml");
  EXPECT_EQ(runCommand({"unzip", "-tq", archive.string()}).exitCode, 0);
  // unzip -z prints the archive comment, which must have survived the append.
  EXPECT_NE(runCommand({"unzip", "-z", archive.string()}).output.find("made elsewhere"), std::string::npos);
}

TEST_F(ZipArchive, EntriesThatWouldLeaveTheFolderAreRefused) {
  // An archive as a hostile server could send it, made by Python.
  const fs::path archive = path("RINGDATA.ZIP");
  // The first seven names would leave the folder or are malformed; the last two are safe, one of
  // them in a subfolder.
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "for n in ['../evil.txt','/abs.txt','a/../../x.txt','C:\\\\win.txt','dir\\\\..\\\\..\\\\w.txt','a//b.txt',"
      "'./dot.txt','sub/ascii-2.txt','ascii-2.txt']:\n"
      "    z.writestr(zipfile.ZipInfo(n,(2024,1,2,3,4,6)),'data of '+n)\n"
      "z.close()\n";
  ASSERT_EQ(runCommand({"/usr/bin/python3", "-c", script, archive.string()}).exitCode, 0)
      << readFile(dir_ / "stderr.log");
  std::optional<std::vector<Entry>> entries = list(archive.string());
  ASSERT_TRUE(entries);
  // Listing reports every entry, unsafe ones included; only extract checks names.
  ASSERT_EQ(entries->size(), 9u);
  EXPECT_EQ(text((*entries)[7].time), "2024-01-02 03:04:06");

  const fs::path out = dir_ / "inbox" / "ZIP";
  fs::create_directories(out);
  for (size_t i = 0; i < 7; ++i) {
    // Each unsafe name is refused before the archive is even opened.
    EXPECT_FALSE(extract(archive.string(), (*entries)[i].name, out.string())) << (*entries)[i].name;
  }
  // Nothing was written inside the folder, nor beside or above it by a name that climbs out.
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(fs::exists(dir_ / "inbox" / "evil.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
  ASSERT_TRUE(extract(archive.string(), "sub/ascii-2.txt", out.string()));
  EXPECT_EQ(readFile(out / "sub" / "ascii-2.txt"), "data of sub/ascii-2.txt");
  ASSERT_TRUE(extract(archive.string(), "ascii-2.txt", out.string()));
  EXPECT_EQ(readFile(out / "ascii-2.txt"), "data of ascii-2.txt");
  EXPECT_FALSE(extract(archive.string(), "missing.txt", out.string()));

  // Dots inside a component and a leading dot in a name are allowed; only whole components "." and
  // ".." are refused.
  for (const char* name : {"ascii-2.txt", "sub/x.txt", "a.b/c..d", ".hidden", "txt-4711.txt"}) {
    EXPECT_TRUE(isSafeEntryName(name)) << name;
  }
  // "C:x" fails on ':', "dir/" on its empty last component, "a\nb" and "a\x7F" on control
  // characters.
  for (const char* name : {"", "/etc/passwd", "../x", "a/../../x", "a/..", "..", ".", "./x", "a//b", "dir/", "C:\\x",
                           "C:x", "a\\b", "a\nb", "a\x7F"}) {
    EXPECT_FALSE(isSafeEntryName(name)) << name;
  }
}

TEST_F(ZipArchive, DamagedDataIsNotExtracted) {
  const fs::path archive = path("SPICDATA.ZIP");
  // Level 0 stores the data as it is, so the 1000 'p' bytes can be found and changed in the
  // archive file.
  ASSERT_TRUE(create(archive.string(), {file("txt-4711.txt", std::string(1000, 'p')).string()}, 0, Folders::kWithout));
  std::string bytes = readFile(archive);
  const size_t data = bytes.find(std::string(1000, 'p'));
  ASSERT_NE(data, std::string::npos);
  // One changed byte leaves the stored CRC wrong; closing the entry reports the mismatch after all
  // the data was read.
  bytes[data + 500] = 'q';  // stored data that no longer matches its checksum
  writeFile(archive, bytes);
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  writeFile(out / "txt-4711.txt", "older list");
  EXPECT_FALSE(extract(archive.string(), "txt-4711.txt", out.string()));
  // The older file is left as it was, and the folder holds just that one file, so no temporary is
  // left.
  EXPECT_EQ(readFile(out / "txt-4711.txt"), "older list");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace platform::zip
