// Taking a folder over on real folders: owners given away with chown (root only), a umask that would
// leave folders closed, links and other things at the names, folders on the way that fail the rule.
#include "platform/trust/take.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/trust/trust.h"
#include "tests/support/as_user.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace platform::trust {
namespace {

namespace fs = std::filesystem;

// Parents made by create_directories take the default mode under the current umask; only the last
// folder gets the given mode and owner.
void makeFolder(const std::string& path, mode_t mode, uid_t owner) {
  fs::create_directories(path);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
}

// lstat, so a link at the path is seen as the link itself.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

struct TakeCase {
  const char* what;
  std::function<void(const std::string& at, uid_t other)> setup;
  std::string path;  // below the test folder
  std::string mode;
  Took took;
  // For a refusal the expected text is rebuilt from refusalOf on the named folder, so the case
  // only names which folder fails.
  std::string reason = {};  // with "@" for the test folder; for a refusal by the rule, the folder it names
  mode_t modeAfter = 0;     // made, taken or kept: the folder's mode then
};

std::string expand(std::string text, const std::string& at) {
  // The search resumes past the inserted text, so an "@" inside the test folder's path is not
  // replaced again.
  for (std::size_t p = text.find('@'); p != std::string::npos; p = text.find('@', p + at.size()))
    text.replace(p, 1, at);
  return text;
}

TEST(TakeFolder, MakesOrTakesOverOnlyWhatItHeldAndStopsAtAnythingElse) {
  // Giving folders to another user with chown needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives folders away";
  // The old mask is saved to be restored after every case; 022 applies while the cases set up.
  const mode_t mask = ::umask(022);
  const std::vector<TakeCase> cases = {
      {"missing folders on the way and at the end", [](auto&, uid_t) {}, "/srv/office/korvan", "2775", Took::kMade, "",
       02775},
      {"another's folder: the data folder", [](auto& at, uid_t o) { makeFolder(at + "/srv/korvan", 02775, o); },
       "/srv/korvan", "data", Took::kTaken, "", 03775},
      {"its own, written by the group", [](auto& at, uid_t) { makeFolder(at + "/opt/korvan", 0775, 0); }, "/opt/korvan",
       "go-w", Took::kKept, "", 0755},
      {"a link at the name, to a root folder",
       [](auto& at, uid_t) {
         // A root folder holding a file: had a link been followed, the take would have changed it,
         // which the checks after the call catch.
         makeFolder(at + "/canary", 0755, 0);
         makeFolder(at + "/srv", 0755, 0);
         fs::create_directory_symlink(at + "/canary", at + "/srv/korvan");
       },
       "/srv/korvan", "data", Took::kNotAFolder, "@/srv/korvan is a symbolic link, not a folder"},
      {"a FIFO at the name, not waited on",
       [](auto& at, uid_t) {
         makeFolder(at + "/srv", 0755, 0);
         // Opening a FIFO without O_NONBLOCK would wait for a writer; this case ends only because
         // the open does not.
         ASSERT_EQ(::mkfifo((at + "/srv/korvan").c_str(), 0666), 0);
       },
       "/srv/korvan", "data", Took::kNotAFolder, "@/srv/korvan is a FIFO, not a folder"},
      {"a link on the way, though root's: the path changed since its check",
       [](auto& at, uid_t) {
         makeFolder(at + "/canary", 0755, 0);
         // Here /srv itself is the link, so it is met on the way, not at the last name.
         fs::create_directory_symlink(at + "/canary", at + "/srv");
       },
       "/srv/korvan", "data", Took::kRaced,
       "@/srv changed while it was taken over: a link stands there now; run again"},
      {"a folder on the way that the group may write", [](auto& at, uid_t) { makeFolder(at + "/EXTRA", 02775, 0); },
       "/EXTRA/new/korvan", "data", Took::kRefused, "@/EXTRA"},
      {"another's folder on the way, made meanwhile at a missing name",
       [](auto& at, uid_t o) { makeFolder(at + "/EXTRA/new", 0755, o); }, "/EXTRA/new/korvan", "data", Took::kRefused,
       "@/EXTRA/new"},
  };
  for (const TakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    tests::support::TestFolder folder;
    // The test folder is above every case's path, so it must pass the rule as a folder on the way.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const uid_t other = tests::support::unusedUser();
    c.setup(folder.path(), other);
    tests::support::writeFile(folder.path() + "/canary/passwd", "root\n");
    // The canary's owner and mode are taken before the call and compared after it.
    const struct stat canary = statOf(folder.path() + "/canary");
    const std::string path = folder.path() + c.path;

    ::umask(002);  // folders it makes on the way still pass the rule
    const Taking taking = takeFolder(path, *folderModeOf(c.mode));
    ::umask(022);
    EXPECT_EQ(taking.took, c.took) << taking.reason;
    // The test runs as root, so a made, taken or kept folder must belong to uid 0 and carry
    // exactly the expected mode.
    if (c.took == Took::kMade || c.took == Took::kTaken || c.took == Took::kKept) {
      const struct stat st = statOf(path);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
      EXPECT_EQ(checkFolder(path).refusal, "") << "the folders above it pass";
    } else if (c.took == Took::kRefused) {
      const std::string object = expand(c.reason, folder.path());
      EXPECT_EQ(taking.reason, refusalOf(statOf(object), "the folder " + object));
      // A refusal happens before the last name, so nothing below the failing folder may have been
      // made.
      EXPECT_FALSE(fs::exists(path)) << "nothing made below";
    } else {
      // Raced and not-a-folder reasons are compared as exact text.
      EXPECT_EQ(taking.reason, expand(c.reason, folder.path()));
    }
    const struct stat after = statOf(folder.path() + "/canary");
    EXPECT_EQ(after.st_uid, canary.st_uid);
    EXPECT_EQ(after.st_mode, canary.st_mode);
    EXPECT_EQ(tests::support::readFile(folder.path() + "/canary/passwd"), "root\n");
    // No folder of the taken name may have appeared inside the canary through a followed link.
    EXPECT_FALSE(fs::exists(folder.path() + "/canary/korvan"));
  }
  ::umask(mask);
}

}  // namespace
}  // namespace platform::trust
