// QVPDF: the header template, a list of recorded drawing calls replayed on every new page, kept in a
// typed list file and used to derive the page margins.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>

#include "base/ascii.h"
#include "output/pdf/qvpdf.h"
#include "output/pdf/text_helpers.h"
#include "platform/clock/clock.h"

namespace output::pdf {

using base::upperAscii;

namespace {

// An element: enabled, function name, id, then the recorded arguments.
bool wellFormed(const ListItem& item) {
  // Index 0 is not type-checked here; readers take it with logical(false), so a flag that is not a
  // logical counts as disabled.
  if (!item.isList()) return false;
  const ItemList& e = std::get<ItemList>(item.value);
  return e.size() >= 3 && e[1].isText() && e[2].isText();
}

// Callers check wellFormed first, because std::get throws bad_variant_access on an item that is
// not a list.
const ItemList& elementOf(const ListItem& item) { return std::get<ItemList>(item.value); }
ItemList& elementOf(ListItem& item) { return std::get<ItemList>(item.value); }

// Recorded arguments begin at index 3; a missing one yields a static empty item so the caller's
// fallback applies, e.g. argument(e, 2) on a five-entry element asks for index 5 and gets kNone.
const ListItem& argument(const ItemList& element, std::size_t n) {
  static const ListItem kNone;
  return n + 3 < element.size() ? element[n + 3] : kNone;
}

}  // namespace

// With an id, an element whose key matches gets its arguments replaced in place, keeping its flag
// and function name; otherwise a new enabled element is appended, named from the function with the
// next free number when there is no id. Returns the key used.
std::string QVPDF::Header(std::string_view function, std::string_view id, ItemList arguments) {
  ItemList& items = aReport.HeaderItems;
  std::string fn(function);
  std::string key = upperAscii(id);
  // Any call marks the header changed, so the next DrawHeader recomputes the margins.
  aReport.HeaderChanged = true;
  if (!key.empty()) {
    for (ListItem& item : items) {
      if (!wellFormed(item) || elementOf(item)[2].text() != key) continue;
      ItemList& element = elementOf(item);
      // Truncating to three entries drops the old arguments while keeping flag, function and key.
      element.resize(3);
      for (ListItem& a : arguments) element.push_back(std::move(a));
      return key;
    }
  } else {
    // Keys are the function name plus a number: with PDFBOX1 and PDFBOX3 present the next is
    // PDFBOX4; a suffix strtol cannot read counts as 0.
    long highest = 0;
    for (const ListItem& item : items) {
      if (!wellFormed(item) || elementOf(item)[1].text() != fn) continue;
      std::string other = elementOf(item)[2].text();
      if (other.rfind(fn, 0) != 0) continue;
      highest = std::max(highest, std::strtol(other.c_str() + fn.size(), nullptr, 10));
    }
    key = fn + std::to_string(highest + 1);
  }
  ItemList element{true, fn, key};
  for (ListItem& a : arguments) element.push_back(std::move(a));
  items.emplace_back(std::move(element));
  return key;
}

QVPDF& QVPDF::OpenHeader(std::string_view file) {
  // An empty name yields an empty header rather than reading a file.
  ItemList items = file.empty() ? ItemList{} : FILE2ARRAY(file);
  // Foreign or damaged elements are left out.
  items.erase(std::remove_if(items.begin(), items.end(), [](const ListItem& i) { return !wellFormed(i); }),
              items.end());
  aReport.HeaderItems = std::move(items);
  aReport.HeaderChanged = true;
  return *this;
}

QVPDF& QVPDF::EditOnHeader() {
  aReport.HeaderEdit = true;
  aReport.HeaderChanged = true;
  return *this;
}

QVPDF& QVPDF::EditOffHeader() {
  aReport.HeaderEdit = false;
  aReport.HeaderChanged = true;
  return *this;
}

// HeaderChanged is cleared as well, so DrawHeader leaves the current margins alone afterwards.
QVPDF& QVPDF::CloseHeader() {
  aReport.HeaderItems.clear();
  aReport.HeaderChanged = false;
  return *this;
}

// Removes the first element with the key and returns how many remain, or -1 when none matches.
int QVPDF::DeleteHeader(std::string_view id) {
  ItemList& items = aReport.HeaderItems;
  std::string key = upperAscii(id);
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (wellFormed(*it) && elementOf(*it)[2].text() == key) {
      items.erase(it);
      aReport.HeaderChanged = true;
      return static_cast<int>(items.size());
    }
  }
  return -1;
}

