// Job "012" and "026": the suppliers' reply files fetched from their servers, classified, turned into
// order lines and online states, and archived.
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "platform/dbf/table.h"
#include "platform/file/file.h"
#include "platform/ftp/ftp.h"
#include "platform/path/path.h"
#include "tool/ftp_settings.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_files.h"
#include "tool/tool_paths.h"

namespace tool::supply {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

struct Supplier {
  std::string code, host, user, password, account;  // account: OS10
};

struct Fetch {
  std::string folder;  // on the server; empty: the starting folder
  std::vector<std::string> masks;
  bool datedCopy = false;  // local copy: today as yyyymmdd, "_" and the server name
};

Fetch fetchOf(const Supplier& s) {
  if (s.code == "A") return {"", {"*.log", "*.error", "ACK.*"}};
  if (s.code == "S") return {"", {"ACK-" + s.account + "*.txt", s.account + "*.INV"}};
  if (s.code == "B") return {s.account, {"ordrsp*.xml", "desadv*.xml"}};
  return {"fr_sharp", {"LIEFERG2.DAT", "LIEFERG3.DAT"}, true};
}

std::string archiveOf(std::string_view code) {
  if (code == "A") return "dataalka.zip";
  if (code == "S") return "dataspic.zip";
  if (code == "B") return "dataring.zip";
  if (code == "R") return "datashar.zip";
  return "dataxxxx.zip";
}

// What FTPFILE made of a file: whether it got as far as the file's lines (after which a second run on
// the same file would write them twice), and whether it found an order.
struct Handled {
  bool worked = false;
  bool anyOrder = false;
};

Handled workReplyFile(std::string_view file, std::string_view code) {
  OfficeTable ob("OB1000", {"OB1001", "OB1002"}, 1);
  if (!ob.ok()) return {};
  const std::string path(file);
  const std::string fileName =
      path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  const size_t dot = fileName.rfind('.');
  const std::string name = fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
  const std::string local = toolPath(path);

  std::vector<OrderResult> orders;
  bool deliveries = false;
  int state = kAccepted;
  if (code == "A") {
    if (base::startsWithNoCase(name, "ack")) {
      orders = FTPLIEF(path, code, 1);
      deliveries = true;
    } else if (extension.starts_with(".log") || extension.starts_with(".error")) {
      orders.push_back({orderNumberOfKey(name), extension.starts_with(".log") ? kAccepted : kRefused, true, name});
      state = -1;
    }
  } else if (code == "S") {
    if (base::startsWithNoCase(name, "ack")) {
      orders = FTPLIEF(path, code, 0);
    } else if (base::equalsNoCase(extension, ".inv")) {
      orders = FTPLIEF(path, code, 1);
      deliveries = true;
    }
  } else if (code == "B") {
    archiveFile(zipFolderFile("datatest.zip"), local);
    if (base::startsWithNoCase(name, "ordrsp")) {
      orders = FTPLIEF(path, code, 0);
    } else if (base::startsWithNoCase(name, "desadv")) {
      orders = FTPLIEF(path, code, 1);
      deliveries = true;
    } else {
      DEBBUCH("ERROR FTP FILE " + std::string(code) + " " + path);
    }
  }
  for (OrderResult& o : orders) {
    if (deliveries) {
      o.sequence = FTPVOLL(o.number) ? kDelivered : kPartlyDelivered;
    } else if (state >= 0) {
      o.sequence = state;
    }
  }

  const std::string archive = zipFolderFile(archiveOf(code));
  if (archiveFile(archive, local)) {
    DEBBUCH("ZIP FILE " + path + " in " + archive);
    platform::file::removeFile(local);
    DEBBUCH("DEL FILE " + path);
  } else {
    // Not in the archive: the file stays where it is.
    DEBBUCH("ERROR ZIP FILE " + path + " in " + archive);
  }

  for (const OrderResult& o : orders) {
    DEBBUCH("TYP " + std::string(code) + " IDN " + orderText(o.number) + " RET " + std::to_string(o.sequence) +
            " FILE " + path);
    if (!o.apply) continue;
    ob->setOrder(o.sequence == kPartlyDelivered || o.sequence == kDelivered ? 1 : 2);
    if (!ob->seek(Value::numeric(static_cast<double>(o.number)))) {
      DEBBUCH("TYP " + std::string(code) + " IDN " + orderText(o.number) + " ERROR SEEK");
      continue;
    }
    if (!changeLocked(*ob, {{"OB05", Value::numeric(o.sequence, 1, 0)}})) {
      GETSTATUS(o.number, static_cast<int>(fieldNumber(*ob, "OB05")), o.sequence);
    }
  }
  return {true, !orders.empty()};
}

std::vector<Supplier> suppliers(Table& os) {
  std::vector<Supplier> list;
  for (os.goTop(); !os.eof(); os.skip()) {
    const std::string code = fieldTrimmed(os, "OS05");
    if (code != "A" && code != "S" && code != "B" && code != "R") continue;
    list.push_back(
        {code, fieldTrimmed(os, "OS06"), fieldTrimmed(os, "OS08"), fieldTrimmed(os, "OS09"), fieldTrimmed(os, "OS10")});
  }
  return list;
}

void fetchMask(const Supplier& s, const Fetch& fetch, const std::string& mask) {
  platform::ftp::Client ftp(ftpSettings(s.host, s.user, s.password));
  if (!ftp.connect()) {
    // Never the password.
    DEBBUCH("FTP CONNECT ERROR " + s.code + " URL ftp://" + s.user + "@" + s.host);
    return;
  }
  DEBBUCH("FTP CONNECT " + s.code);
  if (!fetch.folder.empty() && !ftp.changeFolder(fetch.folder)) {
    // Not the starting folder's files in its place.
    DEBBUCH("FTP " + s.code + " ERROR FOLDER " + fetch.folder);
    return;
  }
  DEBBUCH("FTP " + s.code + " LIST " + mask);
  const std::vector<platform::ftp::Entry> files = ftp.list(mask).value_or(std::vector<platform::ftp::Entry>{});
  const std::string zip = toolPath(runSettings().CPATH + "/ZIP");
  for (const platform::ftp::Entry& entry : files) {
    const std::string line = "FTP " + s.code + " FILE " + entry.name;
    // The local copy's name comes from the server: download() takes plain names only.
    const std::string copy = (fetch.datedCopy ? base::dtos(today()) + "_" : std::string()) + entry.name;
    if (!platform::ftp::isPlainName(copy) || !ftp.download(entry.name, zip, toolFileName(copy))) {
      DEBBUCH(line + " ERROR");
      continue;
    }
    DEBBUCH(line + " OK");
    // The reply is taken off the server once its lines are written; a reply that could not be
    // worked at all is fetched again next time.
    const Handled handled = workReplyFile(runSettings().CPATH + "/ZIP/" + copy, s.code);
    DEBBUCH(line + " VER");
    if (!handled.worked) {
      platform::file::removeFile(zip + "/" + toolFileName(copy));
      continue;
    }
    if (ftp.remove(entry.name)) DEBBUCH(line + " DEL");
  }
  ftp.close();
}

}  // namespace

bool FTPREAD() {
  OfficeTable os("OS1000");
  OfficeTable ob("OB1000", {"OB1001", "OB1002"}, 2);
  if (!os.ok() || !ob.ok()) {
    DEBBUCH("ERROR DBFOPEN FTPREAD");
    return false;
  }
  for (const Supplier& s : suppliers(*os)) {
    const Fetch fetch = fetchOf(s);
    for (const std::string& mask : fetch.masks) fetchMask(s, fetch, mask);
  }
  return false;
}

bool FTPFILE(std::string_view file, std::string_view code) { return workReplyFile(file, code).anyOrder; }

}  // namespace tool::supply
