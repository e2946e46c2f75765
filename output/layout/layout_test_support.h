// Fixture of the page output layer's tests: Ghostscript-made form pictures, on top of the
// test-support library's PDF readers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace output::layout::testing {

using namespace tests::support;

constexpr double kPointsPerMm = 72.0 / 25.4;

// A JPEG form picture of 2 x 2 inches at 20 dpi: mid grey, its top eighth black, so that its place
// and its way up can both be seen.
inline void makeForm(const std::string& file) {
  ASSERT_EQ(0, runCommand({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r20",
                           "-dDEVICEWIDTHPOINTS=144", "-dDEVICEHEIGHTPOINTS=144", "-o", file, "-c",
                           "0.6 setgray 0 0 144 144 rectfill 0 setgray 0 126 144 18 rectfill showpage"})
                   .exitCode);
}

}  // namespace output::layout::testing
