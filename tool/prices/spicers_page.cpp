// SPICINF and SPICNEW: the wholesaler's download page tells whether the customer's list is there and
// of which day; an older list is first made anew on request, then fetched as SPICDATA.ZIP.
#include <chrono>

#include "base/ascii.h"
#include "platform/clock/clock.h"
#include "platform/file/file.h"
#include "platform/inet/form_encode.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/prices/downloads.h"
#include "tool/prices/price_tables.h"
#include "tool/prices/prices.h"
#include "tool/settings_file.h"

namespace tool::prices {

namespace {

// 20 seconds for the create request and for the archive.
constexpr int kTimeoutMs = 20000;
// The passes run from 0 to 20: at most 21 page reads with 60 seconds between them.
constexpr int kLastPass = 20;

// The text after the last '>' of a cell.
std::string afterLastTag(const std::string& cell) {
  const size_t at = cell.rfind('>');
  // With no '>', the whole cell is returned; "<b>Preisliste" gives "Preisliste".
  return at == std::string::npos ? cell : cell.substr(at + 1);
}

void evaluate(int number, const std::string& cell, SpicersPage& page) {
  switch (number) {
    case 4: {
      // From the first "..", cut at "</a>" and after ".zip" in any case:
      // "../downloads2/l.ZIP?x=1</a>" gives "/downloads2/l.ZIP".
      const size_t dots = cell.find("..");
      if (dots == std::string::npos) break;
      std::string path = cell.substr(dots + 2);
      if (const size_t end = path.rfind("</a>"); end != std::string::npos) path.resize(end);
      if (const size_t zip = base::lowerAscii(path).find(".zip"); zip != std::string::npos) path.resize(zip + 4);
      page.archivePath = path;
      break;
    }
    case 5: page.description = afterLastTag(cell); break;
    case 6: page.fileDate = base::ctod(afterLastTag(cell)); break;
    case 11:
      // The check is skipped when the state is already set, and cell 14 may still set state 2.
      if (cell.find("Text-Datei generiert") != std::string::npos && page.state == 0) page.state = 1;
      break;
    case 14:
      // The text between the first pair of quotes after "<a href=" gets "/downloads2/" in front;
      // href="make.php5?k=1" gives "/downloads2/make.php5?k=1".
      if (const size_t at = cell.find("<a href="); at != std::string::npos) {
        const size_t open = cell.find('"', at);
        const size_t close = open == std::string::npos ? open : cell.find('"', open + 1);
        if (close != std::string::npos) page.createLink = "/downloads2/" + cell.substr(open + 1, close - open - 1);
      } else if (cell.find("Datei wird erstellt") != std::string::npos) {
        page.state = 2;
      }
      break;
    default: break;
  }
}

// A path that stays on the server it is appended to.
bool isServerPath(std::string_view path) {
  // An empty path, a relative one, or "//host/x" fails, as does any control character, '@',
  // backslash or DEL.
  if (!path.starts_with("/") || path.starts_with("//")) return false;
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '@' || c == '\\' || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::optional<SpicersPage> scanSpicersPage(std::string_view body) {
  const size_t start = body.find("<table>");
  const size_t end = body.find("</table>");
  // If "</table>" comes before "<table>", the table stays empty and a page with empty fields and
  // state 0 is returned, not nullopt.
  if (start == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
  std::string table;
  if (end > start) {
    // Newlines are dropped so that a cell spread over several lines is one string; the +8 keeps
    // "</table>".
    for (const char c : body.substr(start, end + 8 - start)) {
      if (c != '\n') table += c;
    }
  }
  SpicersPage page;
  std::string buffer;
  int cells = 0;
  for (const char c : table) {
    buffer += c;
    const size_t n = buffer.size();
    // Any "<td" plus one more character restarts the buffer, so text before a cell never reaches
    // it.
    if (n >= 4 && buffer.compare(n - 4, 3, "<td") == 0) {
      buffer = "<td ";
    } else if (n >= 6 && buffer.compare(n - 6, 5, "</td>") == 0) {
      evaluate(++cells, buffer.substr(0, n - 6), page);
      buffer.clear();
    }
  }
  return page;
}

std::optional<SpicersPage> SPICINF(std::string_view customer) {
  const std::string base = serverBase(GETINI("PREISE", "SPICHOST", ""));
  const std::string path = "/downloads2/downloads.php5?kdnr=" + platform::inet::urlEncode(customer);
  const HttpReply reply = httpGet(base, path, 0, kPageBounds);
  DEBBUCH("SPICERS INFO OPEN");
  if (reply.body.empty()) {
    DEBBUCH("SPICERS READ |" + base + path + "| EMPTY");
  } else {
    DEBBUCH("SPICERS READ |" + base + path + "| " + std::to_string(reply.body.size()));
  }
  std::optional<SpicersPage> page;
  // The same test scanSpicersPage makes, so a page without a table is also reported as ERROR
  // SPICERS HTML.
  if (reply.body.find("<table>") != std::string::npos && reply.body.find("</table>") != std::string::npos) {
    DEBBUCH("SPICERS INFO SCAN");
    page = scanSpicersPage(reply.body);
  }
  if (!page) {
    DEBBUCH("ERROR SPICERS HTML");
    return std::nullopt;
  }
  // State 1 with today's date means ready, an older state 1 must be made anew, state 2 is being
  // made, and state 0 is treated as failure.
  if (page->state == 1 && page->fileDate == today()) {
    DEBBUCH("SPICERS READ FILE OK");
  } else if (page->state == 1) {
    DEBBUCH("SPICERS SCAN CREATE FILE");
  } else if (page->state == 2) {
    DEBBUCH("SPICERS SCAN WAIT OFF FILE");
  } else {
    DEBBUCH("ERROR SPICERS SCAN");
    return std::nullopt;
  }
  return page;
}

bool SPICNEW(std::string_view customer) {
  DEBBUCH("SPICERS NEW " + std::string(customer));
  const std::string base = serverBase(GETINI("PREISE", "SPICHOST", ""));
  const std::string archive = zipFile("SPICDATA.ZIP");
  for (int pass = 0;; ++pass) {
    bool done = false;
    const std::optional<SpicersPage> page = SPICINF(customer);
    if (!page) {
      DEBBUCH("ERROR SPICERS NEW " + std::to_string(pass));
    } else if (page->state == 1 && page->fileDate != today()) {
      DEBBUCH("SPICERS SEND |" + page->createLink + "|");
      // The link comes from the page, so it is checked before it is appended to the host.
      if (isServerPath(page->createLink)) {
        (void)httpGet(base, page->createLink, kTimeoutMs, kPageBounds);
      } else {
        DEBBUCH("ERROR SPICERS LINK " + page->createLink);
      }
    } else if (page->state == 1) {
      DEBBUCH("SPICERS READ |" + base + page->archivePath + "|");
      if (isServerPath(page->archivePath)) {
        const HttpReply reply = httpGet(base, page->archivePath, kTimeoutMs, kPriceListBounds);
        if (!reply.body.empty() && !platform::file::replace(archive, reply.body)) DEBBUCH("ERROR FILE " + archive);
      } else {
        DEBBUCH("ERROR SPICERS LINK " + page->archivePath);
      }
      done = true;
    }
    DEBBUCH("SPICERS WAIT " + std::to_string(pass));
    if (done) break;
    if (pass + 1 > kLastPass) {
      DEBBUCH("ERROR SPICERS TIMEOUT");
      break;
    }
    // This sleeps on the process clock, which the tests run fast.
    platform::clock::processClock().sleepFor(std::chrono::seconds(60));
  }
  // The result is whether the archive file exists, so a file left from an earlier run also counts.
  return platform::path::exists(archive);
}

}  // namespace tool::prices