QVPDF& QVPDF::EnableHeader(std::string_view id) {
  std::string key = upperAscii(id);
  // Only the first element with the key is enabled.
  for (ListItem& item : aReport.HeaderItems) {
    if (wellFormed(item) && elementOf(item)[2].text() == key) {
      elementOf(item)[0] = ListItem(true);
      aReport.HeaderChanged = true;
      break;
    }
  }
  return *this;
}

QVPDF& QVPDF::DisableHeader(std::string_view id) {
  std::string key = upperAscii(id);
  for (ListItem& item : aReport.HeaderItems) {
    if (wellFormed(item) && elementOf(item)[2].text() == key) {
      elementOf(item)[0] = ListItem(false);
      aReport.HeaderChanged = true;
      break;
    }
  }
  return *this;
}

QVPDF& QVPDF::SaveHeader(std::string_view file) {
  // ARRAY2FILE returning 0 is taken as failure; the document goes on and only a trace line records
  // it.
  if (ARRAY2FILE(file, aReport.HeaderItems) == 0) trace("PDF HEADER cannot write " + std::string(file));
  return *this;
}

// Each recorded function is replayed through the public drawing call with its own id, with
// fallbacks for missing arguments: units "R" for text and images, "M" for boxes, Courier at size
// 10 for fonts. Unknown function names are skipped.
void QVPDF::drawHeaderElement(const ItemList& e) {
  const std::string fn = e[1].text();
  const std::string id = e[2].text();
  auto text = [&](std::size_t n, std::string_view fallback = {}) { return argument(e, n).text(fallback); };
  auto number = [&](std::size_t n, double fallback = 0) { return argument(e, n).number(fallback); };
  auto logical = [&](std::size_t n) { return argument(e, n).logical(false); };
  if (fn == "PDFATSAY") {
    AtSay(text(0), number(1), number(2), text(3, "R"), logical(4), id);
  } else if (fn == "PDFCENTER") {
    Center(text(0), number(1), number(2), text(3, "R"), logical(4), id);
  } else if (fn == "PDFRJUST") {
    RJust(text(0), number(1), number(2), text(3, "R"), logical(4), id);
  } else if (fn == "PDFBOX") {
    Box(number(0), number(1), number(2), number(3), number(4), number(5), text(6, "M"), {}, id);
  } else if (fn == "PDFSETFONT") {
    SetFont(text(0, "Courier"), static_cast<int>(number(1)), number(2, 10), id);
  } else if (fn == "PDFIMAGE") {
    Image(text(0), number(1), number(2), text(3, "R"), number(4), number(5), id);
  }
}

QVPDF& QVPDF::DrawHeader() {
  ReportState& r = aReport;
  if (!r.HeaderItems.empty()) {
    // The body's font and the edit flag are saved so that header SetFont calls and the replay do
    // not leak into the page's own text.
    int font = r.FontIndex;
    double size = r.FontSize;
    bool editing = r.HeaderEdit;
    // Editing is switched off for the replay, and drawingHeader_ is set while it runs.
    r.HeaderEdit = false;
    drawingHeader_ = true;
    for (const ListItem& item : r.HeaderItems) {
      if (wellFormed(item) && elementOf(item)[0].logical(false)) drawHeaderElement(elementOf(item));
    }
    drawingHeader_ = false;
    r.HeaderEdit = editing;
    r.FontIndex = font;
    r.FontSize = size;
    // Margins runs only after a change, so an unchanged header costs no recomputation per page.
    if (r.HeaderChanged) Margins();
  } else if (r.HeaderChanged) {
    r.TopLine = 1;
    r.LeftMargin = 3;
    r.LastLine = r.PageHeight / 72 * r.Lpi - 1;
    r.HeaderChanged = false;
  }
  return *this;
}

