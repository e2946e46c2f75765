// A private temporary folder for one outside program's run (LibreOffice's profile and output),
// removed with everything in it when it ends; and the file URL of a path, as LibreOffice takes it.
#pragma once

#include <string>

namespace tool {

class ScratchFolder {
 public:
  ScratchFolder();  // below $TMPDIR, else /tmp
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// "file://" and the path with every byte but letters, digits and "/-_.~" percent-encoded.
std::string fileUrl(const std::string& path);

}  // namespace tool
