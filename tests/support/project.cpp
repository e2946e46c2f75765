/*
 * Resolves paths below the source and build folders that KORVAN_SOURCE_DIR and KORVAN_BINARY_DIR
 * name. Each variable is read once, on first use, into a function-local static, and an unset or
 * empty one ends the test program. copyInstallCommand assembles the install command's inputs from
 * both folders into a new tree.
 */
#include "tests/support/project.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tests::support {
namespace {

// Aborting stops every later path from being built on an empty root, which would quietly point at
// "/scripts", "/build" and the like.
std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "%s is not set: run the tests through ctest\n", name);
    std::abort();
  }
  return value;
}

}  // namespace

const std::string& sourceDir() {
  static const std::string dir = fromEnvironment("KORVAN_SOURCE_DIR");
  return dir;
}

const std::string& binaryDir() {
  static const std::string dir = fromEnvironment("KORVAN_BINARY_DIR");
  return dir;
}

std::string sourceFile(std::string_view relative) { return sourceDir() + "/" + std::string(relative); }
std::string buildFile(std::string_view relative) { return binaryDir() + "/" + std::string(relative); }
std::string peerScript(std::string_view name) { return sourceFile("tests/peers/" + std::string(name)); }

void copyInstallCommand(const std::string& src) {
  namespace fs = std::filesystem;
  fs::create_directories(src + "/scripts");
  fs::create_directories(src + "/build/service");
  fs::create_directories(src + "/build/tool");
  // copy_file with default options throws when the target already exists, so src must not already
  // hold these files.
  fs::copy_file(sourceFile("scripts/install.sh"), src + "/scripts/install.sh");
  fs::copy(sourceFile("deploy"), src + "/deploy");
  fs::copy_file(buildFile("service/korvan"), src + "/build/service/korvan");
  fs::copy_file(buildFile("tool/telmic"), src + "/build/tool/telmic");
}

}  // namespace tests::support
