// Independent readers of the PDF files we write: qpdf (structure, objects), poppler's pdftotext
// (words and their boxes) and pdftoppm (rendered pixels).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/test_folder.h"

namespace tests::support {

// qpdf --check: exit 0 and no warnings.
::testing::AssertionResult qpdfClean(const std::string& pdf);
// qpdf --json=2 with extra options; null when qpdf gave nothing.
nlohmann::json qpdfJson(const std::string& pdf, const std::vector<std::string>& extra = {});
// One object of the parsed file ("obj:6 0 R" in qpdf's JSON), or null.
nlohmann::json pdfObject(const nlohmann::json& doc, int number);
nlohmann::json trailerOf(const nlohmann::json& doc);
// Pages as qpdf counts them; -1 when it cannot read the file.
int pageCount(const std::string& pdf);
// pdfinfo's value of a field ("Title", "Page size" ...), without the padding.
std::string pdfInfo(const std::string& pdf, const std::string& field);

struct Word {
  int page = 0;
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points, y from the top
};

// Words with their boxes from pdftotext -bbox (UTF-8 text).
std::vector<Word> words(const std::string& pdf);
const Word* findWord(const std::vector<Word>& list, const std::string& text, int page = 0);
// The texts of one page's words, in reading order.
std::vector<std::string> pageWords(const std::vector<Word>& all, int page);
// Each page's text as pdftotext -layout reads it (UTF-8), trailing blanks kept; and its lines,
// right-trimmed, without trailing empty lines.
std::vector<std::string> pageTexts(const std::string& pdf);
std::vector<std::vector<std::string>> pageLines(const std::string& pdf);
// The Code 39 bar codes zbarimg reads on a page, rendered at 300 dpi to <imageBase>.pgm.
std::string barcodes(const std::string& pdf, int page, const std::string& imageBase);
// The page number of each picture, as pdfimages lists them.
std::vector<int> picturePages(const std::string& pdf);

// A page rendered in grey at a resolution, read back into rows of pixels.
struct GreyImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
  // The pixel at a position given in points from the page's top-left corner.
  int atPoints(double x, double y, int dpi) const {
    return at(static_cast<int>(x * dpi / 72.0), static_cast<int>(y * dpi / 72.0));
  }
};

// Renders through pdftoppm into a file of the folder; an empty image when that failed.
GreyImage render(const TestFolder& folder, const std::string& pdf, int page, int dpi);

// The first page rendered in colour; pixel(x, y) in points from the top-left corner as 0xRRGGBB
// (0xFFFFFFFF outside the page).
struct ColourImage {
  int width = 0, height = 0, dpi = 0;
  std::string rgb;
  uint32_t pixel(double xPoints, double yPoints) const;
};
ColourImage renderColour(const TestFolder& folder, const std::string& pdf, int dpi);

}  // namespace tests::support
