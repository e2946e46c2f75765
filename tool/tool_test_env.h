// The tool's test installation: the real telmic program copied to <root>/DAT1/EXTRA/korvan/sys/telmic
// in a test folder, its settings and its logs; and a test fixture with one. For tests only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/files.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"
#include "tool/settings_file.h"
#include "tool/table_setup.h"
#include "tool/tables.h"
#include "tool/run_settings.h"

namespace tool::testing {

using tests::support::binaryDir;
using tests::support::readFile;
using tests::support::writeFile;

// The lines of a log without their date and time ("dd.mm.yy hh:mm:ss "); the trace keeps the job column.
inline std::vector<std::string> logTexts(const std::string& path) { return tests::support::logTexts(readFile(path)); }

class Installation {
 public:
  Installation() : root_(folder_.path()), dat1_(root_ + "/DAT1"), data_(dat1_ + "/EXTRA/korvan") {
    std::filesystem::create_directories(data_ + "/sys");
    std::filesystem::create_directories(dat1_ + "/INDEX");
    std::filesystem::create_directories(data_ + "/tmp");
    std::filesystem::copy_file(tests::support::buildFile("tool/telmic"), program(),
                               std::filesystem::copy_options::overwrite_existing);
    ::setenv("KORVAN_LOCKDIR", (root_ + "/locks").c_str(), 1);
  }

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
  tests::support::TestFolder folder_;
  std::string root_;
  std::string dat1_;
  std::string data_;
};

// A test with an installation of its own, the run settings of a job, and the logs as the tests read
// them.
class InstallationTest : public ::testing::Test {
 protected:
  // The run settings of a job code, read anew as the tool's MAIN reads them.
  void job(const std::string& code) {
    workAreas().closeAll();
    forgetSettings();
    setRuntimeConventions();
    loadRunSettings(code, "", inst.program());
    setTableFolders();
  }

  std::vector<std::string> results() const { return logTexts(inst.resultLog()); }
  // Trace lines without the job column.
  std::vector<std::string> traces() const {
    std::vector<std::string> out;
    for (const std::string& t : logTexts(inst.traceLog())) out.push_back(t.substr(t.find(' ') + 1));
    return out;
  }
  bool traced(const std::string& text) const {
    for (const std::string& t : traces()) {
      if (t == text) return true;
    }
    return false;
  }
  void clearLogs() const {
    std::filesystem::remove(inst.resultLog());
    std::filesystem::remove(inst.traceLog());
  }

  Installation inst;
};

}  // namespace tool::testing
