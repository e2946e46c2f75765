// QVPDF: text with its marks, centred and right-aligned text, paragraphs, boxes and the row grid.
#include <algorithm>
#include <cctype>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/tokens.h"
#include "output/pdf/pdf_format.h"
#include "output/pdf/qvpdf.h"
#include "output/pdf/text_helpers.h"

namespace output::pdf {

using base::ATTOKEN;
using base::kDefaultDelimiters;
using base::NUMTOKEN;
using base::TOKEN;
using base::upperAscii;

namespace {

// Each mark is one byte: the colour mark leads its three bytes, and the reverse and underline
// marks trail the text. Reverse and UnderLine append the trailing ones; splitMarks strips them
// again.
constexpr char kColourMark = '\xFD';
constexpr char kUnderlineMark = '\xFE';
constexpr char kReverseMark = '\xFF';
// Only the first occurrence in a text is replaced by the page number. The test expects "Seite 2
// von #pagenumber#".
constexpr std::string_view kPageNumberMark = "#pagenumber#";

// The parts of a marked text after splitMarks. colour defaults to three zero bytes when the text
// has no colour mark, and appendRgb always writes it.
struct MarkedText {
  std::string colour = std::string(3, '\0');  // r, g, b
  bool reverse = false;
  bool underline = false;
  std::string body;
};

// Splits the marks off a text: a leading colour mark (code 253 and three bytes), then a trailing
// reverse mark (255), then a trailing underline mark (254).
MarkedText splitMarks(std::string_view text) {
  // The marks must come in this order: colour, text, underline, reverse. So Reverse(UnderLine(x))
  // sets both flags. UnderLine(Reverse(x)) only sets underline and leaves the reverse byte in
  // body, because the reverse check sees the underline byte last.
  MarkedText m;
  // Fewer than four bytes cannot hold the mark plus three colour bytes, so such a text is taken as
  // plain.
  if (text.size() >= 4 && text[0] == kColourMark) {
    m.colour = std::string(text.substr(1, 3));
    text.remove_prefix(4);
  }
  if (!text.empty() && text.back() == kReverseMark) {
    m.reverse = true;
    text.remove_suffix(1);
  }
  if (!text.empty() && text.back() == kUnderlineMark) {
    m.underline = true;
    text.remove_suffix(1);
  }
  m.body = std::string(text);
  return m;
}

std::string replacePageNumber(std::string_view text, int page) {
  std::string s(text);
  std::size_t at = s.find(kPageNumberMark);
  if (at != std::string::npos) s.replace(at, kPageNumberMark.size(), std::to_string(page));
  return s;
}

// rgb needs at least three bytes. Callers pass MarkedText::colour, a colour-mark payload or a Box1
// colour, each cut to three bytes.
void appendRgb(std::string& out, std::string_view rgb) {
  out += CHR_RGB(rgb[0]);
  out += ' ';
  out += CHR_RGB(rgb[1]);
  out += ' ';
  out += CHR_RGB(rgb[2]);
}

}  // namespace

// Length and AtSay both convert through here, so widths are measured on the same bytes that are
// written to the page.
std::string QVPDF::toPageText(std::string_view text, int fontIndex) const {
  // The embedded font carries the system's own code page; the standard fonts are WinAnsi.
  if (isEmbedded(fontIndex)) return std::string(text);
  return base::cp850ToCp1252(text);
}

// Widths are in thousandths of the font size. Four embedded characters at 24 points give 4 * 600 *
// 24 / 1000 = 57.6 points.
double QVPDF::textWidthPoints(std::string_view pageText, int fontIndex, double size) const {
  long total = 0;
  if (isEmbedded(fontIndex)) {
    for (char c : pageText) {
      auto code = static_cast<unsigned char>(c);
      // On the embedded font, control codes below 32 add no width, 127 and 255 add 500 and every
      // other byte adds 600.
      if (code >= 32) total += (code == 127 || code == 255) ? 500 : 600;
    }
  } else {
    // Standard fonts come in groups of four styles per family. Font index 6 gives family 1, style
    // 1 of the width table.
    int family = (fontIndex - 1) / 4;
    int style = (fontIndex - 1) % 4;
    for (char c : pageText) total += aReport.FontWidths.width(family, style, static_cast<unsigned char>(c));
  }
  return static_cast<double>(total) * size / 1000.0;
}

// Backslash and both parentheses are escaped for a PDF literal string, so "a(b)" is written as
// "a\(b\)".
std::string QVPDF::StringB(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out;
}

std::string QVPDF::Reverse(std::string_view text) const { return std::string(text) + kReverseMark; }
std::string QVPDF::UnderLine(std::string_view text) const { return std::string(text) + kUnderlineMark; }

// The width in mm of the text without its marks, in the current font and size. Widths in points
// convert by 25.4 / 72.
double QVPDF::Length(std::string_view text) const {
  MarkedText m = splitMarks(text);
  double points = textWidthPoints(toPageText(m.body, aReport.FontIndex), aReport.FontIndex, aReport.FontSize);
  return points * 25.4 / 72.0;
}

QVPDF& QVPDF::AtSay(std::string_view text, std::optional<double> row, std::optional<double> column,
                    std::string_view units, bool exact, std::string_view id) {
  ReportState& r = aReport;
  double y0 = row.value_or(r.CurrentLine);
  double x0 = column.value_or(r.LeftMargin);
  // While the header is being edited, the call is only recorded through Header with its resolved
  // row and column, and nothing is drawn.
  if (r.HeaderEdit) {
    Header("PDFATSAY", id, {std::string(text), y0, x0, std::string(units), exact});
    return *this;
  }
  MarkedText m = splitMarks(replacePageNumber(text, r.PageNo));
  std::string u = upperAscii(units);
  double x, y;
  // "M" places in mm. "R" places on the row grid, where gridRow may first start a new page. Any
  // other unit uses the values as page coordinates unchanged.
  if (u == "M") {
    y = M2Y(y0);
    x = M2X(x0);
  } else if (u == "R") {
    y0 = gridRow(y0, exact);
    y = R2D(y0 + r.TopLine);
    x = columnX(x0);
  } else {
    y = y0;
    x = x0;
  }
  // The font in use must be a resource of this page, also after a page break or a closed page.
  if (std::find(r.PageFonts.begin(), r.PageFonts.end(), r.FontIndex) == r.PageFonts.end()) {
    r.PageFonts.push_back(r.FontIndex);
    registerFont(r.FontIndex);
  }
  std::string pageText = toPageText(m.body, r.FontIndex);
  // The width is needed only to size the reverse or underline box.
  double width = (m.reverse || m.underline) ? textWidthPoints(pageText, r.FontIndex, r.FontSize) : 0;
  if (m.reverse) {
    // A black filled box: Box with "D" turns top and bottom back into y + size - 2 and y - 2. It
    // runs from 2 points below the baseline to size - 2 above it, one point wider than the text.
    Box(r.PageHeight - (y + r.FontSize - 2), x, r.PageHeight - (y - 2), x + width + 1, 0, 100, "D");
  }
  if (m.underline) {
    // The underline is a black bar from 0.5 to 1 point below the baseline.
    Box(r.PageHeight - (y - 0.5), x, r.PageHeight - (y - 1), x + width + 1, 0, 100, "D");
  }
  std::string& out = r.PageBuffer;
  out += "\r\n";
  appendRgb(out, m.colour);
  out += " rg ";
  // The text of reverse output is filled white over the black box. It is set after the colour, so
  // it overrides that colour. The trailing " 0 g " restores black for the text after it.
  if (m.reverse) out += " 1 g ";
  // A font operator is written only when font or size differ from the last one written. The test
  // counts three Tf for four texts with one repeat.
  if (r.FontIndex != r.LastFont || r.FontSize != r.LastSize) {
    r.LastFont = r.FontIndex;
    r.LastSize = r.FontSize;
    out += "\r\nBT /Fo";
    appendInt(out, fontPosition(r.FontIndex));
    out += ' ';
    appendFixed2(out, r.FontSize);
    out += " Tf ";
  } else {
    out += "\r\nBT ";
  }
  appendFixed2(out, x);
  out += ' ';
  appendFixed2(out, y);
  out += " Td (";
  out += StringB(pageText);
  out += ") Tj ET";
  if (m.reverse) out += " 0 g ";
  return *this;
}

QVPDF& QVPDF::Center(std::string_view text, std::optional<double> row, std::optional<double> column,
                     std::string_view units, bool exact, std::string_view id) {
  std::string u = upperAscii(units);
  double pageWidthMm = X2M(aReport.PageWidth);
  // Without a column, the text centres on the middle of the report width for rows, of the page in
  // mm for "M" and of the page in points otherwise.
  double defaultColumn = u == "R" ? aReport.ReportWidth / 2 : u == "M" ? pageWidthMm / 2 : aReport.PageWidth / 2;
  return placeAligned(text, row, column.value_or(defaultColumn), units, exact, id, true);
}

QVPDF& QVPDF::RJust(std::string_view text, std::optional<double> row, std::optional<double> column,
                    std::string_view units, bool exact, std::string_view id) {
  std::string u = upperAscii(units);
  double defaultColumn = u == "R" ? aReport.ReportWidth : u == "M" ? X2M(aReport.PageWidth) : aReport.PageWidth;
  return placeAligned(text, row, column.value_or(defaultColumn), units, exact, id, false);
}

QVPDF& QVPDF::placeAligned(std::string_view text, std::optional<double> row, double column, std::string_view units,
                           bool exact, std::string_view id, bool centre) {
  ReportState& r = aReport;
  double y0 = row.value_or(r.CurrentLine);
  if (r.HeaderEdit) {
    Header(centre ? "PDFCENTER" : "PDFRJUST", id, {std::string(text), y0, column, std::string(units), exact});
    return *this;
  }
  std::string s = replacePageNumber(text, r.PageNo);
  // Length already measures the text with its page number filled in. For centring only half the
  // width is subtracted from the column.
  double width = Length(s);
  if (centre) width /= 2;
  std::string u = upperAscii(units);
  if (u == "R") {
    y0 = gridRow(y0, exact);
    double rowMm = R2M(y0 + r.TopLine);
    double pageWidthMm = X2M(r.PageWidth);
    // A row-grid column maps proportionally onto the span between the left and right margins, in
    // mm. Right-aligned text ends 1 mm left of the mapped column. With a 3 mm margin and column
    // ReportWidth / 2, the centre lands at 3 + (page width - 6) / 2 mm.
    double columnMm = r.LeftMargin + (pageWidthMm - 2 * r.LeftMargin) * column / r.ReportWidth - (centre ? 0 : 1);
    // The row is already resolved to mm on the grid, so AtSay gets "M" and does not check the grid
    // again.
    return AtSay(s, rowMm, columnMm - width, "M", exact);
  }
  if (u == "M") return AtSay(s, y0, column - width, "M", exact);
  // The width is in mm, so it is converted to points for point placement.
  return AtSay(s, y0, column - width * 72 / 25.4, "D", exact);
}

// --- boxes ---------------------------------------------------------------------------------------------

QVPDF& QVPDF::Box(double top, double left, double bottom, double right, double border, double shade,
                  std::string_view units, std::string_view colour, std::string_view id) {
  ReportState& r = aReport;
  std::string colourPart;
  // A colour for the fill uses the same mark-plus-three-bytes form as text. It is written after
  // the grey so it overrides it.
  if (colour.size() >= 4 && colour[0] == kColourMark) {
    colourPart = " ";
    appendRgb(colourPart, colour.substr(1, 3));
    colourPart += " rg ";
  }
  if (r.HeaderEdit) {
    Header("PDFBOX", id, {top, left, bottom, right, border, shade, std::string(units)});
    return *this;
  }
  std::string u = upperAscii(units);
  double xLeft, xRight, yTop, yBottom, line;
  // Boxes in mm are moved 0.5 mm right. Boxes in "D" are points measured from the top of the page
  // and are flipped here. Other units, such as "R", draw nothing.
  if (u == "M") {
    xLeft = M2X(left + 0.5);
    xRight = M2X(right + 0.5);
    yTop = M2Y(top);
    yBottom = M2Y(bottom);
    line = M2X(border);
  } else if (u == "D") {
    xLeft = left;
    xRight = right;
    yTop = r.PageHeight - top;
    yBottom = r.PageHeight - bottom;
    line = border;
  } else {
    return *this;
  }
  double w = xRight - xLeft;
  double h = yTop - yBottom;
  std::string& out = r.PageBuffer;
  // Each rectangle is written with a negative height, so it extends downward from its y, which is
  // a top edge.
  auto rect = [&out](double x, double y, double rw, double rh) {
    appendNumber(out, x);
    out += ' ';
    appendNumber(out, y);
    out += ' ';
    appendNumber(out, rw);
    out += " -";
    appendNumber(out, rh);
    out += " re f";
  };
  if (shade > 0) {
    out += "\r\n";
    // A shade in percent becomes a grey level: 10 gives 0.9 g and 50 gives 0.5 g. The fill is
    // reset to 0 g afterwards.
    appendFixed2(out, 1 - shade / 100);
    out += " g ";
    out += colourPart;
    rect(xLeft, yTop, w, h);
    out += " 0 g";
  }
  // The frame is four filled black strips of thickness line, lying inside the box. The bottom
  // strip starts line above yBottom and reaches down to it.
  if (border > 0) {
    // The top, right, bottom and left edge.
    const double edges[4][4] = {{xLeft, yTop, w, line},
                                {xRight - line, yTop, line, h},
                                {xLeft, yBottom + line, w, line},
                                {xLeft, yTop, line, h}};
    for (const auto& e : edges) {
      out += "\r\n0 g ";
      rect(e[0], e[1], e[2], e[3]);
    }
  }
  return *this;
}

void QVPDF::Box1(double top, double left, double bottom, double right, double width, std::string_view borderColour,
                 std::string_view fillColour) {
  // Colours shorter than three bytes fall back to three zero bytes for the border and three 0xFF
  // bytes for the fill. Box1 writes straight to the page, with no header-edit check.
  std::string border = borderColour.size() >= 3 ? std::string(borderColour.substr(0, 3)) : std::string(3, '\0');
  std::string fill = fillColour.size() >= 3 ? std::string(fillColour.substr(0, 3)) : std::string(3, '\xFF');
  std::string& out = aReport.PageBuffer;
  out += "\r\n";
  appendRgb(out, border);
  out += " RG\r\n";
  appendRgb(out, fill);
  out += " rg\r\n";
  appendNumber(out, width);
  out += " w\r\n";
  // The rectangle is inset by half the line width on each side, so the outer edge of the stroke
  // lies on the given bounds. "B" both fills and strokes it.
  appendNumber(out, left + width / 2);
  out += " \r\n";
  appendNumber(out, aReport.PageHeight - bottom + width / 2);
  out += " \r\n";
  appendNumber(out, right - left - width);
  out += "\r\n";
  appendNumber(out, bottom - top - width);
  out += "  re\r\nB";
}

// --- row grid --------------------------------------------------------------------------------------

// A row of the grid to write text on: unless the text is placed exactly (or is part of the header),
// CheckLine may start a new page for it first.
double QVPDF::gridRow(double row, bool exact) {
  // Exact placement and header drawing keep the row as given, even past the last usable row.
  if (exact || drawingHeader_) return row;
  CheckLine(row);
  return aReport.CurrentLine;
}

QVPDF& QVPDF::CheckLine(double row) {
  // A row is usable while row + TopLine does not pass LastLine. Past it, a new page starts and the
  // row becomes the CurrentLine left by NewPage.
  if (row + aReport.TopLine > aReport.LastLine) {
    NewPage();
    row = aReport.CurrentLine;
  }
  aReport.CurrentLine = row;
  return *this;
}

double QVPDF::NewLine(double rows) {
  // Advancing past the last line starts a new page and resets CurrentLine to row 1, not to the
  // overflow.
  if (aReport.CurrentLine + rows + aReport.TopLine > aReport.LastLine) {
    NewPage();
    aReport.CurrentLine = 1;
  } else {
    aReport.CurrentLine += rows;
  }
  return aReport.CurrentLine;
}

// --- paragraphs ------------------------------------------------------------------------------------

struct QVPDF::TextLine {
  std::vector<std::string_view> tokens;  // the tokens of the line
  double left = 0;                       // left edge in mm
  double width = 0;                      // line width in mm
  double running = 0;                    // running width of the line
  double blank = 0;                      // width of a blank
  double indent = 0;                     // indent of the first line in mm (0 on later lines)
  // Justification codes as TextPrint reads them: 2 centres, 3 aligns right, 4 justifies, and any
  // other value aligns left.
  int justification = 4;
  std::string_view prefix;
};

int QVPDF::TextNextPara(std::string_view text, std::string_view delimiters, long i) const {
  long start = ATTOKEN(text, delimiters, i);
  long count = NUMTOKEN(text, delimiters);
  // Tokens are counted from 1. The last token and out-of-range positions never start a paragraph.
  if (i < 1 || i >= count) return 0;
  auto token = TOKEN(text, delimiters, i);
  std::size_t end = static_cast<std::size_t>(start - 1) + std::get<std::string>(token).size();
  std::size_t next = static_cast<std::size_t>(ATTOKEN(text, delimiters, i + 1) - 1);
  std::string_view between = text.substr(end, next - end);
  int pairs = 0;
  std::size_t lastEnd = 0;
  // The CR LF pairs between token i and the next one are counted.
  for (std::size_t p = between.find("\r\n"); p != std::string_view::npos; p = between.find("\r\n", p + 2)) {
    ++pairs;
    lastEnd = p + 2;
  }
  // Two or more pairs are a paragraph break with blank rows: "a\r\n\r\nb" returns 2. A single pair
  // with nothing after it is only a line wrap inside a paragraph: "a\r\nb" returns 0. A single
  // pair followed by more delimiters, as in "a\r\n b", returns 1.
  if (pairs > 1) return pairs;
  if (pairs == 1 && lastEnd < between.size()) return 1;
  return 0;
}

void QVPDF::TextPrint(const TextLine& line, bool print) {
  if (!print || line.tokens.empty()) return;
  double x = line.left;
  // The indent is ignored for centred lines.
  if (line.justification != 2) x += line.indent;
  double slack = line.width - line.running;
  if (line.justification == 3)
    x += slack;
  else if (line.justification == 2)
    x += slack / 2;
  double gap = line.blank;
  std::size_t n = line.tokens.size();
  if (line.justification == 4)
    gap = n > 1 ? (slack + static_cast<double>(n - 1) * line.blank) / static_cast<double>(n - 1) : 0;
  double row = NewLine(1);
  for (std::string_view token : line.tokens) {
    // Each token is written separately in mm, on the row that NewLine just advanced to.
    AtSay(std::string(line.prefix) + std::string(token), R2M(row + aReport.TopLine), x, "M");
    x += Length(token) + gap;
  }
}

int QVPDF::Text(std::string_view text, double top, double left, double width, int indent, int justification,
                std::string_view units, std::string_view prefix, bool print) {
  return layoutText(text, top, left, width, indent, justification, units, prefix, print);
}

int QVPDF::TextCount(std::string_view text, double top, double left, double width, int indent, int justification,
                     std::string_view units, std::string_view prefix) {
  // This runs the same layout without drawing, so it returns the count Text would return. It still
  // sets CurrentLine to top - 1.
  return layoutText(text, top, left, width, indent, justification, units, prefix, false);
}

int QVPDF::layoutText(std::string_view text, double top, double left, double width, int indent, int justification,
                      std::string_view units, std::string_view prefix, bool print) {
  std::string u = upperAscii(units);
  // "M" converts the top edge from mm to rows. Otherwise the left column is mapped through the
  // column grid to mm.
  if (u == "M")
    top = M2R(top);
  else
    left = X2M(columnX(left));
  // Setting CurrentLine to top - 1 makes the first NewLine(1) land on row top, unless that row
  // needs a new page.
  aReport.CurrentLine = top - 1;
  const std::string_view delimiters = kDefaultDelimiters;
  double blank = Length(" ");
  double edge = left;
  // For centring, left is the middle of the paragraph. For right alignment, left is its right
  // edge. edge is the paragraph's left side in each case.
  if (justification == 2)
    edge = left - width / 2;
  else if (justification == 3)
    edge = left - width;

  // The tokens with their positions.
  std::vector<std::string_view> tokens;
  // Runs of delimiters separate tokens, and empty tokens are skipped. Paragraph breaks are found
  // later in the original text.
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && delimiters.find(text[i]) != std::string_view::npos) ++i;
    std::size_t start = i;
    while (i < text.size() && delimiters.find(text[i]) == std::string_view::npos) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }

  int lines = 0;
  bool firstLine = true;
  TextLine line;
  line.left = edge;
  line.width = width;
  line.blank = blank;
  line.justification = justification;
  line.prefix = prefix;
  line.indent = blank * indent;
  line.running = blank * indent - blank;
  // Only the first line of the paragraph gets the indent.
  auto printLine = [&] {
    line.indent = firstLine ? blank * indent : 0;
    TextPrint(line, print);
    ++lines;
    firstLine = false;
    line.tokens.clear();
    line.running = blank * indent;
  };

  for (std::size_t i = 0; i < tokens.size();) {
    std::string_view token = tokens[i];
    double tokenWidth = Length(token);
    // Each token costs one blank plus its width. The initial running of blank * indent - blank
    // cancels the blank before the first token.
    bool exceeds = line.running + blank + tokenWidth > width;
    // A token too wide for an empty line is cut greedily. Each piece takes characters while they
    // fit the width, with at least one character per piece. In Courier 12 (2.54 mm a character) on
    // 50 mm, 19 fit, so 60 characters give pieces of 19, 19, 19 and 3 on four rows.
    if (exceeds && line.tokens.empty()) {
      // A token wider than the line is cut into pieces that each fill it.
      std::size_t pos = 0;
      while (pos < token.size()) {
        std::size_t end = pos + 1;
        double pieceWidth = Length(token.substr(pos, 1));
        while (end < token.size() && pieceWidth + Length(token.substr(end, 1)) <= width) {
          pieceWidth += Length(token.substr(end, 1));
          ++end;
        }
        std::string_view piece = token.substr(pos, end - pos);
        // Each piece is placed on its own: centred or right-aligned by its own width, or
        // left-aligned with the indent on the first line only.
        if (print) {
          double x = edge;
          if (justification == 2)
            x = left - pieceWidth / 2;
          else if (justification == 3)
            x = left - pieceWidth;
          else if (firstLine)
            x += blank * indent;
          double row = NewLine(1);
          AtSay(std::string(prefix) + std::string(piece), R2M(row + aReport.TopLine), x, "M");
        }
        ++lines;
        firstLine = false;
        pos = end;
      }
      // After the pieces, the line restarts empty with the same starting running width as the
      // paragraph start.
      line.tokens.clear();
      line.running = blank * indent - blank;
      ++i;
      continue;
    }
    // The line is printed without the token, and the same token is tried again on a fresh line,
    // because i is not advanced.
    if (exceeds) {
      printLine();
      continue;  // the token again, on the next line
    }
    line.running += blank + tokenWidth;
    line.tokens.push_back(token);
    long position = static_cast<long>(i + 1);
    // The position passed on is 1-based and refers to the token just added. A break after it ends
    // the line there.
    int paragraph = i + 1 == tokens.size() ? 0 : TextNextPara(text, delimiters, position);
    if (i + 1 == tokens.size() || paragraph > 0) {
      printLine();
      if (paragraph > 1) {
        // Blank rows beyond the first are counted even when nothing is printed, so TextCount
        // matches Text.
        if (print) NewLine(paragraph - 1);
        lines += paragraph - 1;
      }
    }
    ++i;
  }
  return lines;
}

}  // namespace output::pdf
