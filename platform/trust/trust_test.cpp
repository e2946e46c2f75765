// The trust check on real files: owners given away with chown (root only), modes, sticky folders,
// links on the way and at the end, hard links.
#include "platform/trust/trust.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/as_user.h"
#include "tests/support/test_folder.h"

namespace platform::trust {
namespace {

namespace fs = std::filesystem;

// Builds below the folder and answers the path to check.
using Setup = std::function<std::string(const std::string& at, uid_t other)>;

// Writes a one-line shell script, then sets the exact mode and owner. chmod is needed because
// fopen's creation mode is cut by the umask (022 here, giving 0644). The group is left as it is
// (gid -1).
std::string makeFile(const std::string& path, mode_t mode, uid_t owner) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("#!/bin/sh\n", f);
  std::fclose(f);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  EXPECT_EQ(::lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
  return path;
}

// Only the last folder of the path gets the given mode and owner; folders made on the way stay
// root's, with 0755 from the umask. chown follows a link at the path, unlike the lchown in
// makeFile.
std::string makeFolder(const std::string& path, mode_t mode, uid_t owner) {
  fs::create_directories(path);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
  return path;
}

// One row of the program table: a name for SCOPED_TRACE, the setup, and the expected outcome.
// refusal holds "" for trusted, "missing", or else the exact refusal text.
struct Case {
  const char* what;
  Setup setup;
  std::string refusal;    // with "@" for the test folder; "" trusted; "missing"
  std::string runs = {};  // trusted: the path it answers, with "@"; empty: the path given
};

// Replaces each "@" with the test folder. The next search starts after the inserted text, so an
// "@" inside that text stays as it is. Example: "the folder @/data" with "/tmp/t1" gives "the
// folder /tmp/t1/data".
std::string expand(const std::string& text, const std::string& at) {
  std::string out = text;
  for (std::size_t p = out.find('@'); p != std::string::npos; p = out.find('@', p + at.size())) out.replace(p, 1, at);
  return out;
}

// Runs checkProgram on each row in a fresh folder and compares its verdict, refusal text and
// resolved path. All faults found on one path come in one text, joined by "; also ".
TEST(Trust, ChecksTheFileAndEveryFolderAboveIt) {
  // chown and lchown to another uid need root, so without root the whole table is skipped rather
  // than failing in setup.
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  ::umask(022);  // folders made on the way: 0755
  // A user id with no account is named by its number; "nobody" (65534 on Debian) has a name.
  const std::string notMine =
      "belongs to user " + std::to_string(tests::support::unusedUser()) + ", not to root or to this program's user; ";
  // A file is never mended in place: who opened it while it was writable still holds it open.
  const std::string notMineFile = notMine + "replace it with a new file whose content you have checked";
  // The same opening serves for an object the group may write and one others may write, as the
  // 0775 and 0757 rows show.
  const std::string groupWrites = "others than its owner may write ";
  // nobody's uid has an account, so its refusal names "nobody"; unusedUser's uid is printed as a
  // number.
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "the host's account nobody";
  const uid_t named = nobody->pw_uid;
  const std::vector<Case> cases = {
      {"root's file in root's folders", [](auto& at, uid_t) { return makeFile(at + "/sys/telmic", 0755, 0); }, ""},
      {"another user's file", [](auto& at, uid_t o) { return makeFile(at + "/sys/telmic", 0755, o); },
       "the file @/sys/telmic " + notMineFile},
      {"group may write the file", [](auto& at, uid_t) { return makeFile(at + "/sys/telmic", 0775, 0); },
       groupWrites + "the file @/sys/telmic (owner root, mode 0775); replace it with a new file whose content you "
                     "have checked"},
      {"others may write the file", [](auto& at, uid_t) { return makeFile(at + "/sys/telmic", 0757, 0); },
       groupWrites + "the file @/sys/telmic (owner root, mode 0757); replace it with a new file whose content you "
                     "have checked"},
      {"another user's folder above",
       [](auto& at, uid_t o) {
         // The file is root's and 0755. Only the folder above, owned by the other uid, causes the
         // refusal, and the remedy named is chown on that folder.
         makeFolder(at + "/data", 0755, o);
         return makeFile(at + "/data/sys/telmic", 0755, 0);
       },
       "the folder @/data " + notMine + "make it root's (chown root @/data) or use a folder outside it"},
      {"a named account's folder above",
       [named](auto& at, uid_t) {
         makeFolder(at + "/data", 0755, named);
         return makeFile(at + "/data/sys/telmic", 0755, 0);
       },
       "the folder @/data belongs to user nobody, not to root or to this program's user; make it root's (chown root "
       "@/data) or use a folder outside it"},
      {"the group may write a folder above",
       [](auto& at, uid_t) {
         // 02775 is setgid and group-writable without the sticky bit, so it is refused; the setgid
         // bit shows in the text as mode 2775.
         makeFolder(at + "/data", 02775, 0);
         return makeFile(at + "/data/sys/telmic", 0755, 0);
       },
       groupWrites + "the folder @/data (owner root, mode 2775); chmod g-w,o-w @/data or chmod +t @/data"},
      {"a sticky folder for all, root's entry",
       [](auto& at, uid_t) {
         // 03777 carries the sticky bit, so a folder writable by all is accepted as long as the
         // entry below it (sys, made by root) is root's.
         makeFolder(at + "/data", 03777, 0);
         return makeFile(at + "/data/sys/telmic", 0755, 0);
       },
       ""},
      {"a sticky folder for all, another user's entry",
       [](auto& at, uid_t o) {
         // The sticky bit only keeps entries from being replaced by others. Here the entry sys
         // itself belongs to the other uid, so sys is named, not @/data.
         makeFolder(at + "/data", 01777, 0);
         makeFolder(at + "/data/sys", 0755, o);
         return makeFile(at + "/data/sys/telmic", 0755, 0);
       },
       "the folder @/data/sys " + notMine + "make it root's (chown root @/data/sys) or use a folder outside it"},
      {"a link on the way to another user's folder",
       [](auto& at, uid_t o) {
         // The link is root's but resolves, relative to @/data, to @/mine, which the other uid
         // owns. The refusal names the folder reached, not the link.
         makeFolder(at + "/mine", 0755, o);
         makeFile(at + "/mine/telmic", 0755, 0);
         fs::create_directories(at + "/data");
         fs::create_directory_symlink("../mine", at + "/data/sys");
         return at + "/data/sys/telmic";
       },
       "the folder @/mine " + notMine + "make it root's (chown root @/mine) or use a folder outside it"},
      {"a link on the way to root's folder",
       [](auto& at, uid_t) {
         // The link has an absolute target. The row passes, and the answered path is the resolved
         // @/real/sys/telmic, not the path given.
         makeFile(at + "/real/sys/telmic", 0755, 0);
         fs::create_directories(at + "/data");
         fs::create_directory_symlink(at + "/real/sys", at + "/data/sys");
         return at + "/data/sys/telmic";
       },
       "", "@/real/sys/telmic"},
      {"a link at the end to a group-writable file",
       [](auto& at, uid_t) {
         // A link as the last name is followed, so the refusal gives the target file's mode, not
         // the link's.
         makeFile(at + "/elsewhere/gs", 0775, 0);
         fs::create_directories(at + "/pdf");
         fs::create_symlink("../elsewhere/gs", at + "/pdf/gs");
         return at + "/pdf/gs";
       },
       groupWrites + "the file @/elsewhere/gs (owner root, mode 0775); replace it with a new file whose content you "
                     "have checked"},
      {"another user's link in a sticky folder",
       [](auto& at, uid_t o) {
         makeFile(at + "/real/gs", 0755, 0);
         makeFolder(at + "/pdf", 01777, 0);
         fs::create_symlink(at + "/real/gs", at + "/pdf/gs");
         // lchown changes the owner of the link itself. In a sticky folder another user may own an
         // entry, and that owner is what gets refused.
         EXPECT_EQ(::lchown((at + "/pdf/gs").c_str(), o, static_cast<gid_t>(-1)), 0);
         return at + "/pdf/gs";
       },
       "the link @/pdf/gs " + notMine + "replace it with one of root's"},
      {"a hard link of root's file from another user's folder",
       [](auto& at, uid_t o) {
         // The other user's 0777 folder holds a second name of root's file. The checked path runs
         // only through root's folders, so this passes: only the given path and the file's own
         // status count.
         makeFolder(at + "/mine", 0777, o);
         makeFile(at + "/mine/telmic", 0755, 0);
         fs::create_directories(at + "/sys");
         fs::create_hard_link(at + "/mine/telmic", at + "/sys/telmic");
         return at + "/sys/telmic";
       },
       ""},
      {"a hard link of another user's file",
       [](auto& at, uid_t o) {
         // Here the file itself belongs to the other uid, so reaching it through root's @/sys is
         // still refused, naming the path checked.
         makeFile(at + "/mine/telmic", 0755, o);
         fs::create_directories(at + "/sys");
         fs::create_hard_link(at + "/mine/telmic", at + "/sys/telmic");
         return at + "/sys/telmic";
       },
       "the file @/sys/telmic " + notMineFile},
      // Every fault of the path at once, not one per run.
      {"the group may write a folder above, and the file is another user's",
       [](auto& at, uid_t o) {
         // Two faults on one path: the folder's text comes first, then "; also " and the file's
         // text.
         makeFolder(at + "/data", 02775, 0);
         return makeFile(at + "/data/sys/telmic", 0755, o);
       },
       groupWrites +
           "the folder @/data (owner root, mode 2775); chmod g-w,o-w @/data or chmod +t @/data; also the "
           "file @/data/sys/telmic " +
           notMineFile},
      {"another user's folder and link on the way, the program missing",
       [](auto& at, uid_t o) {
         // Faults on the way are reported although telmic does not exist. The loop checks that
         // missing stays false whenever a refusal is given.
         makeFolder(at + "/real", 0755, 0);
         makeFolder(at + "/share", 0755, o);
         fs::create_directory_symlink(at + "/real", at + "/share/sys");
         EXPECT_EQ(::lchown((at + "/share/sys").c_str(), o, static_cast<gid_t>(-1)), 0);
         return at + "/share/sys/telmic";
       },
       "the folder @/share " + notMine +
           "make it root's (chown root @/share) or use a folder outside it; also the "
           "link @/share/sys " +
           notMine + "replace it with one of root's"},
      {"up and down again",
       [](auto& at, uid_t) {
         // @/pdf must exist for "pdf/.." to be walked. "." and ".." are resolved, and the answer
         // is the plain @/sys/telmic.
         makeFolder(at + "/pdf", 0755, 0);
         makeFile(at + "/sys/telmic", 0755, 0);
         return at + "/pdf/../sys/./telmic";
       },
       "", "@/sys/telmic"},
      {"no such file", [](auto& at, uid_t) { return at + "/sys/telmic"; }, "missing"},
      {"a folder", [](auto& at, uid_t) { return makeFolder(at + "/sys", 0755, 0); },
       "the folder @/sys is not a program"},
  };
  // Each row gets its own TestFolder, so rows share no files.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tests::support::TestFolder folder;
    // unusedUser() is the other uid given to every setup; rows that don't need it ignore it.
    const std::string path = c.setup(folder.path(), tests::support::unusedUser());
    const Checked checked = checkProgram(path);
    // A missing program carries no refusal text.
    if (c.refusal == "missing") {
      EXPECT_TRUE(checked.missing);
      EXPECT_EQ(checked.refusal, "");
    } else if (c.refusal.empty()) {
      EXPECT_TRUE(checked.trusted()) << checked.refusal;
      // Without runs, a trusted program answers the path exactly as given.
      EXPECT_EQ(checked.path, c.runs.empty() ? path : expand(c.runs, folder.path()));
    } else {
      // A refused path is never also marked missing.
      EXPECT_FALSE(checked.trusted());
      EXPECT_FALSE(checked.missing);
      EXPECT_EQ(checked.refusal, expand(c.refusal, folder.path()));
    }
  }
}

// One row for checkFolder. The loop builds the expected text with refusalOf for the object named
// in refusedBy, instead of spelling the text out.
struct FolderCase {
  const char* what;
  Setup setup;
  std::string refusedBy = {};  // "" passes; else the folder or link that the refusal names, with "@"
  std::string reached = {};    // passes: the folder as reached, with "@"; empty: the path given; "missing"
};

// The place of a folder: what is above it and a link at its name, not the folder itself, which the
// caller takes over.
TEST(Trust, ChecksTheFoldersAboveAFolderAndTheLinksOnTheWay) {
  // Same reason as above: giving files away needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  ::umask(022);
  const std::vector<FolderCase> cases = {
      {"the group may write the folder above",
       [](auto& at, uid_t) {
         // The checked folder korvan is itself 02775, yet only EXTRA above it is blamed, because
         // the folder's own mode is not judged.
         makeFolder(at + "/EXTRA", 02775, 0);
         return makeFolder(at + "/EXTRA/korvan", 02775, 0);
       },
       "the folder @/EXTRA"},
      {"a sticky folder above, for all",
       [](auto& at, uid_t) {
         // A sticky 01777 folder above passes, and korvan's own group-write bit is ignored.
         makeFolder(at + "/EXTRA", 01777, 0);
         return makeFolder(at + "/EXTRA/korvan", 02775, 0);
       }},
      {"a sticky folder above, for the group",
       [](auto& at, uid_t o) {
         // Even korvan's owner, the other uid, is not judged; only what lies above it counts.
         makeFolder(at + "/EXTRA", 03777, 0);
         return makeFolder(at + "/EXTRA/korvan", 0755, o);
       }},
      {"another user's folder further up",
       [](auto& at, uid_t o) {
         // @/share/EXTRA is made on the way by create_directories as root, and the fault is
         // @/share, two levels up.
         makeFolder(at + "/share", 0755, o);
         return makeFolder(at + "/share/EXTRA/korvan", 0755, 0);
       },
       "the folder @/share"},
      {"another user's link on the way",
       [](auto& at, uid_t o) {
         // The link EXTRA sits in the sticky @/share and belongs to the other uid. It is refused
         // although its target @/real/korvan is root's.
         makeFolder(at + "/real/korvan", 0755, 0);
         makeFolder(at + "/share", 01777, 0);
         fs::create_directory_symlink(at + "/real", at + "/share/EXTRA");
         EXPECT_EQ(::lchown((at + "/share/EXTRA").c_str(), o, static_cast<gid_t>(-1)), 0);
         return at + "/share/EXTRA/korvan";
       },
       "the link @/share/EXTRA"},
      {"another user's link at the folder's name",
       [](auto& at, uid_t o) {
         // A link at the folder's own name is checked even though the folder itself is not. Its
         // target @/canary is root's.
         makeFolder(at + "/canary", 0755, 0);
         makeFolder(at + "/EXTRA", 01777, 0);
         fs::create_directory_symlink(at + "/canary", at + "/EXTRA/korvan");
         EXPECT_EQ(::lchown((at + "/EXTRA/korvan").c_str(), o, static_cast<gid_t>(-1)), 0);
         return at + "/EXTRA/korvan";
       },
       "the link @/EXTRA/korvan"},
      {"root's link to a folder in trusted folders",
       [](auto& at, uid_t) {
         // The relative target is resolved from @; the row passes and answers @/real/korvan.
         makeFolder(at + "/real/korvan", 0755, 0);
         fs::create_directory_symlink("real/korvan", at + "/korvan");
         return at + "/korvan";
       },
       "", "@/real/korvan"},
      {"root's link into a folder the group may write",
       [](auto& at, uid_t) {
         // After following root's link, the folders above the target are checked, so the
         // group-writable @/EXTRA causes a refusal.
         makeFolder(at + "/EXTRA", 02775, 0);
         makeFolder(at + "/EXTRA/korvan", 0755, 0);
         fs::create_directory_symlink("EXTRA/korvan", at + "/korvan");
         return at + "/korvan";
       },
       "the folder @/EXTRA"},
      {"not there yet, below a trusted folder",
       [](auto& at, uid_t) {
         // Names that do not exist yet pass with missing set, as long as every part that exists is
         // trusted.
         makeFolder(at + "/srv", 0755, 0);
         return at + "/srv/new/korvan";
       },
       "", "missing"},
      {"not there yet, below a folder the group may write",
       [](auto& at, uid_t) {
         // The existing part of a missing path is still checked.
         makeFolder(at + "/EXTRA", 02775, 0);
         return at + "/EXTRA/new/korvan";
       },
       "the folder @/EXTRA"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    tests::support::TestFolder folder;
    const std::string path = c.setup(folder.path(), tests::support::unusedUser());
    const Checked checked = checkFolder(path);
    if (c.refusedBy.empty()) {
      EXPECT_EQ(checked.refusal, "");
      EXPECT_EQ(checked.missing, c.reached == "missing");
      // || binds tighter than ?:, so both "" and "missing" expect the path as given.
      EXPECT_EQ(checked.path, c.reached.empty() || c.reached == "missing" ? path : expand(c.reached, folder.path()));
    } else {
      // Worded by refusalOf, for the object that fails.
      const std::string object = expand(c.refusedBy, folder.path());
      struct stat st {};
      // lstat reads a link's own owner, which is what a link's refusal reports.
      ASSERT_EQ(::lstat(object.substr(object.find('/')).c_str(), &st), 0);
      EXPECT_EQ(checked.refusal, refusalOf(st, object));
    }
  }
  tests::support::TestFolder folder;
  makeFile(folder.path() + "/file", 0644, 0);
  // A regular file where a folder is needed ends the walk with its own text.
  EXPECT_EQ(checkFolder(folder.path() + "/file/korvan").refusal, folder.path() + "/file is not a folder");

  // A tail not there yet: the path answered is the folder reached, through root's link, with the
  // missing names after it, plain; ".." after a missing name has no folder to lead out of.
  makeFolder(folder.path() + "/real", 0755, 0);
  // The relative target "real" resolves from the test folder.
  fs::create_directory_symlink("real", folder.path() + "/link");
  // "/./", "//" and the trailing "/" are dropped, and the missing names new and korvan are
  // appended plainly to the resolved @/real.
  const Checked tail = checkFolder(folder.path() + "/link/./new//korvan/");
  EXPECT_TRUE(tail.missing);
  EXPECT_EQ(tail.refusal, "");
  EXPECT_EQ(tail.path, folder.path() + "/real/new/korvan");
  // After the missing name new, ".." has no folder on disk to lead out of, so the path is refused
  // with that explanation.
  EXPECT_EQ(
      checkFolder(folder.path() + "/link/new/../../etc").refusal,
      folder.path() + "/real/new is not there, and the path goes back from it with \"..\"; give it without \"..\"");
}

// No root is needed: the file is 0700 and owned by this program's own uid, which counts as
// trusted.
TEST(Trust, ARelativePathIsCheckedFromTheCurrentFolder) {
  tests::support::TestFolder folder;
  makeFile(folder.path() + "/sys/telmic", 0700, ::geteuid());
  // The current folder is changed only around the call and set back before any assertion.
  const std::string before = fs::current_path();
  fs::current_path(folder.path());
  const Checked checked = checkProgram("sys/telmic");
  fs::current_path(before);
  EXPECT_TRUE(checked.trusted()) << checked.refusal;
  // A relative name is answered as an absolute path under the current folder.
  EXPECT_EQ(checked.path, folder.path() + "/sys/telmic");
}

// The start-up command's file is held to the same rule as a program, on the status of the file read.
// What mends it: a folder in place (its mode holds at once), with a command to copy (a path that is not
// one shell word is quoted); a file only by a new one, never chmod (a descriptor opened while it was
// writable stays writable), or as the caller knows (the install puts in the programs it provides).
TEST(Trust, RefusalOfTellsWhyAndWhatMendsIt) {
  // Builds a stat by hand, so refusalOf runs without real files or root; owner is the account name
  // printed for euid.
  const std::string owner = tests::support::accountName(::geteuid());
  struct stat st {};
  st.st_uid = ::geteuid();
  st.st_mode = S_IFREG | 0644;
  // Mode 0644 on the caller's own file gives "", since only the owner may write it.
  EXPECT_EQ(refusalOf(st, "the file /x"), "");
  st.st_mode = S_IFREG | 0664;
  // With no third argument, the remedy for a file is to replace it.
  EXPECT_EQ(refusalOf(st, "the file /x/korvan.ini"),
            "others than its owner may write the file /x/korvan.ini (owner " + owner +
                ", mode 0664); replace it with a new file whose content you have checked");
  // A third argument replaces the remedy text for a file.
  EXPECT_EQ(refusalOf(st, "the file /x/sys/telmic", "run the install command again, which puts in a new one"),
            "others than its owner may write the file /x/sys/telmic (owner " + owner +
                ", mode 0664); run the install command again, which puts in a new one");
  st.st_mode = S_IFDIR | 01777;
  // 01777 passes because the sticky bit is set.
  EXPECT_EQ(refusalOf(st, "the folder /tmp"), "");
  st.st_mode = S_IFDIR | 0777;
  // For a folder the third argument is not used, and the remedy is the chmod line.
  EXPECT_EQ(refusalOf(st, "the folder /x", "not for folders"), "others than its owner may write the folder /x (owner " +
                                                                   owner +
                                                                   ", mode 0777); chmod g-w,o-w /x or chmod +t /x");
  // A path that is not one shell word is put in single quotes, with each ' written as '\'' so that
  // the command can be pasted.
  EXPECT_EQ(refusalOf(st, "the folder /srv/Dealer's data"),
            "others than its owner may write the folder /srv/Dealer's data (owner " + owner +
                ", mode 0777); chmod g-w,o-w '/srv/Dealer'\\''s data' or chmod +t '/srv/Dealer'\\''s data'");
  // A uid with no account is shown as its number.
  st.st_uid = tests::support::unusedUser();
  st.st_mode = S_IFREG | 0644;
  EXPECT_EQ(refusalOf(st, "the file /x/sys/telmic", "run the install command again, which puts in a new one"),
            "the file /x/sys/telmic belongs to user " + std::to_string(st.st_uid) +
                ", not to root or to this program's user; run the install command again, which puts in a new one");
}

}  // namespace
}  // namespace platform::trust
