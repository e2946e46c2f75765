/*
 * Runs qpdf and poppler's tools on a PDF and turns their output into values tests compare. words
 * feeds findWord and pageWords, and pageTexts feeds pageLines. The renders go through fixed file
 * names in the caller's test folder, which a later render into the same folder overwrites.
 */
#include "tests/support/pdf_reader.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "tests/support/command.h"
#include "tests/support/files.h"

namespace tests::support {
namespace {

std::string unescapeHtml(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + 1)) {
      s.replace(p, std::strlen(from), to);
    }
  }
  return s;
}

double attribute(const std::string& line, const char* name) {
  const std::string key = std::string(name) + "=\"";
  const std::size_t at = line.find(key);
  // stod reads the number up to the closing quote; a missing attribute gives 0.
  return at == std::string::npos ? 0.0 : std::stod(line.substr(at + key.size()));
}

}  // namespace

::testing::AssertionResult qpdfClean(const std::string& pdf) {
  const CommandResult r = runCommand({"qpdf", "--check", pdf});
  // Both the exit status and qpdf's all-clear line must be present; a failure carries qpdf's full
  // output and errors.
  if (r.exitCode == 0 && r.output.find("No syntax or stream encoding errors found") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "qpdf --check " << pdf << " exit " << r.exitCode << ":\n"
                                       << r.output << r.errors;
}

nlohmann::json qpdfJson(const std::string& pdf, const std::vector<std::string>& extra) {
  std::vector<std::string> argv{"qpdf", "--json=2"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(pdf);
  const CommandResult r = runCommand(argv);
  if (r.output.empty()) return {};
  // Parsing without exceptions turns output that is not JSON into nlohmann's discarded value
  // instead of throwing.
  return nlohmann::json::parse(r.output, nullptr, false);
}

nlohmann::json pdfObject(const nlohmann::json& doc, int number) {
  // Only generation 0 is looked up: number 6 gives the key "obj:6 0 R", and the first entry of the
  // "qpdf" array that holds it wins.
  const std::string key = "obj:" + std::to_string(number) + " 0 R";
  for (const auto& entry : doc["qpdf"]) {
    if (entry.is_object() && entry.contains(key)) return entry[key];
  }
  return {};
}

nlohmann::json trailerOf(const nlohmann::json& doc) {
  for (const auto& entry : doc["qpdf"]) {
    if (entry.is_object() && entry.contains("trailer")) return entry["trailer"]["value"];
  }
  return {};
}

int pageCount(const std::string& pdf) {
  const CommandResult r = runCommand({"qpdf", "--show-npages", pdf});
  return r.exitCode == 0 ? std::atoi(r.output.c_str()) : -1;
}

std::string pdfInfo(const std::string& pdf, const std::string& field) {
  for (const std::string& line : splitLines(runCommand({"pdfinfo", "-enc", "UTF-8", pdf}).output)) {
    if (!line.starts_with(field + ":")) continue;
    const std::string value = line.substr(field.size() + 1);
    const std::size_t first = value.find_first_not_of(' ');
    // The value is cut after the colon and its padding, so "Title:    Report" gives "Report"; an
    // all-blank value gives an empty string.
    return first == std::string::npos ? std::string() : value.substr(first);
  }
  return {};
}

std::vector<Word> words(const std::string& pdf) {
  const CommandResult r = runCommand({"pdftotext", "-bbox", pdf, "-"});
  std::vector<Word> out;
  int page = 0;
  for (const std::string& line : splitLines(r.output)) {
    // Each page element raises the count, so words on the first page get page 1.
    if (line.find("<page ") != std::string::npos) ++page;
    const std::size_t open = line.find("<word ");
    if (open == std::string::npos) continue;
    const std::size_t textStart = line.find('>', open);
    const std::size_t textEnd = line.find("</word>");
    if (textStart == std::string::npos || textEnd == std::string::npos) continue;
    // The text lies between the word tag's '>' and "</word>": <word xMin="72.0" ...>A&amp;B</word>
    // gives "A&B" with its four coordinates.
    out.push_back({page, unescapeHtml(line.substr(textStart + 1, textEnd - textStart - 1)), attribute(line, "xMin"),
                   attribute(line, "yMin"), attribute(line, "xMax"), attribute(line, "yMax")});
  }
  return out;
}

std::vector<std::string> pageWords(const std::vector<Word>& all, int page) {
  std::vector<std::string> out;
  for (const Word& w : all) {
    if (w.page == page) out.push_back(w.text);
  }
  return out;
}

std::vector<std::string> pageTexts(const std::string& pdf) {
  const std::string text = outputOf({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"});
  std::vector<std::string> pages;
  std::size_t start = 0;
  // pdftotext ends every page with a form feed.
  for (std::size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
    // A page is the text up to each form feed; anything after the last form feed is not taken as a
    // page.
    pages.push_back(text.substr(start, ff - start));
    start = ff + 1;
  }
  return pages;
}

std::vector<std::vector<std::string>> pageLines(const std::string& pdf) {
  std::vector<std::vector<std::string>> pages;
  for (const std::string& text : pageTexts(pdf)) {
    std::vector<std::string> page;
    for (std::string line : splitLines(text)) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      page.push_back(line);
    }
    while (!page.empty() && page.back().empty()) page.pop_back();
    pages.push_back(page);
  }
  return pages;
}

std::string barcodes(const std::string& pdf, int page, const std::string& imageBase) {
  const std::string& image = imageBase;
  runCommand({"pdftoppm", "-gray", "-r", "300", "-f", std::to_string(page), "-l", std::to_string(page), "-singlefile",
              pdf, image});
  // -Sdisable turns every symbology off before code39 is enabled, so only Code 39 is read; --raw
  // prints just the decoded data.
  return runCommand({"zbarimg", "-q", "--raw", "-Sdisable", "-Scode39.enable", image + ".pgm"}).output;
}

std::vector<int> picturePages(const std::string& pdf) {
  std::vector<int> pages;
  const auto lines = splitLines(outputOf({"pdfimages", "-list", pdf}));
  // Two heading lines, then one line per picture that begins with its page.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!lines[i].empty()) pages.push_back(std::atoi(lines[i].c_str()));
  }
  return pages;
}

const Word* findWord(const std::vector<Word>& list, const std::string& text, int page) {
  for (const Word& w : list) {
    // page 0 matches any page; the pointer points into list and is valid only while list lives.
    if (w.text == text && (page == 0 || w.page == page)) return &w;
  }
  return nullptr;
}

GreyImage render(const TestFolder& folder, const std::string& pdf, int page, int dpi) {
  const std::string base = folder.file("render");
  runCommand({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l", std::to_string(page),
              "-singlefile", pdf, base});
  const std::string data = readFile(base + ".pgm");
  GreyImage img;
  std::istringstream in(data);
  std::string magic;
  int maxValue = 0;
  in >> magic >> img.width >> img.height >> maxValue;
  // get() consumes the single whitespace byte after the maximum value, so tellg is where the pixel
  // bytes start.
  in.get();
  const auto offset = static_cast<std::size_t>(in.tellg());
  const auto size = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
  // One byte per pixel: a 612 by 792 point page at 72 dpi needs 612 × 792 bytes after the header.
  if (magic != "P5" || !in || offset + size > data.size()) return {};
  img.pixels.assign(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + size));
  return img;
}

uint32_t ColourImage::pixel(double xPoints, double yPoints) const {
  // Points become pixels at dpi/72: the point (36, 36) at 144 dpi is pixel (72, 72), whose three
  // bytes start at (72 × width + 72) × 3.
  const int x = static_cast<int>(xPoints * dpi / 72.0), y = static_cast<int>(yPoints * dpi / 72.0);
  // 0xFFFFFFFF lies outside the 24-bit range, so an off-page read never equals white, 0xFFFFFF.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
  const std::size_t at = static_cast<std::size_t>((y * width + x) * 3);
  return static_cast<uint32_t>(static_cast<unsigned char>(rgb[at])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(rgb[at + 1])) << 8 | static_cast<unsigned char>(rgb[at + 2]);
}

ColourImage renderColour(const TestFolder& folder, const std::string& pdf, int dpi) {
  const std::string base = folder.file("page");
  runCommand({"pdftoppm", "-r", std::to_string(dpi), "-f", "1", "-l", "1", "-singlefile", pdf, base});
  const std::string data = readFile(base + ".ppm");
  ColourImage image;
  std::istringstream in(data);
  std::string magic;
  int maxValue = 0;
  in >> magic >> image.width >> image.height >> maxValue;
  in.get();
  const auto offset = static_cast<std::size_t>(in.tellg());
  // Three bytes per pixel must fit after the header; rgb then keeps every byte from the offset on.
  if (magic != "P6" || !in || offset + static_cast<std::size_t>(image.width * image.height * 3) > data.size())
    return {};
  image.rgb = data.substr(offset);
  image.dpi = dpi;
  return image;
}

}  // namespace tests::support
