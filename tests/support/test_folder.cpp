/*
 * Creates a unique folder below the system temporary folder with mkdtemp, aborting if that fails,
 * and removes it with everything in it on destruction. write() places files there through
 * writeFile.
 */
#include "tests/support/test_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <system_error>

#include "tests/support/files.h"

namespace tests::support {

TestFolder::TestFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvan-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TestFolder::~TestFolder() {
  std::error_code ec;
  // A test may leave a folder read-only; give it back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Only directories get owner rights back, since removing an entry needs write and search
    // rights on the folder that holds it. Errors stay in ec, so the destructor never throws.
    if (it->is_directory(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TestFolder::write(std::string_view name, std::string_view content) const {
  const std::string p = file(name);
  writeFile(p, content);
  return p;
}

}  // namespace tests::support
