// Debian's libcapi20 on a machine without ISDN: it loads, answers "not installed", and the fax
// transport gives up with status 1, without a line of the library's debug output on standard error.
// This program runs from a folder without the tests' fake library. It first shuts itself off: a
// network namespace of its own (the library must not reach a remote CAPI), a private /dev/shm (the
// library leaves its shared memory there) and an empty home (no ~/.capi20rc).
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fax/capi_library.h"
#include "fax/fax.h"
#include "platform/path/test_folder.h"
#include "tests/support/missing_peer.h"

namespace fax {
namespace {

TEST(SystemCapiLibrary, LoadsAndAnswersNotInstalledQuietly) {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    KORVAN_MISSING_PEER(std::string("a network namespace of its own: ") + std::strerror(errno));
  }
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::mount("tmpfs", "/dev/shm", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  platform::path::TestFolder home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("KORVAN_CAPI_LIBRARY");

  ASSERT_EQ(capiLibraryToLoad(), "libcapi20.so.3");
  const CapiLibrary* capi = processCapiLibrary();
  if (capi == nullptr) KORVAN_MISSING_PEER("Debian's libcapi20.so.3 (package libcapi20-3)");
  Dl_info where{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(capi->isInstalled), &where), 0);
  EXPECT_EQ(std::string(where.dli_fname).find(home.path()), std::string::npos);
  EXPECT_NE(std::string(where.dli_fname).find("libcapi20.so.3"), std::string::npos) << where.dli_fname;

  const std::string file = home.write("00000001.SFF", std::string(100, 'x'));
  const std::string captured = home.file("stderr.txt");
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int capture = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(capture, 0);
  ::dup2(capture, 2);
  ::close(capture);

  std::vector<std::string> texts;
  const long installed = HBCAPIINSTALLED();
  const int status = HBCAPIFAX(file, "0301234", "Kopf", "4711", [&](const std::string& t) { texts.push_back(t); });
  const std::string manufacturer = HBCAPIMANUFACTURER();
  const std::string serial = HBCAPISERIAL();

  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);

  EXPECT_EQ(installed, 0x1009);
  EXPECT_EQ(status, kRegisterRefused);
  EXPECT_EQ(texts, std::vector<std::string>{"FEHLER CAPI"});
  EXPECT_EQ(manufacturer, "");
  EXPECT_EQ(serial, "");
  EXPECT_EQ(platform::path::TestFolder::read(captured), "");
}

}  // namespace
}  // namespace fax
