// Where the tests find the project: the source folder and the build folder (KORVAN_SOURCE_DIR and
// KORVAN_BINARY_DIR, which CTest sets for every test program).
#pragma once

#include <string>
#include <string_view>

namespace tests::support {

const std::string& sourceDir();
const std::string& binaryDir();
// A file below the source folder ("service/testdata/journal_dump.py").
std::string sourceFile(std::string_view relative);
// A file below the build folder ("service/korvan").
std::string buildFile(std::string_view relative);
// A script of the test peers in tests/peers/.
std::string peerScript(std::string_view name);
// Copies what the install command reads into the folder src: scripts/install.sh, deploy/ and the
// built programs in build/service/korvan and build/tool/telmic (for its --build).
void copyInstallCommand(const std::string& src);

}  // namespace tests::support
