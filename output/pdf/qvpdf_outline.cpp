// QVPDF: bookmarks and the document outline written at Close.
#include <algorithm>

#include "base/ascii.h"
#include "output/pdf/pdf_format.h"
#include "output/pdf/qvpdf.h"

namespace output::pdf {

using base::trimBlanks;

// Discards every bookmark collected so far, so later BookAdd calls start a fresh outline with no
// earlier entry to nest under.
QVPDF& QVPDF::BookOpen() {
  aReport.Bookmarks.clear();
  return *this;
}

// Empties the list just as BookOpen does, so entries added before it never reach the outline that
// writeOutline produces.
QVPDF& QVPDF::BookClose() {
  aReport.Bookmarks.clear();
  return *this;
}

QVPDF& QVPDF::BookAdd(std::optional<std::string> title, int level, std::optional<int> page, double line) {
  ReportState& r = aReport;
  Bookmark b;
  // A level deeper than one below the entry before it would make an outline without a parent chain.
  int previous = r.Bookmarks.empty() ? 0 : r.Bookmarks.back().level;
  // With no earlier entry, previous is 0 and the level is forced to 1, so the first entry is
  // always top level. After a level-1 entry, a requested level 3 becomes 2.
  b.level = std::clamp(level, 1, previous + 1);
  b.title = trimBlanks(title.value_or("Seite " + std::to_string(r.PageNo)));
  b.page = page.value_or(r.PageNo);
  b.height = b.level == 1 ? r.PageHeight : r.PageHeight - line * 72 / r.Lpi;
  r.Bookmarks.push_back(std::move(b));
  return *this;
}

namespace {
// Positions are 1-based, so position 1 reads Bookmarks[0]. Callers keep the position within
// 1..size.
int levelAt(const std::vector<Bookmark>& list, int position) {
  return list[static_cast<std::size_t>(position - 1)].level;
}
}  // namespace

// The parent is the nearest earlier entry with a smaller level, returned as its object number base
// + j. With no such entry, the result is base, the Outlines dictionary. For levels 1,2,2,1, entry
// 3 gets parent base + 1.
int QVPDF::BookParent(int position, int level, int base) const {
  for (int j = position - 1; j >= 1; --j) {
    if (levelAt(aReport.Bookmarks, j) < level) return base + j;
  }
  return base;
}

// Scans back for a sibling. Meeting a shallower entry first means the entry starts its parent's
// children, so it returns 0 and no /Prev is written.
int QVPDF::BookPrev(int position, int level, int base) const {
  for (int j = position - 1; j >= 1; --j) {
    int l = levelAt(aReport.Bookmarks, j);
    if (l < level) return 0;
    if (l == level) return base + j;
  }
  return 0;
}

// The forward counterpart of BookPrev: it returns 0 once the run of the parent's children ends.
int QVPDF::BookNext(int position, int level, int base) const {
  int size = static_cast<int>(aReport.Bookmarks.size());
  for (int j = position + 1; j <= size; ++j) {
    int l = levelAt(aReport.Bookmarks, j);
    if (l < level) return 0;
    if (l == level) return base + j;
  }
  return 0;
}

// A child can only directly follow its parent, and BookAdd's clamp keeps it exactly one level
// deeper.
int QVPDF::BookFirst(int position, int level, int base) const {
  int size = static_cast<int>(aReport.Bookmarks.size());
  if (position + 1 <= size && levelAt(aReport.Bookmarks, position + 1) == level + 1) return base + position + 1;
  return 0;
}

// Walks the whole run of deeper entries after the position and keeps the last direct child.
// Grandchildren are skipped by the level + 1 test.
int QVPDF::BookLast(int position, int level, int base) const {
  int size = static_cast<int>(aReport.Bookmarks.size());
  if (position + 1 > size || levelAt(aReport.Bookmarks, position + 1) != level + 1) return 0;
  int last = 0;
  for (int j = position + 1; j <= size && levelAt(aReport.Bookmarks, j) > level; ++j) {
    if (levelAt(aReport.Bookmarks, j) == level + 1) last = j;
  }
  return base + last;
}

int QVPDF::BookCount(int position, int level) const {
  int size = static_cast<int>(aReport.Bookmarks.size());
  int count = 0;
  for (int j = position + 1; j <= size && levelAt(aReport.Bookmarks, j) > level; ++j) {
    if (levelAt(aReport.Bookmarks, j) == level + 1) ++count;
  }
  // The number of direct children is returned negated. In PDF outlines a negative /Count marks the
  // entry as closed. Entries without children get 0, and no /Count is written for them.
  return -count;
}

// The Outlines dictionary is written as object base, and entry j as object base + j. These are the
// numbers the Book* helpers hand out as links.
void QVPDF::writeOutline(int base) {
  ReportState& r = aReport;
  std::string out;
  beginObject();
  appendInt(out, base);
  if (r.Bookmarks.empty()) {
    out += " 0 obj\r\n<< /Type /Outlines /Count 0 >>\r\nendobj\r\n";
    write(out);
    return;
  }
  int size = static_cast<int>(r.Bookmarks.size());
  int topLevel = 0, lastTop = 0;
  for (int j = 1; j <= size; ++j) {
    if (levelAt(r.Bookmarks, j) == 1) {
      ++topLevel;
      lastTop = j;
    }
  }
  out += " 0 obj\r\n<< /Type /Outlines /Count ";
  appendInt(out, topLevel);
  out += " /First ";
  // /First can be base + 1 without a search because BookAdd always makes the first entry level 1.
  appendInt(out, base + 1);
  out += " 0 R /Last ";
  appendInt(out, base + lastTop);
  out += " 0 R >>\r\nendobj";
  write(out);
  const int pages = static_cast<int>(r.PageObjects.size());
  for (int j = 1; j <= size; ++j) {
    Bookmark& b = r.Bookmarks[static_cast<std::size_t>(j - 1)];
    b.parent = BookParent(j, b.level, base);
    b.prev = BookPrev(j, b.level, base);
    b.next = BookNext(j, b.level, base);
    b.first = BookFirst(j, b.level, base);
    b.last = BookLast(j, b.level, base);
    b.count = BookCount(j, b.level);
    // A page outside the document points at its nearest page.
    int page = std::clamp(b.page, 1, std::max(pages, 1));
    write("\r\n");
    out.clear();
    beginObject();
    appendInt(out, base + j);
    out += " 0 obj\r\n<<\r\n/Parent ";
    appendInt(out, b.parent);
    out += " 0 R\r\n/Dest [";
    appendInt(out, pages > 0 ? r.PageObjects[static_cast<std::size_t>(page - 1)] : 0);
    out += " 0 R /XYZ 0 ";
    appendNumber(out, b.height);
    out += " 0]\r\n/Title " + infoString(b.title) + "\r\n";
    // Links that the helpers reported as 0 are left out of the dictionary entirely.
    auto relation = [&out](const char* name, int object) {
      if (object == 0) return;
      out += name;
      appendInt(out, object);
      out += " 0 R\r\n";
    };
    relation("/Prev ", b.prev);
    relation("/Next ", b.next);
    relation("/First ", b.first);
    relation("/Last ", b.last);
    if (b.count != 0) {
      out += "/Count ";
      appendInt(out, b.count);
      out += "\r\n";
    }
    out += ">>\r\nendobj\r\n";
    write(out);
  }
  // The list is emptied after writing, so a second call writes an outline with /Count 0.
  r.Bookmarks.clear();
}

}  // namespace output::pdf
