// MAKEPDF: the text of a journal entry rendered to <data>/dat/<idnr8>.pdf in a fixed-pitch font, page
// by page over the form's pictures. Meter-reading notices of installation 0022 are rendered by the
// outside plug-in library instead.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "common/windows_folder.h"
#include "output/layout/layout.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/dynamic_library.h"
#include "tool/logs.h"
#include "tool/memo_lines.h"
#include "tool/run_settings.h"
#include "tool/sendqueue/journal.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/settings_file.h"
#include "tool/tool_paths.h"

namespace tool::sendqueue {

using platform::dbf::Table;

namespace {

constexpr std::size_t kLineWidth = 150;
// Lines on a page: the PDF writer's row grid on A4 ends at row 68, and a page of the layout must end
// where the PDF page does, or its last line would stand alone on a page without the form.
constexpr int kLinesPerPage = 68;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string picFolder() { return runSettings().CPATH + "/pic/"; }

// A picture of a form, from its setting ([FORMULAR] S<n>1 or S<n>2), with a page layout (.rpt)
// replaced by its JPEG when there is one; empty when it is not set or its file is missing.
std::string formPicture(const std::string& name) {
  if (name.empty()) return {};
  std::string path = toolPath(picFolder() + name);
  if (contains(base::lowerAscii(name), ".rpt")) {
    const std::size_t dot = path.rfind('.');
    const std::string jpg = toolPath(path.substr(0, dot) + ".jpg");
    if (platform::path::exists(jpg)) path = jpg;
  }
  return platform::path::exists(path) ? path : std::string();
}

// The font of fax pages: ldrawbd.ttf of the installation's fonts folder, when it has one.
std::string faxFontFile() {
  const std::string candidate = common::GETWINDIR() + "/Fonts/ldrawbd.ttf";
  return platform::path::resolveExisting(candidate).value_or(std::string());
}

}  // namespace

std::string MAKEPDF(Table& buch) {
  const RunSettings& run = runSettings();
  const std::string number = idnr8(buch);
  const std::string output = toolPath(run.CPATH + "/dat/" + number + ".pdf");
  const std::string memo = buch.getString("MEMO");
  // An older document of this number (numbers start again every year) must never be sent for this one.
  // The path already carries the name on disk when there is one.
  platform::file::removeFile(output);

  if (run.CIDNR == "0022" && contains(memo, "hlerstandsmeldung")) {
    TELCALL({std::string("MAKEPDF"), std::to_string(entryNumber(buch))});
    return output;
  }

  const std::string info = field(buch, "INFO");
  const std::string addr = field(buch, "ADDR");
  const std::string name = field(buch, "NAME");
  const int form = static_cast<int>(buch.getNumber("FORM"));

  output::layout::TPDFINFO target(output);
  // Sent or converted at once and then deleted: the journal entry, not this file, is what must last.
  target.durability = platform::file::Durability::kScratch;
  target.cProducer = "RILO-PDF";
  target.cCreator = "Vesparin";
  // Code page 850 as stored: the PDF writer converts document information itself.
  target.cTitle = info;
  if (contains(addr, "@")) {
    target.cSubject = "Mail an " + addr;
  } else if (!addr.empty()) {
    target.cSubject = "FAX an " + addr;
  }
  target.cKeywords = number + ".pdf";
  target.cAuthor = name.empty() ? GETINI("SYSTEM", "NAME", "") : name;

  std::string firstPicture;
  std::string laterPicture;
  if (form > 0) {
    const std::string digit = std::to_string(form % 10);
    firstPicture = formPicture(GETINI("FORMULAR", "S" + digit + "1", ""));
    laterPicture = formPicture(GETINI("FORMULAR", "S" + digit + "2", ""));
  }

  output::layout::TPRINT layer(std::move(target));
  layer.traceSink = [](const std::string& line) { DEBBUCH(line); };
  layer.lBuch = run.NTEST > 0;
  layer.nPaper = 1;
  if (!contains(addr, "@")) {
    if (const std::string font = faxFontFile(); !font.empty()) layer.cFontFile = font;
  }
  layer.Open();
  bool pictures = form > 0;

  if (run.CIDNR == "0022") {
    const std::string lower = base::lowerAscii(info);
    const std::string logo = toolPath(picFolder() + "logo0022.jpg");
    if ((contains(lower, "serienfax") || contains(lower, "zaehlerstandsmeldung")) && platform::path::exists(logo)) {
      firstPicture = logo;
      pictures = true;
    }
  }
  if (const int meterForm = GETINI("MELDUNG", "FORM", 0); meterForm > 0 && contains(memo, "hlerstandsmeldung")) {
    const std::string digit = std::to_string(meterForm % 10);
    const std::string picture = GETINI("FORMULAR", "S" + digit + "1", "");
    const std::string path = picture.empty() ? std::string() : toolPath(picFolder() + picture);
    firstPicture = !path.empty() && platform::path::exists(path) ? path : std::string();
    if (!firstPicture.empty()) pictures = true;
  }
  layer.pdfInfo()->lPic = pictures;

  const int column = GETINI("FAX", "RAND", 1);
  int line = 0;
  int page = 0;
  for (const std::string& text : memoLines(memo, kLineWidth, 4, /*keepIndent=*/true)) {
    if (contains(text, "\f")) {
      line = 0;
      continue;
    }
    if (line == kLinesPerPage) line = 0;
    if (++line == 1) {
      layer.NewPage();
      ++page;
      if (!firstPicture.empty()) {
        const std::string picture = page == 1 || laterPicture.empty() ? firstPicture : laterPicture;
        if (contains(base::lowerAscii(platform::path::fileNameOf(picture)), "empty")) {
          DEBBUCH("Folgeseite ohne Logo!");
        } else {
          layer.Image(picture, 1, 1, 296, 209);
        }
      }
    }
    layer.SayAt(text, line, column);
  }
  layer.Quit();
  return output;
}

}  // namespace tool::sendqueue