// Each enabled element other than PDFSETFONT moves TopLine below it when it lies in the upper half
// of the page and LastLine above it in the lower half, in rows; the optional arguments then
// override the result. Margins only tighten from the current TopLine and LastLine.
QVPDF& QVPDF::Margins(std::optional<double> top, std::optional<double> left, std::optional<double> last) {
  ReportState& r = aReport;
  // halfMm and halfPt split the page at mid-height for millimetre and point coordinates.
  const double halfMm = X2M(r.PageHeight) / 2;
  const double halfPt = r.PageHeight / 2;
  auto raiseTop = [&r](double row) { r.TopLine = std::max(r.TopLine, row); };
  auto lowerLast = [&r](double row) { r.LastLine = std::min(r.LastLine, row); };
  // At 6 lines per inch that is about 0.236 rows per millimetre and 0.083 per point.
  const double mmRows = r.Lpi / 25.4;  // rows per millimetre
  const double ptRows = r.Lpi / 72;    // rows per point
  for (const ListItem& item : r.HeaderItems) {
    if (!wellFormed(item) || !elementOf(item)[0].logical(false)) continue;
    const ItemList& e = elementOf(item);
    const std::string fn = e[1].text();
    if (fn == "PDFSETFONT") continue;
    if (fn == "PDFIMAGE") {
      double row = argument(e, 1).number();
      std::string units = upperAscii(argument(e, 3).text("R"));
      double h = argument(e, 4).number();
      // A height of 0 is taken from the picture file, in points for "D" units and otherwise
      // converted to millimetres by 25.4 / 72.
      if (h == 0) {
        PictureResult picture = readPicture(argument(e, 0).text());
        if (picture.info) h = units == "D" ? picture.info->heightPoints() : picture.info->heightPoints() * 25.4 / 72;
      }
      if (units == "M") {
        // An image starting in the upper half pushes the top below its bottom edge; otherwise its
        // top edge bounds the last line.
        if (row < halfMm)
          raiseTop((row + h) * mmRows);
        else
          lowerLast(row * mmRows);
      } else if (units == "D") {
        if (row < halfPt)
          raiseTop((row + h) * ptRows);
        else
          lowerLast(row * ptRows);
      }
      continue;
    }
    if (fn == "PDFBOX") {
      double boxTop = argument(e, 0).number();
      double boxBottom = argument(e, 2).number();
      double border = argument(e, 4).number();
      std::string units = upperAscii(argument(e, 6).text("M"));
      double half, scale;
      if (units == "M") {
        half = halfMm;
        scale = mmRows;
      } else if (units == "D") {
        half = halfPt;
        scale = ptRows;
      } else {
        // Boxes in other units do not affect the margins.
        continue;
      }
      // A box wholly in the upper half pushes the top below it; one crossing the middle is a
      // frame, so the text goes inside its border, e.g. the A4 outer frame from 5 to 274 mm with
      // border 1 at 6 lpi gives TopLine at least 1.42 and LastLine at most 64.5.
      if (boxTop < half && boxBottom < half) {
        raiseTop(boxBottom * scale);
      } else if (boxTop < half) {
        raiseTop((boxTop + border) * scale);
        lowerLast((boxBottom - border) * scale);
      } else {
        lowerLast(boxTop * scale);
      }
      continue;
    }
    double row = argument(e, 1).number();
    std::string units = upperAscii(argument(e, 3).text("R"));
    // Text rows are already rows and are compared with half the page's row count.
    if (units == "R") {
      if (row > r.PageHeight / 72 * r.Lpi / 2)
        lowerLast(row);
      else
        raiseTop(row);
    } else if (units == "M") {
      if (row > halfMm)
        lowerLast(row * mmRows);
      else
        raiseTop(row * mmRows);
    } else if (units == "D") {
      if (row > halfPt)
        lowerLast(row * ptRows);
      else
        raiseTop(row * ptRows);
    }
  }
  // Explicit values are applied after the scan and replace what it found.
  if (top) r.TopLine = *top;
  if (left) r.LeftMargin = *left;
  if (last) r.LastLine = *last;
  r.HeaderChanged = false;
  return *this;
}

