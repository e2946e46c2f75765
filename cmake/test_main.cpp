// The main() of every test program. A folder's tests are linked into one program; CTest runs it once
// per test file with --korvan_file=<name>_test.cpp, and then only the tests defined in that file run.
// An explicit --gtest_filter (a test that starts its own program for a child, a death test's child)
// wins over the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  std::string file;
  bool filtered = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--korvan_file=")) file = arg.substr(14);
    if (arg.starts_with("--gtest_filter=") || arg.starts_with("--gtest_internal_run_death_test")) filtered = true;
  }
  ::testing::InitGoogleMock(&argc, argv);
  if (!file.empty() && !filtered) {
    std::string filter;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
      for (int t = 0; t < suite.total_test_count(); ++t) {
        const ::testing::TestInfo& test = *suite.GetTestInfo(t);
        const std::string_view where(test.file());
        if (where == file || where.ends_with("/" + file)) {
          filter += (filter.empty() ? "" : ":") + std::string(suite.name()) + "." + test.name();
        }
      }
    }
    // A file name that matches no test is a mistake in the build, not a pass.
    if (filter.empty()) {
      std::fprintf(stderr, "no test is defined in %s\n", file.c_str());
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
