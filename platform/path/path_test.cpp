/*
 * Tests the path functions in two groups. The first group checks pure text handling (slashes,
 * network prefixes, joins, folder and file parts, masks) against tables of cases. The second group
 * resolves paths against real files written into a fresh TestFolder. It checks that each component
 * is found in any case with an exact match first, and that missing parts keep the given names. It
 * also checks that listFiles picks regular files and links to them by mask, and that a
 * FolderListing answers exactly as resolve and exists do.
 */
#include "platform/path/path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_folder.h"

namespace platform::path {
namespace {

using tests::support::TestFolder;

TEST(PathText, SlashesNetworkPathsAndJoins) {
  EXPECT_EQ(toSlashes("C:\\KORVAN\\sys\\telmic.exe"), "C:/KORVAN/sys/telmic.exe");
  EXPECT_TRUE(isNetworkPath("\\\\server\\share"));
  EXPECT_TRUE(isNetworkPath("//server/share"));
  // Mixed separators still count as a network prefix.
  EXPECT_TRUE(isNetworkPath("\\/server"));
  EXPECT_FALSE(isNetworkPath("/srv/korvan"));
  // A single backslash is too short.
  EXPECT_FALSE(isNetworkPath("\\"));
  EXPECT_FALSE(isNetworkPath(""));

  // Each case joins with exactly one '/', whatever separators the parts end or start with; a lone
  // "/" on the left gives "/tmp", not "//tmp".
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {
      {"/data", "tmp", "/data/tmp"},
      {"/data/", "tmp", "/data/tmp"},
      {"/data\\", "\\tmp", "/data/tmp"},
      {"", "tmp", "tmp"},
      {"/data", "", "/data"},
      {"/", "tmp", "/tmp"},
      {"d:\\x", "PIC\\a.bmp", "d:/x/PIC/a.bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(join(c.a, c.b), c.joined) << c.a << " + " << c.b;
  EXPECT_EQ(join("/a", "b", "c.txt"), "/a/b/c.txt");
  EXPECT_EQ(folderOf("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(folderOf("c.txt"), "");
  // A file at the root has "/" as its folder, while a bare name has none.
  EXPECT_EQ(folderOf("/c.txt"), "/");
  EXPECT_EQ(fileNameOf("\\a\\b\\C.TXT"), "C.TXT");
}

TEST(PathText, MasksMatchCaseInsensitively) {
  // "*.*" matches "F1234" even though it has no dot. "acb" fails "a*b*c" because its 'b' is
  // matched only as the last character, leaving the mask's final 'c' unmatched.
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"001abc.JOB", "*.JOB", true}, {"001abc.job", "*.JOB", true}, {"001abc.jobx", "*.JOB", false},
      {"F1234", "*.*", true},        {"F1234", "F????", true},      {"F12345", "F????", false},
      {"a.ps", "*.PS", true},        {"aps", "*.PS", false},        {"x.ext", "*", true},
      {"abcabd", "*abd", true},      {"abc", "a*b*c", true},        {"acb", "a*b*c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(PathResolve, EachComponentFoundInAnyCaseExactFirst) {
  TestFolder dir;
  dir.write("Daten/KS1000.DBF", "x");
  dir.write("Index/ks1001.ntx", "y");

  // Backslashes and wrong case in both components resolve to the names on disk.
  EXPECT_EQ(resolve(dir.path() + "\\DATEN\\ks1000.dbf"), dir.path() + "/Daten/KS1000.DBF");
  EXPECT_EQ(*resolveExisting(dir.path() + "/index/KS1001.NTX"), dir.path() + "/Index/ks1001.ntx");
  EXPECT_TRUE(exists(dir.path() + "/daten/Ks1000.Dbf"));
  EXPECT_TRUE(isFolder(dir.path() + "/INDEX"));
  // A file is found, but it is not a folder.
  EXPECT_FALSE(isFolder(dir.path() + "/index/ks1001.ntx"));

  // Two names differing only in case: the exact one wins.
  dir.write("Index/KS1001.NTX", "z");
  // Both case variants exist, so each spelling resolves to itself rather than to the first
  // case-insensitive match.
  EXPECT_EQ(resolve(dir.path() + "/index/KS1001.NTX"), dir.path() + "/Index/KS1001.NTX");
  EXPECT_EQ(resolve(dir.path() + "/index/ks1001.ntx"), dir.path() + "/Index/ks1001.ntx");
}

TEST(PathResolve, NewFilesKeepTheGivenNameUnlessACaseVariantExists) {
  TestFolder dir;
  dir.write("tmp/old.txt", "");
  // tmp is matched in any case, but NEW.TXT exists in no case and keeps its spelling, the name a
  // new file would take.
  EXPECT_EQ(resolve(dir.path() + "/TMP/NEW.TXT"), dir.path() + "/tmp/NEW.TXT");
  EXPECT_EQ(resolve(dir.path() + "/TMP/OLD.TXT"), dir.path() + "/tmp/old.txt");
  // Missing folders: the given names from there on.
  EXPECT_EQ(resolve(dir.path() + "/Tmp/Sub/File.TXT"), dir.path() + "/tmp/Sub/File.TXT");
  // resolve gives a path for a missing folder, but resolveExisting gives nothing for it.
  EXPECT_FALSE(resolveExisting(dir.path() + "/tmp/sub").has_value());
  // A relative path missing from the working directory only has its separators changed.
  EXPECT_EQ(resolve("relative\\name.txt"), "relative/name.txt");
}

TEST(PathList, FilesOfAFolderByMaskSorted) {
  TestFolder dir;
  dir.write("Scan/002X.JOB", "");
  dir.write("Scan/001a.job", "");
  dir.write("Scan/abc.ftp", "");
  // The folder sub.job matches the mask but is not a regular file.
  dir.write("Scan/sub.job/inner", "");  // a folder is not listed
  EXPECT_EQ(listFiles(dir.path() + "/SCAN", "*.JOB"), (std::vector<std::string>{"001a.job", "002X.JOB"}));
  EXPECT_TRUE(listFiles(dir.path() + "/missing", "*.*").empty());
  // A link to a file is listed as the file it shows, a link to a folder is not.
  std::filesystem::create_symlink(dir.path() + "/Scan/abc.ftp", dir.path() + "/Scan/link.job");
  // A link to a folder is made next to the link to a file.
  std::filesystem::create_directory_symlink(dir.path() + "/Scan/sub.job", dir.path() + "/Scan/dir.job");
  // link.job appears as the file it points to; dir.job, which leads to a folder, does not.
  EXPECT_EQ(listFiles(dir.path() + "/Scan", "*.JOB"), (std::vector<std::string>{"001a.job", "002X.JOB", "link.job"}));
}

// A listing answers as resolve() does, from one reading of the folder.
TEST(PathList, FolderListingResolvesNamesLikeResolve) {
  TestFolder dir;
  dir.write("Daten/KS1000.DBF", "");
  dir.write("Daten/ks1001.ntx", "");
  dir.write("Daten/KS1001.NTX", "");
  dir.write("Daten/Sub/x", "");
  const FolderListing listing(dir.path() + "/DATEN");
  ASSERT_EQ(listing.folder(), dir.path() + "/Daten");
  // Covers an exact match, both case variants, a mixed-case name, a subfolder, and a new name in
  // two cases, each compared with resolve and exists.
  for (const char* name : {"ks1000.dbf", "KS1001.NTX", "ks1001.ntx", "Ks1001.Ntx", "SUB", "new.txt", "NEW.TXT"}) {
    EXPECT_EQ(listing.pathOf(name), resolve(dir.path() + "/daten/" + name)) << name;
    EXPECT_EQ(listing.find(name).has_value(), exists(dir.path() + "/Daten/" + name)) << name;
  }
  // KS1001.NTX and ks1001.ntx both exist, so each finds itself.
  EXPECT_EQ(listing.find("KS1001.NTX"), "KS1001.NTX");  // exact first
  EXPECT_EQ(listing.find("ks1001.ntx"), "ks1001.ntx");

  const FolderListing missing(dir.path() + "/nowhere");
  // A missing folder gives an empty listing with no folder path.
  EXPECT_TRUE(missing.folder().empty());
  EXPECT_FALSE(missing.find("x").has_value());

  // Names the caller read itself.
  const FolderListing given(dir.path() + "/Daten", {"F100001", "F100001.err"});
  // Given names are indexed as if they had been read, so a case-insensitive lookup finds
  // F100001.err.
  EXPECT_EQ(given.find("f100001.ERR"), "F100001.err");
  EXPECT_FALSE(given.find("F100002.err").has_value());
}

}  // namespace
}  // namespace platform::path