// Records a sample header of two outer frames, two bands, a body frame, five test lines and a date
// and page line, then saves it; the rows come from a table for LETTER and LEGAL at 6 or 8 lines
// per inch and otherwise stay at rows 1 to 6.
QVPDF& QVPDF::CreateHeader(std::string_view file, std::optional<std::string> paper,
                           std::optional<std::string> orientation, std::optional<double> lpi) {
  std::string p = upperAscii(paper.value_or(aReport.PageName));
  std::string o = upperAscii(orientation.value_or(aReport.Orientation));
  double l = lpi.value_or(aReport.Lpi);
  // Any orientation not starting with "P" is treated as landscape.
  bool portrait = o.starts_with("P");
  std::array<double, 6> rows{1, 2, 3, 4, 5, 6};
  const std::array<double, 6> at6{2.475, 4.0, 4.9, 6.4, 7.5, 0};
  const std::array<double, 6> at8{3.3, 5.4, 6.5, 8.6, 10.0, 0};
  auto pick = [&rows](const std::array<double, 6>& base, double dateRow) {
    rows = base;
    rows[5] = dateRow;
  };
  if (p == "LETTER" && portrait && l == 6)
    pick(at6, 64.0);
  else if (p == "LETTER" && portrait && l == 8)
    pick(at8, 85.35);
  else if ((p == "LETTER" || p == "LEGAL") && !portrait && l == 6)
    pick(at6, 48.9);
  else if ((p == "LETTER" || p == "LEGAL") && !portrait && l == 8)
    pick(at8, 65.2);
  else if (p == "LEGAL" && portrait && l == 6)
    pick(at6, 82.0);
  else if (p == "LEGAL" && portrait && l == 8)
    pick(at8, 109.35);
  // LEGAL is 3 inches longer than LETTER, so the frames stretch by 76.2 mm.
  const double e = p == "LEGAL" ? 76.2 : 0;

  // The drawing calls are bracketed by EditOnHeader and EditOffHeader, and SaveHeader then writes
  // aReport.HeaderItems.
  EditOnHeader();
  if (portrait) {
    Box(5, 5, 274 + e, 210, 1);
    Box(6.5, 6.5, 272.5 + e, 208.5, 0.5);
    Box(11.5, 9.5, 22, 205.5, 0.5, 5);
    Box(23, 9.5, 33.5, 205.5, 0.5, 5);
    Box(34.5, 9.5, 267.5 + e, 205.5, 0.5);
  } else {
    Box(5, 5, 210, 274 + e, 1);
    Box(6.5, 6.5, 208.5, 272.5 + e, 0.5);
    Box(11.5, 9.5, 22, 269.5 + e, 0.5, 5);
    Box(23, 9.5, 33.5, 269.5 + e, 0.5, 5);
    Box(34.5, 9.5, 203.5, 269.5 + e, 0.5);
  }
  SetFont("Arial", 1, 10);
  AtSay("Test Line 1", rows[0], 1, "R", true);
  SetFont("Times", 1, 18);
  Center("Test Line 2", rows[1], std::nullopt, "R", true);
  SetFont("Times", 1, 12);
  Center("Test Line 3", rows[2], std::nullopt, "R", true);
  SetFont("Arial", 1, 10);
  AtSay("Test Line 4", rows[3], 1, "R", true);
  SetFont("Arial", 1, 10);
  AtSay("Test Line 5", rows[4], 1, "R", true);
  const platform::clock::DateTime now = platform::clock::processClock().now();
  char date[16], time[16];
  // Each field is reduced modulo 100 so it prints in two digits and fits the 16-byte buffer; the
  // year comes out as two digits.
  std::snprintf(date, sizeof date, "%02d.%02d.%02d", now.day % 100, now.month % 100, now.year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour % 100, now.minute % 100, now.second % 100);
  AtSay(std::string(date) + " " + TIMEASAMPM(time), rows[5], 1, "R", true);
  // The page text shares the date's row and is right-justified at the report width.
  RJust("Page: #pagenumber#", rows[5], aReport.ReportWidth, "R", true);
  EditOffHeader();
  SaveHeader(file);
  return *this;
}

}  // namespace output::pdf
