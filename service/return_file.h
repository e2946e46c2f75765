// Small file helpers of the scanner: whole-file writes, names without extension, and the return file
// the service writes for a fax job file without destination.
#pragma once

#include <string>
#include <string_view>

#include "platform/path/path.h"

namespace service {

// Writes the text as the whole file, replacing an existing one only once the new one is complete.
// True when the file was written.
bool STRTOFILE(std::string_view text, const std::string& file);
// The same for a file named in a folder the caller has just read, so that a new name costs no
// further reading of the folder.
bool STRTOFILE(std::string_view text, const platform::path::FolderListing& folder, std::string_view name);

// The path without its extension: the part after the last "." is cut only when that "." comes after
// the last folder separator.
std::string DATNAME(std::string_view path);

// The four lines of a return file: "1", the status (0 sent, 1 not sent), "0", the subject with
// ",versendet" or ",nicht versendet"; each ended by CR LF.
std::string returnFileText(int status, std::string_view subject);

// Writes <job file without extension>.$$$ with the return file's lines. True when written.
bool SAVERET(const std::string& jobFile, int status, std::string_view subject);
// The same for a job file named in a folder the caller has just read.
bool SAVERET(const platform::path::FolderListing& folder, std::string_view jobName, int status,
             std::string_view subject);

}  // namespace service
