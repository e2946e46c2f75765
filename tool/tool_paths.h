// How the tool names files: every file and folder name it opens, creates or deletes is trimmed of the
// blanks around the name and its extension and taken in upper case, as the office application's
// programs do. Existing components are found case-insensitively on disk, so only names that do not
// exist yet keep the upper-case form.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// The trimmed, upper-case form of one name ("  abc .txt " -> "ABC.TXT").
std::string toolFileName(std::string_view name);

// The on-disk path of a file or folder the tool works on ('\' or '/', any case, blank-padded names).
std::string toolPath(std::string_view path);

}  // namespace tool
