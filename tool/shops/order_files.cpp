// Fetching the shop order files: each file of the server folder is downloaded into <data>/ZIP,
// archived in DATASHOP.ZIP, deleted on the server and imported. The local copy goes only once its
// order is stored; a file that could not be imported is kept as <name>.BAD.
#include <cerrno>
#include <filesystem>
#include <functional>

#include "base/ascii.h"
#include "platform/file/file.h"
#include "platform/ftp/ftp.h"
#include "platform/path/path.h"
#include "platform/zip/zip.h"
#include "tool/ftp_settings.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/shops/shops.h"
#include "tool/tool_paths.h"

namespace tool::shops {

namespace {

const char* const kArchive = "DATASHOP.ZIP";

std::string zipFolder() {
  const std::string folder = toolPath(runSettings().CPATH + "/ZIP");
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

// The name a server file takes in the zip folder, or "" when it may not become a local file there: a
// name with a folder in it, or one that would replace an archive of that folder (ours or a backup).
std::string localNameOf(const std::string& folder, const std::string& serverName) {
  if (!platform::ftp::isPlainName(serverName)) return {};
  const std::string name = toolFileName(serverName);
  if (name.empty() || !platform::ftp::isPlainName(name)) return {};
  const bool archive = name.size() >= 4 && base::equalsNoCase(std::string_view(name).substr(name.size() - 4), ".ZIP");
  if (archive && (base::equalsNoCase(name, kArchive) || platform::path::exists(folder + "/" + name))) return {};
  return name;
}

// Renames a file that could not be imported to <name>.BAD (<name>.<n>.BAD when taken) and says so in
// the result log.
void keepFile(const std::string& path, const std::string& job) {
  const std::string folder = platform::path::folderOf(path);
  const std::string name = platform::path::fileNameOf(path);
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? name + ".BAD" : name + "." + std::to_string(n) + ".BAD";
    if (platform::file::claimFile(path, folder + "/" + kept)) {
      LOGBUCH("ERROR " + job + " " + kept);
      return;
    }
    if (errno != EEXIST) break;
  }
  LOGBUCH("ERROR " + job + " " + name);
}

struct FetchRun {
  std::string job;    // "VSHOP" or "ASHOP"
  std::string label;  // the host (VSHOP) or the supplier code (ASHOP) in the traces
  bool traceDelete;   // VSHOP traces the delete and the import
  std::function<bool(std::string_view)> import;
};

void fetchAll(platform::ftp::Client& ftp, const FetchRun& run, std::string_view mask) {
  const std::optional<std::vector<platform::ftp::Entry>> files = ftp.list(mask);
  if (!files) {
    DEBBUCH("FTP " + run.label + " ERROR LIST " + ftp.lastError());
    return;
  }
  const std::string folder = zipFolder();
  const std::string archive = toolPath(folder + "/" + kArchive);
  for (const platform::ftp::Entry& entry : *files) {
    const std::string localName = localNameOf(folder, entry.name);
    if (localName.empty() || !ftp.download(entry.name, folder, localName)) {
      DEBBUCH("FTP " + run.label + " FILE " + entry.name + " ERROR");
      continue;
    }
    DEBBUCH("FTP " + run.label + " FILE " + entry.name + " OK");
    const std::string local = folder + "/" + localName;
    if (!platform::zip::add(archive, {local}, 9, platform::zip::Folders::kWithout)) {
      DEBBUCH("ERROR ZIP " + archive + " " + localName);
    }
    const bool deleted = ftp.remove(entry.name);
    if (run.traceDelete) DEBBUCH(deleted ? "FTP DELE FILE " + entry.name : "FTP ERROR DELE " + entry.name);
    const bool imported = run.import(local);
    if (run.traceDelete) DEBBUCH("FTP FILE " + local);
    if (imported) {
      platform::file::removeFile(local);
    } else {
      keepFile(local, run.job);
    }
  }
}

}  // namespace

bool VSHOP() {
  const std::string host = GETINI("VSHOP", "HOST", "");
  platform::ftp::Client ftp(
      ftpSettings(host, GETINI("VSHOP", "USER", ""), GETINI("VSHOP", "CODE", ""), GETINI("VSHOP", "PORT", 21)));
  if (!ftp.connect()) {
    DEBBUCH("FTP ERROR CONNECT " + host);
    return false;
  }
  DEBBUCH("FTP CONNECT " + host);
  if (ftp.changeFolder("out")) {
    fetchAll(ftp, {"VSHOP", host, true, VSAVE}, "*.xml");
  } else {
    // Not the orders' folder: nothing else there is ours to fetch and delete.
    DEBBUCH("FTP " + host + " ERROR CWD out");
  }
  ftp.close();
  return true;
}

bool ASHOP() {
  OfficeTable os("OS1000");
  if (!os.ok()) {
    DEBBUCH("ERROR DBFOPEN FTPREAD");
    return false;
  }
  while (!os->eof() && fieldText(*os, "OS05").substr(0, 1) != "A") os->skip(1);
  if (os->eof()) return false;
  const std::string code = fieldTrimmed(*os, "OS05");
  const std::string host = fieldTrimmed(*os, "OS06");
  platform::ftp::Client ftp(ftpSettings(host, fieldTrimmed(*os, "OS08"), fieldTrimmed(*os, "OS09")));
  if (!ftp.connect()) {
    DEBBUCH("FTP CONNECT ERROR " + code + " URL " + host);
    return false;
  }
  DEBBUCH("FTP CONNECT " + code);
  if (ftp.changeFolder("shop")) {
    DEBBUCH("FTP " + code + " LIST SHOP");
    fetchAll(ftp, {"ASHOP", code, false, ASAVE}, "*.*");
  } else {
    DEBBUCH("FTP " + code + " ERROR CWD shop");
  }
  ftp.close();
  return false;
}

}  // namespace tool::shops
