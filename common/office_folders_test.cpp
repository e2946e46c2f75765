/*
 * Checks how officeFolder joins a root and a name.
 */
#include "common/office_folders.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(OfficeFolders, RootsAreJoinedAsWrittenAndAnEmptyRootIsTheTop) {
  struct Case {
    const char* root;
    const char* name;
    const char* folder;
  };
  const Case cases[] = {
      {"", "DBF", "/DBF"},
      {"/srv/office", "DATEN", "/srv/office/DATEN"},
      {"/srv/office/", "INDEX", "/srv/office/INDEX"},
      {"\\\\server\\office\\\\", "DATEN", "\\\\server\\office/DATEN"},
      {"office", "DBF", "office/DBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(officeFolder(c.root, c.name), c.folder) << c.root;
}

}  // namespace
}  // namespace common
