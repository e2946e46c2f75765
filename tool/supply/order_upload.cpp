// Job "013": the order files that the office application leaves as *.FTP in the folder tmp go to their
// suppliers by FTP; the order's online state, the result log and, after a failure, a notice tell the
// outcome.
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/dbf/table.h"
#include "platform/file/file.h"
#include "platform/ftp/ftp.h"
#include "platform/path/path.h"
#include "tool/convert.h"
#include "tool/ftp_settings.h"
#include "tool/logs.h"
#include "tool/notices.h"
#include "tool/run_settings.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_files.h"
#include "tool/tool_paths.h"

namespace tool::supply {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

struct Format {
  std::string_view marker;
  char code;
  std::string_view name;
  size_t userAt;  // 1-based character of the user number in the marker line; 0: none
  std::string_view archive;
};

constexpr Format kFormats[] = {
    {"ORDER_REF=", 'A', "Alka", 11, "dataalka.zip"},
    {"OR=", 'S', "Spicers", 4, "dataspic.zip"},
    {"<ORDER_ID>", 'B', "B\x81roring", 11, "dataring.zip"},
    {"GCSEEG", 'R', "Sharp", 0, "datashar.zip"},
};

// What an order file says about itself.
struct OrderFile {
  const Format* format = nullptr;
  std::string customer = "000";  // ALKA: UID=
  std::string user = "000";
  std::string spicersCustomer;  // line 2, characters 4 to 10
};

std::string part(std::string_view text, size_t from, size_t count) {
  return from - 1 < text.size() ? std::string(text.substr(from - 1, count)) : std::string();
}

OrderFile recognise(const std::vector<std::string>& lines, const std::string& path) {
  OrderFile file;
  for (const std::string& raw : lines) {
    const std::string line = base::trimBlanks(raw);
    if (file.customer == "000" && line.starts_with("UID=")) {
      const std::string id = base::trimBlanks(line.substr(4));
      if (!id.empty()) file.customer = id;
    }
    if (file.format != nullptr) continue;
    for (const Format& f : kFormats) {
      if (!line.starts_with(f.marker)) continue;
      file.format = &f;
      if (f.userAt != 0) file.user = part(line, f.userAt, 3);
      // ALKA and BUERORING read the Windows code page.
      if (f.code == 'A' || f.code == 'B') DAT2TYP(path, kOemToAnsi);
      break;
    }
    if (file.format != nullptr && file.format->code != 'A') break;
  }
  if (lines.size() > 1) file.spicersCustomer = part(base::trimBlanks(lines[1]), 4, 7);
  return file;
}

// The first supplier record for the file (record order, deleted records hidden).
bool findSupplier(Table& os, const OrderFile& file) {
  const char code = file.format->code;
  for (os.goTop(); !os.eof(); os.skip()) {
    if (fieldTrimmed(os, "OS05") != std::string(1, code)) continue;
    if (code == 'A' && !fieldTrimmed(os, "OS10").starts_with(file.customer)) continue;
    if (code == 'S' && !fieldTrimmed(os, "OS10").starts_with(file.spicersCustomer)) continue;
    return true;
  }
  return false;
}

std::string serverName(char code, std::string_view key, const Table& os) {
  switch (code) {
    case 'A': return std::string(key);
    case 'S': return "ORD-" + fieldTrimmed(os, "OS10") + "-AA-" + std::string(key) + ".TXT";
    case 'B': return std::string(key) + ".XML";
    default: return "bestell.dat";
  }
}

platform::ftp::Settings supplierFtp(const Table& os) {
  return ftpSettings(fieldTrimmed(os, "OS06"), fieldTrimmed(os, "OS08"), fieldTrimmed(os, "OS09"));
}

struct SharpMerge {
  bool connected = false;
  bool carried = false;  // the order file holds the waiting orders of <PATH>/ZIP/<server name>
};

// The orders waiting on the SHARP server go behind the new order. Taken off the server, they stay in
// <PATH>/ZIP/<server name> until an upload carried them; orders left there by a failed upload go along
// with this one.
SharpMerge mergeSharpOrders(std::string_view orderFile, std::string_view serverName) {
  SharpMerge merge;
  const std::string waiting = zipFolderFile(serverName);
  const std::string fetched = zipFolderFile(std::string(serverName) + ".NEU");
  const std::string kept = platform::file::readAll(waiting).value_or("");
  std::string orders = kept;
  OfficeTable os("OS1000");  // stands on the SHARP record of the caller
  std::optional<platform::ftp::Client> ftp;
  if (os.ok()) ftp.emplace(supplierFtp(*os));
  if (ftp && ftp->connect()) {
    merge.connected = true;
    DEBBUCH("FTP CONNECT R");
    if (ftp->changeFolder("to_sharp") &&
        ftp->download(serverName, platform::path::folderOf(fetched), platform::path::fileNameOf(fetched))) {
      DEBBUCH("FTP READ FILE " + std::string(serverName) + " OK");
      if (const std::optional<std::string> fresh = platform::file::readAll(fetched)) {
        orders += *fresh;
        // Safe with us before it leaves the server; when it cannot leave, the upload replaces it
        // there or it stays there, so it is not kept here as well.
        if (platform::file::append(waiting, *fresh) && !ftp->remove(serverName)) {
          if (kept.empty()) {
            platform::file::removeFile(waiting);
          } else {
            platform::file::replace(waiting, kept);
          }
        }
      }
      platform::file::removeFile(fetched);
    }
    ftp->close();
  } else {
    DEBBUCH("FTP ERROR CONNECT R");
  }
  if (!orders.empty()) {
    DEBBUCH("SHARP APPEND BESTELLUNG " + std::string(orderFile));
    merge.carried = platform::file::append(toolPath(orderFile), orders);
  }
  return merge;
}

// The upload of one order file; true when the server took it.
bool upload(const OrderFile& file, Table& os, const std::string& path, std::string_view key) {
  const Format& f = *file.format;
  const std::string name(f.name);
  const SharpMerge merge = f.code == 'R' ? mergeSharpOrders(path, "bestell.dat") : SharpMerge{};
  archiveFile(zipFolderFile(f.archive), path);
  platform::ftp::Client ftp(supplierFtp(os));
  bool sent = false;
  if (ftp.connect()) {
    const std::string remote = serverName(f.code, key, os);
    DEBBUCH(name + " FTP CONNECT");
    DEBBUCH(name + " " + path);
    DEBBUCH(name + " " + remote);
    sent = (f.code != 'R' || ftp.changeFolder("to_sharp")) && ftp.upload(path, remote);
    ftp.close();
  } else {
    DEBBUCH(name + " ERROR FTP CONNECT");
  }
  if (merge.carried && sent) platform::file::removeFile(zipFolderFile("bestell.dat"));
  return sent;
}

void sendOrderFile(Table& os, Table& ob, const std::string& name) {
  const std::string path = toolPath(runSettings().CPATH + "/TMP/" + name);
  const std::optional<std::string> content = platform::file::readAll(path);
  if (!content) {
    // Still held by its writer, or unreadable for now: it waits for the next run.
    DEBBUCH("ERROR FILE " + path);
    return;
  }
  const std::string key = name.substr(0, 8);
  const long order = orderNumberOfKey(key);
  const OrderFile file = recognise(textLines(*content), path);
  bool haveSupplier = false;
  if (file.format == nullptr) {
    DEBBUCH("BESTELLFORMAT NICHT ERKANNT " + key);
  } else {
    haveSupplier = findSupplier(os, file);
  }
  const std::string supplier = file.format != nullptr ? std::string(file.format->name) : std::string();
  const std::string resultLine = "Online Bestellung " + key + " - " + supplier + " ";

  if (!ob.seek(Value::numeric(static_cast<double>(order))) || static_cast<int>(fieldNumber(ob, "OB05")) != kReleased) {
    LOGBUCH(resultLine + "STATUS ERROR");
  } else {
    const bool sent = haveSupplier && upload(file, os, path, key);
    setOrderState(ob, order, sent ? (file.format->code == 'R' ? kAccepted : kSent) : kSendFailed);
    LOGBUCH(resultLine + (sent ? "OK" : "ERROR"));
    if (sent && file.format->code == 'A') ALKASAVE(path);
    if (!sent) FTPINFO(file.user, "Online Bestellung " + key + " - " + supplier + " nicht versendet!");
  }
  platform::file::removeFile(path);
}

}  // namespace

