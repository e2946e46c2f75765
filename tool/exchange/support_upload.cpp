#include <vector>

#include "platform/file/file.h"
#include "platform/ftp/ftp.h"
#include "platform/path/path.h"
#include "platform/zip/zip.h"
#include "tool/exchange/exchange.h"
#include "tool/ftp_settings.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/tool_paths.h"

namespace tool::exchange {

bool DIR2FTP(std::string_view folder) {
  const RunSettings& run = runSettings();
  const std::string zip = toolPath(run.CPATH + "/ZIP/" + run.CIDNR + ".ZIP");
  // A zip that an earlier request could not delete is never sent in place of this folder's files.
  platform::file::removeFile(zip);

  // The pattern goes right after the folder as given: a folder without its closing separator lists
  // the files of the folder above it that begin with its name.
  const std::string pattern = std::string(folder) + "*.*";
  const std::string dir = toolPath(platform::path::folderOf(pattern));
  std::vector<std::string> files;
  for (const std::string& name : platform::path::listFiles(dir, platform::path::fileNameOf(pattern))) {
    files.push_back(platform::path::join(dir, name));
  }
  if (!files.empty()) platform::zip::create(zip, files, 7, platform::zip::Folders::kWith);
  if (!platform::path::exists(zip)) {
    DEBBUCH("File " + zip + " nicht erstellt");
    return false;
  }

  bool sent = false;
  {
    platform::ftp::Client ftp(
        ftpSettings(GETINI("SUPPORT", "HOST"), GETINI("SUPPORT", "USER"), GETINI("SUPPORT", "CODE")));
    if (ftp.connect()) {
      sent = ftp.upload(zip, platform::path::fileNameOf(zip));
      DEBBUCH("File " + zip + (sent ? " gesendet" : " nicht gesendet"));
      ftp.close();
    } else {
      DEBBUCH("ERROR FTP Connect");
    }
  }
  platform::file::removeFile(zip);
  return sent;
}

}  // namespace tool::exchange
