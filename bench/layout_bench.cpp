// Page output layer figures: a two-page invoice (about 120 text lines on the row grid, a full-page
// JPEG form picture below each page) rendered again and again through TPRINT into a PDF file, beside
// the same pages written straight with the PDF writer (the layer's own cost is the difference).
// Prints pages per second, CPU milliseconds per page and peak memory of each; every run is a child
// process of its own, so that its peak memory is its own. Not a test.
//
//   layout_bench [seconds per run]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "output/layout/tprint.h"
#include "output/pdf/qvpdf.h"

#include "bench/invoice.h"
#include "bench/page_timing.h"

namespace {

using Line = bench::InvoiceLine;
using bench::invoice;

// As the journal rendering does it: per page the form, then the page's lines.
void throughTprint(const std::string& file, const std::vector<Line>& lines, const std::string& form) {
  output::layout::TPDFINFO info(file);
  info.cProducer = "layout_bench";
  info.cTitle = "Rechnung 2026-004711";
  output::layout::TPRINT print(std::move(info));
  print.Open();
  for (int page = 1; page <= 2; ++page) {
    print.NewPage();
    print.Image(form, 1, 1, 296, 209);
    for (const Line& l : lines) {
      if (l.page == page) print.SayAt(l.text, l.row, l.column);
    }
  }
  print.Quit();
}

void straightIntoQvpdf(const std::string& file, const std::vector<Line>& lines, const std::string& form) {
  output::pdf::QVPDF doc(file);
  doc.Producer = "layout_bench";
  doc.Title = "Rechnung 2026-004711";
  doc.SetFont("Courier", 0, 12);
  for (int page = 1; page <= 2; ++page) {
    doc.NewPage("A4", "P", 6, "Courier");
    doc.Image(form, 1, 1, "M", 296, 209);
    for (const Line& l : lines) {
      if (l.page == page) doc.AtSay(std::string(static_cast<std::size_t>(l.column), ' ') + l.text, l.row, 1);
    }
  }
  doc.Close();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("layout_bench." + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  const std::vector<Line> lines = invoice();
  const std::string form = bench::makeForm(folder, "layout_bench");

  std::printf("two-page invoice: %zu text lines, form picture %ju bytes, %.1f s per run\n", lines.size(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(form)), seconds);
  bench::measurePages("QVPDF straight", seconds, [&] { straightIntoQvpdf(folder + "/qvpdf.pdf", lines, form); });
  bench::measurePages("TPRINT to PDF", seconds, [&] { throughTprint(folder + "/tprint.pdf", lines, form); });
  std::printf("PDF sizes: QVPDF %ju bytes, TPRINT %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(folder + "/qvpdf.pdf")),
              static_cast<std::uintmax_t>(std::filesystem::file_size(folder + "/tprint.pdf")));
  std::filesystem::remove_all(folder);
  return 0;
}
