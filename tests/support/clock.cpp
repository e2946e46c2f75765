/*
 * Parses time text, failing the test on bad input, and drives the fake clock through one
 * per-process file named in KORVAN_FAKE_CLOCK.
 */
#include "tests/support/clock.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace tests::support {

platform::clock::DateTime at(const std::string& text) {
  platform::clock::DateTime t;
  EXPECT_TRUE(platform::clock::parseDateTime(text, t)) << text;
  return t;
}

const std::string& processClockFile() {
  static const TestFolder folder;
  // Static initialization runs once, so the variable is set only on the first call.
  static const std::string file = [] {
    const std::string name = folder.file("clock");
    ::setenv("KORVAN_FAKE_CLOCK", name.c_str(), 1);
    return name;
  }();
  return file;
}

void setProcessClock(const std::string& time, double speed) {
  writeFile(processClockFile(), time + " " + std::to_string(speed) + "\n");
}

}  // namespace tests::support
