/*
 * Writes whole files through platform::file::replace with mode 0644 and derives the service's
 * return file from a job file's name. SAVERET builds the text with returnFileText, cuts the job
 * name's extension with DATNAME, appends ".$$$" and writes it through STRTOFILE; the folder
 * overloads name the file through the caller's listing instead of resolving a path.
 */
#include "service/return_file.h"

#include "platform/file/file.h"
#include "platform/path/path.h"

namespace service {

bool STRTOFILE(std::string_view text, const std::string& file) {
  return platform::file::replace(platform::path::resolve(file), text, 0644);
}

bool STRTOFILE(std::string_view text, const platform::path::FolderListing& folder, std::string_view name) {
  return platform::file::replace(folder.pathOf(name), text, 0644);
}

std::string DATNAME(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t separator = path.find_last_of("\\/");
  // A dot inside a folder name is no extension: "a.b/JOB" gives dot 1 and separator 3, so the path
  // is returned whole.
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
    return std::string(path);
  }
  return std::string(path.substr(0, dot));
}

std::string returnFileText(int status, std::string_view subject) {
  std::string text = "1\r\n" + std::to_string(status) + "\r\n0\r\n";
  text += subject;
  // Any non-zero status reads as not sent: status 1, subject "X" gives "1\r\n1\r\n0\r\nX,nicht
  // versendet\r\n".
  text += status == 0 ? ",versendet" : ",nicht versendet";
  text += "\r\n";
  return text;
}

bool SAVERET(const std::string& jobFile, int status, std::string_view subject) {
  return STRTOFILE(returnFileText(status, subject), DATNAME(jobFile) + ".$$$");
}

bool SAVERET(const platform::path::FolderListing& folder, std::string_view jobName, int status,
             std::string_view subject) {
  return STRTOFILE(returnFileText(status, subject), folder, DATNAME(jobName) + ".$$$");
}

}  // namespace service
