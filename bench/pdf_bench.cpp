// PDF writer figures: a two-page invoice (about 120 text lines in three fonts, a JPEG form picture
// below the text, a box and a bookmark), written again and again by QVPDF, by libharu and by cairo's
// PDF surface. Prints documents per second and bytes per document for each. Not a test. QVPDF and
// libharu are timed both ways a caller may ask for: a scratch rendering (no sync) and a document kept
// for the user (file and folder synced once written).
//
//   pdf_bench [seconds per writer]
#include <cairo-pdf.h>
#include <cairo.h>
#include <hpdf.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "output/pdf/qvpdf.h"
#include "platform/file/file.h"
#include "platform/path/path.h"

#include "bench/invoice.h"

namespace {

// The page size in PDF points, used by libharu and cairo. QVPDF is given the "A4" name instead.
constexpr double kPageWidth = 595.44;
constexpr double kPageHeight = 841.68;
// Points per millimetre, about 2.835. For example, 20 mm becomes 56.7 points.
constexpr double kMm = 72.0 / 25.4;

// One text line of the invoice. family indexes the font name tables of all three writers and style
// their bold column, so both must stay in the ranges shown.
struct Line {
  int page;    // 1 or 2
  int family;  // 0 Times, 1 Helvetica, 2 Courier
  int style;   // 0 normal, 1 bold
  double size;
  double top, left;  // mm from the top-left corner (baseline)
  std::string text;  // code page 850
};

// The shared invoice in the fonts and places of a typeset page.
std::vector<Line> invoice() {
  // Headings, sender lines, customer lines and article lines each get their own font, size and
  // left margin. Customer lines step 5 mm from 40 mm (index 2 gives 50 mm), and article lines step
  // 4 mm from 95 mm.
  std::vector<Line> lines;
  for (const bench::InvoiceLine& l : bench::invoice()) {
    switch (l.part) {
      case bench::InvoicePart::kHeading: lines.push_back({l.page, 1, 1, 16, 20, 20, l.text}); break;
      case bench::InvoicePart::kSender: lines.push_back({l.page, 1, 0, 9, 27, 20, l.text}); break;
      case bench::InvoicePart::kCustomer: lines.push_back({l.page, 0, 0, 11, 40.0 + l.index * 5, 20, l.text}); break;
      case bench::InvoicePart::kArticle: lines.push_back({l.page, 2, 0, 9, 95.0 + l.index * 4, 15, l.text}); break;
    }
  }
  return lines;
}

// --- QVPDF ---------------------------------------------------------------------------------------

void writeQvpdf(const std::string& file, const std::vector<Line>& lines, const std::string& form,
                platform::file::Durability durability) {
  static const char* const kFamilies[] = {"Times", "Helvetica", "Courier"};
  // A new document object for each call, so each timed run writes the whole file again.
  output::pdf::QVPDF doc(file);
  doc.durability = durability;
  doc.Producer = "pdf_bench";
  for (int page = 1; page <= 2; ++page) {
    doc.NewPage("A4", "P", 6, "Courier", 0, 9);
    doc.Image(form, 0, 0, "M", 296, 209);
    // In all three writers, only page 1 gets the bookmark and the box.
    if (page == 1) {
      doc.BookAdd("Rechnung 2026-004711");
      // The box is given as top 90, left 14, bottom 290, right 196 mm. That is the same 182 × 200
      // mm rectangle that libharu and cairo draw from its corner.
      doc.Box(90, 14, 290, 196, 0.3);
    }
    for (const Line& l : lines) {
      if (l.page != page) continue;
      doc.SetFont(kFamilies[l.family], l.style, l.size);
      // QVPDF receives the line text as it is, while the libharu and cairo writers convert it
      // first.
      doc.AtSay(l.text, l.top, l.left, "M");
    }
  }
  doc.Close();
}

// --- libharu -------------------------------------------------------------------------------------

void haruError(HPDF_STATUS error, HPDF_STATUS detail, void*) {
  // Exits the process, so writeHaru needs no status checks after its libharu calls.
  std::fprintf(stderr, "libharu error %04X %u\n", static_cast<unsigned>(error), static_cast<unsigned>(detail));
  std::exit(1);
}

void writeHaru(const std::string& file, const std::vector<Line>& lines, const std::string& form,
               platform::file::Durability durability) {
  static const char* const kFonts[3][2] = {
      {"Times-Roman", "Times-Bold"}, {"Helvetica", "Helvetica-Bold"}, {"Courier", "Courier-Bold"}};
  HPDF_Doc pdf = HPDF_New(haruError, nullptr);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  // The JPEG is loaded again for each document, so reading the form is timed for libharu too.
  HPDF_Image image = HPDF_LoadJpegImageFromFile(pdf, form.c_str());
  for (int page = 1; page <= 2; ++page) {
    HPDF_Page p = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(p, kPageWidth);
    HPDF_Page_SetHeight(p, kPageHeight);
    // libharu places its origin at the bottom left: the image's lower edge lies 296 mm below the
    // top (841.68 − 839.1 ≈ 2.6 pt), so the image fills the page from the top-left corner.
    HPDF_Page_DrawImage(p, image, 0, kPageHeight - 296 * kMm, 209 * kMm, 296 * kMm);
    if (page == 1) {
      HPDF_Outline outline = HPDF_CreateOutline(pdf, nullptr, "Rechnung 2026-004711", nullptr);
      HPDF_Outline_SetDestination(outline, HPDF_Page_CreateDestination(p));
      HPDF_Page_SetLineWidth(p, 0.3 * kMm);
      // The lower edge lies 290 mm from the top and the height is 200 mm, so the top lies 90 mm
      // from the top, matching the other writers.
      HPDF_Page_Rectangle(p, 14 * kMm, kPageHeight - 290 * kMm, 182 * kMm, 200 * kMm);
      HPDF_Page_Stroke(p);
    }
    HPDF_Page_BeginText(p);
    for (const Line& l : lines) {
      if (l.page != page) continue;
      HPDF_Page_SetFontAndSize(p, HPDF_GetFont(pdf, kFonts[l.family][l.style], "WinAnsiEncoding"),
                               static_cast<HPDF_REAL>(l.size));
      // The text is converted so that its bytes suit the WinAnsiEncoding font picked above.
      std::string text = base::cp850ToCp1252(l.text);
      // The baseline is flipped from a distance below the top into a height above the bottom. For
      // example, top 20 mm becomes 841.68 − 56.69 ≈ 785 pt.
      HPDF_Page_TextOut(p, static_cast<HPDF_REAL>(l.left * kMm), static_cast<HPDF_REAL>(kPageHeight - l.top * kMm),
                        text.c_str());
    }
    HPDF_Page_EndText(p);
  }
  HPDF_SaveToFile(pdf, file.c_str());
  HPDF_Free(pdf);
  // The sync comes after HPDF_Free. The file is opened again read-only, and the file and its
  // folder are synced; any failure ends the program.
  if (durability == platform::file::Durability::kSynced) {
    const platform::file::Fd fd = platform::file::openFile(file, O_RDONLY);
    if (!fd.valid() || !platform::file::syncFile(fd.get()) ||
        !platform::file::syncFolder(platform::path::folderOf(file))) {
      std::fprintf(stderr, "libharu: cannot sync %s\n", file.c_str());
      std::exit(1);
    }
  }
}

// --- cairo ---------------------------------------------------------------------------------------

struct CairoForm {
  // The image surface carries the JPEG bytes as attached MIME data. cairo does not copy those
  // bytes, so jpeg must outlive the surface, and the struct keeps both together.
  cairo_surface_t* surface = nullptr;
  std::string jpeg;
  int width = 0, height = 0;
};

void writeCairo(const std::string& file, const std::vector<Line>& lines, const CairoForm& form) {
  static const char* const kFaces[] = {"Times", "Helvetica", "Courier"};
  // cairo's origin is at the top left, so the millimetre positions below are used without
  // flipping.
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(surface);
  for (int page = 1; page <= 2; ++page) {
    cairo_save(cr);
    // Scales the pixel-sized form to 209 × 296 mm. For a form 1000 pixels wide, the x scale is 209
    // × 2.835 / 1000 ≈ 0.59.
    cairo_scale(cr, 209 * kMm / form.width, 296 * kMm / form.height);
    cairo_set_source_surface(cr, form.surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (page == 1) {
      // The outline entry points at page 1 through the "page=1" link string.
      cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, "Rechnung 2026-004711", "page=1",
                                    CAIRO_PDF_OUTLINE_FLAG_OPEN);
      cairo_set_line_width(cr, 0.3 * kMm);
      cairo_rectangle(cr, 14 * kMm, 90 * kMm, 182 * kMm, 200 * kMm);
      cairo_stroke(cr);
    }
    for (const Line& l : lines) {
      if (l.page != page) continue;
      cairo_select_font_face(cr, kFaces[l.family], CAIRO_FONT_SLANT_NORMAL,
                             l.style ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, l.size);
      cairo_move_to(cr, l.left * kMm, l.top * kMm);
      // cairo's text calls take UTF-8, so the line's text is converted to it.
      std::string text = base::cp850ToUtf8(l.text);
      cairo_show_text(cr, text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // finish writes the rest of the PDF before the surface is released.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

// --- timing --------------------------------------------------------------------------------------

// Documents per second.
double measure(const char* name, double seconds, const std::string& file, const std::function<void()>& write) {
  // The warm-up run is not counted or timed.
  write();  // warm-up (fonts, caches)
  int count = 0;
  auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  // The do-while gives at least one timed run. For example, 40 documents in 3.05 s print 13.1
  // documents/s.
  do {
    write();
    ++count;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < seconds);
  std::printf("%-8s %9.1f documents/s %9ju bytes/document\n", name, count / elapsed,
              static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
  return count / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  // A first argument that is not a number gives 0 seconds, so each writer runs once timed after
  // its warm-up.
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  // The process id in the name keeps runs that happen at the same time in separate folders.
  std::string folder = (std::filesystem::temp_directory_path() / ("pdf_bench." + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  std::vector<Line> lines = invoice();
  std::string form = bench::makeForm(folder, "pdf_bench");

  CairoForm cairoForm;
  {
    std::ifstream in(form, std::ios::binary);
    cairoForm.jpeg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // This QVPDF document is made only to read the JPEG's size, and it is closed at once. at()
    // throws if fewer than two values come back.
    output::pdf::QVPDF probe(folder + "/probe.pdf");
    std::vector<double> info = probe.JPEGInfo(form);
    probe.Close();
    cairoForm.width = static_cast<int>(info.at(0));
    cairoForm.height = static_cast<int>(info.at(1));
    // The surface's pixels are never filled; its size gives the scale used in writeCairo.
    cairoForm.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairoForm.width, cairoForm.height);
    // The JPEG data is passed through; the pixels are never looked at for PDF output.
    cairo_surface_set_mime_data(cairoForm.surface, CAIRO_MIME_TYPE_JPEG,
                                reinterpret_cast<const unsigned char*>(cairoForm.jpeg.data()), cairoForm.jpeg.size(),
                                nullptr, nullptr);
  }

  std::printf("two-page invoice: %zu text lines, form picture %ju bytes, %.1f s per writer\n", lines.size(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(form)), seconds);
  using platform::file::Durability;
  // Only QVPDF and libharu are kept for the ratio line; the cairo rate is printed but not stored.
  double rates[2][2] = {};  // [scratch, synced][QVPDF, libharu]
  for (const Durability durability : {Durability::kScratch, Durability::kSynced}) {
    const int d = durability == Durability::kSynced ? 1 : 0;
    std::printf("-- %s --\n", d ? "synced (file and folder)" : "scratch (no sync)");
    rates[d][0] = measure("QVPDF", seconds, folder + "/qvpdf.pdf",
                          [&] { writeQvpdf(folder + "/qvpdf.pdf", lines, form, durability); });
    rates[d][1] = measure("libharu", seconds, folder + "/haru.pdf",
                          [&] { writeHaru(folder + "/haru.pdf", lines, form, durability); });
  }
  std::printf("-- no sync (cairo writes by its own stream) --\n");
  measure("cairo", seconds, folder + "/cairo.pdf", [&] { writeCairo(folder + "/cairo.pdf", lines, cairoForm); });
  // A ratio above 1 means QVPDF wrote more documents per second than libharu.
  std::printf("QVPDF/libharu: scratch %.2fx, synced %.2fx\n", rates[0][0] / rates[0][1], rates[1][0] / rates[1][1]);

  // The surface is destroyed while cairoForm.jpeg, whose bytes it points to, still exists.
  cairo_surface_destroy(cairoForm.surface);
  std::filesystem::remove_all(folder);
  return 0;
}
