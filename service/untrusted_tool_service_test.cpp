// The service runs its job tool with its own rights, so only a tool that no one but root and its user
// can change. [SYSTEM] PATH of the data folder's settings (the group's to write) points at a member's
// own folder, with a program copy, settings with an old [SYSTEM] KURS and a tool that would leave a
// marker: the rate job's tool is not run, the result log says "ERROR PROGRAMM <tool>: <why>", standard
// error says so too, and the service goes on until it is stopped.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "service/test_support.h"
#include "tests/support/as_user.h"
#include "tests/support/missing_peer.h"

namespace service {
namespace {

using testing::contains;
using testing::Installation;
using testing::readFile;
using testing::waitUntil;

TEST(UntrustedTool, AToolInAMembersFolderIsNotRun) {
  if (::geteuid() != 0 || !tests::support::haveProgram("setpriv")) {
    KORVAN_MISSING_PEER("root and setpriv (Debian util-linux), to act as a member of the data folder's group");
  }
  const mode_t oldMask = ::umask(022);
  Installation inst;
  inst.copyProgramToData();
  const uid_t member = tests::support::unusedUser();
  const gid_t group = tests::support::unusedGroup();
  ASSERT_EQ(::chmod(inst.folder.path().c_str(), 0755), 0);
  const std::string share = inst.folder.path() + "/share";  // a sticky folder for all, as /tmp
  std::filesystem::create_directories(share);
  ASSERT_EQ(::chmod(share.c_str(), 01777), 0);
  const std::string mine = share + "/mine";
  const std::string marker = inst.folder.path() + "/member-tool-ran";
  // The member may not reach the build folder (a checkout in a private folder): it copies the program
  // from the test's own folder.
  const std::string program = inst.folder.path() + "/korvan";
  std::filesystem::copy_file(testing::programBinary(), program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  ASSERT_TRUE(
      tests::support::shellAsUser(member, group,
                                  "mkdir -p mine/sys && cp '" + program +
                                      "' mine/korvan && printf '[SYSTEM]\\r\\nIDNR=0042\\r\\nKURS=20260301\\r\\n' "
                                      "> mine/korvan.ini && printf '#!/bin/sh\\ntouch " +
                                      marker + "\\n' > mine/sys/telmic && chmod 755 mine/sys/telmic",
                                  share));
  inst.writeDataIni("[SYSTEM]\r\nIDNR=0042\r\nKURS=20260301\r\nPATH=" + mine + "\r\n");
  inst.setClock("2026-03-10 07:00:00 1");

  auto child = inst.start();
  ASSERT_TRUE(child.started());
  const std::string tool = mine + "/sys/telmic";
  EXPECT_TRUE(waitUntil([&] { return contains(readFile(mine + "/korvan.deb"), " Usd Kurs ende"); }))
      << readFile(mine + "/korvan.deb") << inst.stderrText();
  EXPECT_FALSE(child.waitFor(std::chrono::milliseconds(0))) << "the service went on";
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  ::umask(oldMask);

  EXPECT_FALSE(std::filesystem::exists(marker));
  const auto results = testing::logTexts(mine + "/korvan.log", false);
  // Every fault of the path in one refusal: the member's two folders and the member's tool.
  const std::string notMine =
      " belongs to user " + std::to_string(member) + ", not to root or to this program's user; ";
  const std::string refusal = "the folder " + mine + notMine + "make it root's (chown root " + mine +
                              ") or use a folder outside it; also the folder " + mine + "/sys" + notMine +
                              "make it root's (chown root " + mine +
                              "/sys) or use a folder outside it; also the file " + tool + notMine +
                              "run the install command again, which puts in a new one";
  EXPECT_EQ(std::count(results.begin(), results.end(), "ERROR PROGRAMM " + tool + ": " + refusal), 1)
      << readFile(mine + "/korvan.log");
  EXPECT_TRUE(contains(inst.stderrText(), "korvan: warning: the job tool " + tool + " is not run: " + refusal + ".\n"))
      << inst.stderrText();
}

}  // namespace
}  // namespace service
