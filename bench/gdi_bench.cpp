// Printing class figures: a two-page invoice with a full-page form picture (JPEG) and about 120 text
// lines, printed again and again through QVGUI to a file: queue of a private spooler (with the printer
// looked up for every invoice, and with one printer selected for the whole run), beside the same
// invoice drawn straight onto a cairo PDF surface (the floor of the drawing), and that file handed to
// the spooler by a bare client (the floor of a printer path, the spooler's own time included). Prints pages per second,
// CPU seconds per page and peak memory of each; the printer path is timed until Enddoc returns (the job handed over)
// and until the spooler has written the job's file. Each run is a child process of its own, so that its peak memory is
// its own. Not a test.
//
//   gdi_bench [seconds per run]
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "output/gdi/qvgui.h"
#include "platform/print/picture.h"
#include "tests/support/spooler.h"

#include "bench/invoice.h"
#include "bench/page_timing.h"

namespace {

using Line = bench::InvoiceLine;
using bench::invoice;

// --- through the printing class ------------------------------------------------------------------

void drawInvoice(output::gdi::QVGUI& gui, const std::vector<Line>& lines, const std::string& form) {
  gui.Startdoc("Rechnung 2026-004711");
  for (int page = 1; page <= 2; ++page) {
    gui.Startpage();
    gui.SetUnits(1);
    gui.Picture(1, 1, 296, 209, form);
    gui.SetUnits(4, 70, 80);
    for (const Line& l : lines) {
      if (l.page == page) gui.Say(l.row, l.column, l.text, "f0");
    }
    gui.Say(68, 40, "0000004711", "f1", output::gdi::Colour(255, 255, 255));
    gui.Endpage();
  }
  gui.Enddoc();
  if (gui.Error != 0) {
    std::fprintf(stderr, "gdi_bench: the job failed\n");
    std::exit(1);
  }
}

void openPrinter(output::gdi::QVGUI& gui) {
  gui.New();
  gui.SelectPrinter(std::string("Archiv"), false);
  gui.SetDevMode(output::gdi::kDmPaperSize, 9).SetDevMode(output::gdi::kDmOrientation, 1);
  gui.DefineFont("f0", "courier new", 12);
  gui.DefineFont("f1", "courier new", 7);
}

// Each invoice the way a print job prints it: the printing class made, the printer looked up and
// selected, one document, the class ended.
void printQvgui(const std::vector<Line>& lines, const std::string& form) {
  output::gdi::QVGUI gui;
  openPrinter(gui);
  drawInvoice(gui, lines, form);
  gui.End();
}

// --- straight onto cairo -------------------------------------------------------------------------

struct Floor {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* font = nullptr;
  std::shared_ptr<platform::print::Picture> form;
};

void drawCairo(const std::string& file, const std::vector<Line>& lines, const Floor& floor) {
  constexpr double kMm = 72.0 / 25.4;
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595.28, 841.89);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, floor.font);
  for (int page = 1; page <= 2; ++page) {
    cairo_save(cr);
    cairo_translate(cr, kMm, kMm);
    cairo_scale(cr, 209 * kMm / floor.form->width(), 296 * kMm / floor.form->height());
    cairo_set_source_surface(cr, floor.form->surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 12);
    for (const Line& l : lines) {
      if (l.page != page) continue;
      cairo_move_to(cr, 12 + l.column * 571.0 / 80, 12 + l.row * 818.0 / 70 + 10);
      cairo_show_text(cr, base::cp850ToUtf8(l.text).c_str());
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_font_size(cr, 7);
    cairo_move_to(cr, 300, 810);
    cairo_show_text(cr, "0000004711");
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

// The cairo invoice handed to the spooler by a bare client: one Print-Job request with the file over
// one kept connection, no job attributes. What no printing layer can go below.
class BareSubmitter {
 public:
  BareSubmitter()
      : http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000,
                           nullptr)) {}
  ~BareSubmitter() {
    if (http_ != nullptr) httpClose(http_);
  }
  BareSubmitter(const BareSubmitter&) = delete;
  BareSubmitter& operator=(const BareSubmitter&) = delete;

  void submit(const std::string& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    std::string pdf;
    char buffer[65536];
    for (std::size_t n; in != nullptr && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) pdf.append(buffer, n);
    if (in != nullptr) std::fclose(in);
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/printers/Archiv");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
    bool ok =
        cupsSendRequest(http_, request, "/printers/Archiv", ippLength(request) + pdf.size()) == HTTP_STATUS_CONTINUE &&
        cupsWriteRequestData(http_, pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
    ipp_t* answer = ok ? cupsGetResponse(http_, "/printers/Archiv") : nullptr;
    ok = answer != nullptr && ippGetStatusCode(answer) <= IPP_STATUS_OK_CONFLICTING;
    ippDelete(answer);
    ippDelete(request);
    if (!ok) {
      std::fprintf(stderr, "gdi_bench: the bare job failed: %s\n", cupsLastErrorString());
      std::exit(1);
    }
  }

 private:
  http_t* http_;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("gdi_bench." + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  const std::vector<Line> lines = invoice();
  const std::string form = bench::makeForm(folder, "gdi_bench");

  tests::support::TestSpooler spooler;
  if (!spooler.ready() || !spooler.addPdfQueue("Archiv", "NevaDATA PDF")) {
    std::fprintf(stderr, "gdi_bench: no private spooler\n");
    return 1;
  }
  ::setenv("CUPS_SERVER", spooler.server().c_str(), 1);

  Floor floor;
  FT_Init_FreeType(&floor.library);
  FT_New_Face(floor.library, "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", 0, &floor.face);
  floor.font = cairo_ft_font_face_create_for_ft_face(floor.face, 0);
  floor.form = platform::print::Picture::load(form);

  std::printf("two-page invoice: %zu text lines, form picture %ju bytes, %.1f s per run\n", lines.size(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(form)), seconds);
  bench::measurePages("cairo (floor)", seconds, [&] { drawCairo(folder + "/cairo.pdf", lines, floor); });
  const auto idle = [&] { spooler.waitIdle(std::chrono::seconds(600)); };
  std::unique_ptr<BareSubmitter> bare;
  bench::measurePages(
      "cairo + bare Print-Job", seconds,
      [&] {
        if (!bare) bare = std::make_unique<BareSubmitter>();
        drawCairo(folder + "/bare.pdf", lines, floor);
        bare->submit(folder + "/bare.pdf");
      },
      idle);
  bench::measurePages(
      "QVGUI, printer each job", seconds, [&] { printQvgui(lines, form); }, idle);
  // The documents alone: one printing class with its printer selected once, each invoice a job.
  std::unique_ptr<output::gdi::QVGUI> kept;
  bench::measurePages(
      "QVGUI, printer kept", seconds,
      [&] {
        if (!kept) {
          kept = std::make_unique<output::gdi::QVGUI>();
          openPrinter(*kept);
        }
        drawInvoice(*kept, lines, form);
      },
      idle);
  std::printf("PDF sizes: cairo %ju bytes, printed job %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(folder + "/cairo.pdf")),
              static_cast<std::uintmax_t>(std::filesystem::exists(spooler.output("Archiv"))
                                              ? std::filesystem::file_size(spooler.output("Archiv"))
                                              : 0));
  std::filesystem::remove_all(folder);
  return 0;
}
