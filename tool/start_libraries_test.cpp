// What a start of the real job tool loads: a job that calls no printing, database, FTP or TLS code
// loads none of those libraries (they are bound on first use, platform/lazy), nor the small ones
// linked in. The dynamic loader's own report (LD_DEBUG=libs) names every library it looks for and
// starts, also those opened later with dlopen().
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using tool::testing::Installation;

// The objects the loader looked for or started, from its reports ("find library=libc.so.6 [0]; searching",
// "calling init: /lib/x86_64-linux-gnu/libc.so.6").
std::vector<std::string> loadedObjects(const std::string& folder) {
  std::vector<std::string> objects;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::istringstream text(tests::support::readFile(entry.path().string()));
    for (std::string line; std::getline(text, line);) {
      for (const std::string mark : {"find library=", "calling init: "}) {
        const std::size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        const std::string object = line.substr(at + mark.size());
        objects.push_back(object.substr(0, object.find(' ')));
      }
    }
  }
  return objects;
}

TEST(ToolStart, Job999LoadsNoneOfTheLibrariesItDoesNotCall) {
  Installation inst;
  const std::string reports = inst.root() + "/loader";
  std::filesystem::create_directories(reports);
  {
    tests::support::ScopedVariable debug("LD_DEBUG", "libs");
    tests::support::ScopedVariable output("LD_DEBUG_OUTPUT", reports + "/ld");
    ASSERT_EQ(inst.run({"999"}), 0);
  }
  const std::vector<std::string> objects = loadedObjects(reports);
  bool libc = false;
  for (const std::string& object : objects) {
    if (object.find("libc.so") != std::string::npos) libc = true;
    for (const char* heavy :
         {"libcups",  "libcairo", "libgdk_pixbuf", "libgobject", "libglib",   "libgio",    "libfreetype", "libmariadb",
          "libcurl",  "libodbc",  "libssl",        "libcrypto",  "libgnutls", "libkrb5",   "libX11",      "libxcb",
          "libavahi", "libldap",  "libpugixml",    "libpcre2",   "libz.",     "libminizip"}) {
      EXPECT_EQ(object.find(heavy), std::string::npos) << object;
    }
  }
  EXPECT_TRUE(libc) << "the loader's report lists no C library; objects: " << objects.size();
}

}  // namespace
}  // namespace tool
