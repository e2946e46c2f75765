// What a start of the real job tool loads: a job that calls no printing, database, FTP or TLS code
// loads none of those libraries (they are bound on first use, platform/lazy), nor the small ones
// linked in. The dynamic loader's own report (LD_DEBUG=libs) lists every object it maps, also those
// opened later with dlopen().
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using tool::testing::Installation;

// The objects the loader mapped, from its reports ("file=libc.so.6 [0];  generating link map").
std::vector<std::string> loadedObjects(const std::string& folder) {
  std::vector<std::string> objects;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string text = tests::support::readFile(entry.path().string());
    std::size_t at = 0;
    while ((at = text.find("file=", at)) != std::string::npos) {
      const std::size_t end = text.find_first_of(" \n", at);
      const std::string line = text.substr(at, text.find('\n', at) - at);
      if (line.find("generating link map") != std::string::npos) objects.push_back(text.substr(at + 5, end - at - 5));
      at = end;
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
    if (object.rfind("libc.so", 0) == 0) libc = true;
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
