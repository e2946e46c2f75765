// Test support of the page output layer: documents read back with poppler and Ghostscript-made
// pictures, on top of the PDF writer's test support.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/pdf/pdf_test_support.h"

namespace output::layout::testing {

using output::pdf::testing::findWord;
using output::pdf::testing::pageCount;
using output::pdf::testing::readFile;
using output::pdf::testing::render;
using output::pdf::testing::run;
using output::pdf::testing::TempDir;
using output::pdf::testing::Word;
using output::pdf::testing::words;

constexpr double kPointsPerMm = 72.0 / 25.4;

// A JPEG form picture of 2 x 2 inches at 20 dpi: mid grey, its top eighth black, so that its place
// and its way up can both be seen.
inline void makeForm(const std::string& file) {
  ASSERT_EQ(0, run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r20", "-dDEVICEWIDTHPOINTS=144",
                    "-dDEVICEHEIGHTPOINTS=144", "-o", file, "-c",
                    "0.6 setgray 0 0 144 144 rectfill 0 setgray 0 126 144 18 rectfill showpage"})
                   .exitCode);
}

// The words of one page, in reading order.
inline std::vector<std::string> pageWords(const std::vector<Word>& all, int page) {
  std::vector<std::string> out;
  for (const Word& w : all) {
    if (w.page == page) out.push_back(w.text);
  }
  return out;
}

// pdfinfo's value of a field ("Title", "Page size" ...), without the padding.
inline std::string pdfInfo(const std::string& pdf, const std::string& field) {
  const std::string out = run({"pdfinfo", pdf}).out;
  const std::string key = "\n" + field + ":";
  std::size_t at = ("\n" + out).find(key);
  if (at == std::string::npos) return {};
  at += key.size() - 1;
  std::size_t end = out.find('\n', at);
  std::string value = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  const std::size_t first = value.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : value.substr(first);
}

}  // namespace output::layout::testing
