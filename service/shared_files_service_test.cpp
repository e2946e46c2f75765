// The service and the tool under two different accounts of one installation, as a dealer runs them:
// the data folder belongs to a group (set-group-id folders), the service runs as its own user, the
// tool as a member of the group. Whichever program comes first, both write their lines into the same
// two logs under the names korvan.log and korvan.deb.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "service/test_support.h"

namespace service {
namespace {

using testing::contains;
using testing::Installation;
using testing::logTexts;
using testing::waitUntil;

constexpr gid_t kDataGroup = 4242;
constexpr uid_t kServiceUser = 4001;
constexpr uid_t kToolUser = 4002;

// The program started under setpriv as uid with its own group and the data folder's group.
std::vector<std::string> asUser(uid_t uid, std::vector<std::string> argv) {
  std::vector<std::string> out = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                  "--regid=" + std::to_string(uid), "--groups=" + std::to_string(kDataGroup)};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

void groupFolder(const std::string& path, mode_t mode) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), 0, kDataGroup), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

int count(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

TEST(SharedFiles, ServiceAndToolOfTwoUsersWriteTheSameTwoLogs) {
  const mode_t oldMask = ::umask(022);
  Installation inst;
  inst.copyProgramToData();
  const std::string tool = inst.data + "/sys/telmic";
  std::filesystem::create_directories(inst.data + "/sys");
  std::filesystem::copy_file(std::string(std::getenv("KORVAN_BINARY_DIR")) + "/tool/telmic", tool);
  ASSERT_EQ(::chmod(inst.folder.path().c_str(), 0755), 0);
  groupFolder(inst.prog, 02775);
  groupFolder(inst.data, 02770);
  groupFolder(inst.data + "/sys", 02770);
  groupFolder(inst.data + "/tmp", 02770);
  groupFolder(inst.data + "/dat", 02770);
  groupFolder(inst.folder.path() + "/locks", 01777);
  for (const std::string& file : {inst.data + "/korvan", tool}) {
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
  }

  platform::process::StartOptions options;
  options.workingFolder = inst.data;
  options.hidden = false;
  // The tool comes first: it makes the logs and the lock files.
  ASSERT_EQ(platform::process::run(asUser(kToolUser, {tool, "030"}), options), 0);

  options.workingFolder = inst.folder.path();
  auto service = platform::process::Child::start(asUser(kServiceUser, {inst.prog + "/korvan"}), options);
  ASSERT_TRUE(service.started());
  ASSERT_TRUE(waitUntil([&] { return contains(inst.resultLog(), "START 2.09"); })) << inst.traceLog();

  options.workingFolder = inst.data;
  ASSERT_EQ(platform::process::run(asUser(kToolUser, {tool, "031"}), options), 0);
  ::kill(service.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(service), 0);
  ::umask(oldMask);

  std::vector<std::string> logs;
  for (const auto& entry : std::filesystem::directory_iterator(inst.data)) {
    const std::string name = entry.path().filename().string();
    if (base::equalsNoCase(name, "korvan.log") || base::equalsNoCase(name, "korvan.deb")) {
      logs.push_back(name);
    }
  }
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs, (std::vector<std::string>{"korvan.deb", "korvan.log"}));

  const auto trace = logTexts(inst.data + "/korvan.deb", true);
  const auto traceWithJob = logTexts(inst.data + "/korvan.deb", false);
  EXPECT_EQ(count(traceWithJob, "030 Auftrag 030 ohne Fehler"), 1) << inst.traceLog();
  EXPECT_EQ(count(traceWithJob, "031 Auftrag 031 ohne Fehler"), 1) << inst.traceLog();
  EXPECT_EQ(count(trace, "STOP"), 1) << inst.traceLog();
  const auto results = logTexts(inst.data + "/korvan.log", false);
  EXPECT_EQ(count(results, "START 2.09"), 1);
  EXPECT_EQ(count(results, "EXIT"), 1);
}

}  // namespace
}  // namespace service
