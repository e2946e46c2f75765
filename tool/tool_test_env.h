// Test support (header only, used by the *_test.cpp files): a temporary installation with the real
// telmic program copied to <root>/DAT1/EXTRA/korvan/sys/telmic, its settings, and its logs.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/process.h"

namespace tool::testing {

inline std::string binaryDir() {
  const char* b = std::getenv("KORVAN_BINARY_DIR");
  return b != nullptr ? std::string(b) : std::string();
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines of a log without their date and time ("dd.mm.yy hh:mm:ss "), CR LF removed.
inline std::vector<std::string> logTexts(const std::string& path) {
  std::vector<std::string> out;
  std::string content = readFile(path);
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    out.push_back(line.size() >= 18 ? line.substr(18) : line);
    start = end + 2;
  }
  return out;
}

class Installation {
 public:
  Installation() {
    char pattern[] = "/tmp/telmic-test.XXXXXX";
    root_ = ::mkdtemp(pattern);
    dat1_ = root_ + "/DAT1";
    data_ = dat1_ + "/EXTRA/korvan";
    std::filesystem::create_directories(data_ + "/sys");
    std::filesystem::create_directories(dat1_ + "/INDEX");
    std::filesystem::create_directories(data_ + "/tmp");
    std::filesystem::copy_file(binaryDir() + "/tool/telmic", program(),
                               std::filesystem::copy_options::overwrite_existing);
    ::setenv("KORVAN_LOCKDIR", (root_ + "/locks").c_str(), 1);
  }
  ~Installation() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::string& root() const { return root_; }
  const std::string& dat1() const { return dat1_; }
  const std::string& data() const { return data_; }
  std::string program() const { return data_ + "/sys/telmic"; }
  std::string ini() const { return data_ + "/korvan.ini"; }
  std::string traceLog() const { return data_ + "/korvan.deb"; }
  std::string resultLog() const { return data_ + "/korvan.log"; }

  void setIni(const std::string& content) { writeFile(ini(), content); }

  // Runs the program in the data folder; the exit code.
  int run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {program()};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::process::StartOptions options;
    options.workingFolder = root_;
    options.hidden = false;  // sanitizer reports reach the test's output
    return platform::process::run(argv, options);
  }

  std::vector<std::string> trace() const { return logTexts(traceLog()); }

 private:
  std::string root_;
  std::string dat1_;
  std::string data_;
};

}  // namespace tool::testing