bool FTPSAVE() {
  OfficeTable os("OS1000");
  OfficeTable ob("OB1000", {"OB1001", "OB1002"}, 1);
  if (!os.ok() || !ob.ok()) {
    DEBBUCH("ERROR DBFOPEN FTPSAVE");
    return false;
  }
  const std::vector<std::string> files = platform::path::listFiles(toolPath(runSettings().CPATH + "/TMP"), "*.FTP");
  for (const std::string& name : files) sendOrderFile(*os, *ob, name);
  return !files.empty();
}

bool SHARREAD(std::string_view orderFile, std::string_view serverName) {
  return mergeSharpOrders(orderFile, serverName).connected;
}

bool ALKASAVE(std::string_view orderFile) {
  OfficeTable ol("OL1000", {"OL1001"}, 1);
  const std::optional<std::string> content = platform::file::readAll(toolPath(orderFile));
  if (!ol.ok() || !content) return false;
  bool body = false;
  long order = 0;
  for (const std::string& line : textLines(*content)) {
    if (body) {
      const std::vector<std::string> fields = splitFields(line, '|');
      if (fields.size() > 3) {
        ol.appendRecord({{"OL00", Value::character(onlineOrigin())},
                         {"OL01", Value::date(today().julian())},
                         {"OL04", Value::character(orderText(order) + "000")},
                         {"OL07", Value::character(fields[3])},
                         {"OL09", Value::numeric(base::val(fields[1]))}});
      }
    }
    if (line.starts_with("!BODY")) body = true;
    if (line.starts_with("!END")) body = false;
    if (line.starts_with("ORDER_REF=")) {
      const long n = static_cast<long>(base::val(part(line, 15, std::string::npos)));
      order = part(line, 14, 1) == "-" ? n : -n;
    }
  }
  return false;
}

bool FTPINFO(std::string_view user, std::string_view text) {
  // The user number comes from the order file and names a file: letters and digits only.
  if (user.size() != 3) return false;
  for (const char c : user) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return appendNotice(user, text);
}

}  // namespace tool::supply
