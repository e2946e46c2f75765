// What the loader checks at a start of the real job tool. The program names the shared libraries it
// uses (printing, drawing, pictures, fonts, FTP, MySQL, ODBC, TLS) in its dynamic section, with the
// symbol versions it was built against, so that the loader finds each library and binds each function
// before the program runs: a missing library or function, or one of another version, stops the start
// rather than a job in its middle. The small libraries (pugixml, PCRE2, minizip, zlib) are linked in.
// Read by binutils' readelf and by the loader itself (ldd -r, LD_DEBUG).
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/command.h"
#include "tests/support/environment.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using tests::support::runCommand;
using tool::testing::Installation;

// The shared libraries the tool uses, by their names in its dynamic section.
const std::vector<std::string> kUsedLibraries = {
    "libcups.so.2", "libcairo.so.2",   "libgdk_pixbuf-2.0.so.0", "libgobject-2.0.so.0", "libfreetype.so.6",
    "libcurl.so.4", "libmariadb.so.3", "libodbc.so.2",           "libssl.so.3",         "libcrypto.so.3"};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The text between the first '[' after `mark` and the next ']' ("Shared library: [libc.so.6]").
std::string bracketed(const std::string& line, const std::string& mark) {
  const std::size_t at = line.find(mark);
  if (at == std::string::npos) return {};
  const std::size_t open = line.find('[', at);
  const std::size_t close = line.find(']', open);
  return open == std::string::npos || close == std::string::npos ? std::string()
                                                                 : line.substr(open + 1, close - open - 1);
}

TEST(ToolStart, DynamicSectionNamesTheLibrariesAndVersionsItUses) {
  Installation inst;
  const auto dynamic = runCommand({"readelf", "--dynamic", "--wide", inst.program()});
  ASSERT_EQ(dynamic.exitCode, 0) << dynamic.errors;
  std::set<std::string> needed;
  for (const std::string& line : lines(dynamic.output)) {
    const std::string name = bracketed(line, "(NEEDED)");
    if (!name.empty()) needed.insert(name);
  }
  for (const std::string& library : kUsedLibraries) EXPECT_EQ(needed.count(library), 1u) << library;
  for (const std::string& name : needed) {
    for (const char* linkedIn : {"libpugixml", "libpcre2", "libminizip", "libz."}) {
      EXPECT_FALSE(name.starts_with(linkedIn)) << name << " is linked in, not loaded";
    }
  }

  // The symbol versions the loader checks: the functions of the build's library versions, never a
  // same-named one of another version. ("0x0010: Version: 1  File: libssl.so.3  Cnt: 1")
  const auto versions = runCommand({"readelf", "--version-info", "--wide", inst.program()});
  ASSERT_EQ(versions.exitCode, 0) << versions.errors;
  std::set<std::string> versioned;
  for (const std::string& line : lines(versions.output)) {
    const std::size_t at = line.find("File: ");
    if (at != std::string::npos) versioned.insert(line.substr(at + 6, line.find(' ', at + 6) - at - 6));
  }
  for (const char* library : {"libssl.so.3", "libcrypto.so.3", "libcurl.so.4", "libmariadb.so.3"}) {
    EXPECT_EQ(versioned.count(library), 1u) << library << "\n" << versions.output;
  }
}

TEST(ToolStart, LoaderBindsEveryFunctionBeforeTheJobRuns) {
  Installation inst;
  // ldd -r: every library found, every function and data reference resolved, every version present.
  const auto resolved = runCommand({"ldd", "-r", inst.program()});
  ASSERT_EQ(resolved.exitCode, 0) << resolved.errors;
  for (const std::string& line : lines(resolved.output + resolved.errors)) {
    EXPECT_EQ(line.find("not found"), std::string::npos) << line;
    EXPECT_EQ(line.find("undefined symbol"), std::string::npos) << line;
  }

  // A real start with every function bound at once (as the installed programs' BIND_NOW does): the
  // loader's own report has each library started before it hands control to the program, and none
  // looked for afterwards. ("find library=libc.so.6 [0]; searching", "calling init: /lib/.../libc.so.6",
  // "transferring control: .../telmic")
  const std::string reports = inst.root() + "/loader";
  std::filesystem::create_directories(reports);
  {
    tests::support::ScopedVariable bindNow("LD_BIND_NOW", "1");
    tests::support::ScopedVariable debug("LD_DEBUG", "libs");
    tests::support::ScopedVariable output("LD_DEBUG_OUTPUT", reports + "/ld");
    ASSERT_EQ(inst.run({"999"}), 0);
  }
  bool seenTool = false;
  for (const auto& entry : std::filesystem::directory_iterator(reports)) {
    const std::vector<std::string> report = lines(tests::support::readFile(entry.path().string()));
    std::set<std::string> started;
    bool running = false;
    for (const std::string& line : report) {
      if (line.find("transferring control: ") != std::string::npos && line.ends_with("/telmic")) {
        running = seenTool = true;
      }
      for (const std::string& library : kUsedLibraries) {
        if (line.find(library) == std::string::npos) continue;
        if (!running && line.find("calling init: ") != std::string::npos) started.insert(library);
        EXPECT_FALSE(running && line.find("find library=") != std::string::npos) << "opened after start: " << line;
      }
    }
    if (!running) continue;  // a program the tool started
    for (const std::string& library : kUsedLibraries) {
      EXPECT_EQ(started.count(library), 1u) << library << " not started before the tool ran";
    }
  }
  EXPECT_TRUE(seenTool) << "the loader's reports name no start of telmic";
}

}  // namespace
}  // namespace tool
