// The tool's file conversions when the disk fails them (through the file module's fault seam): the
// conversion says so in the trace, and the file is the old one or the whole converted one.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "tests/support/environment.h"
#include "tests/support/fault_sweep.h"
#include "tool/convert.h"
#include "tool/run_settings.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using ::testing::ElementsAre;
using tests::support::FaultRun;
using tests::support::ScopedVariable;
using tool::testing::Installation;
using tool::testing::readFile;
using tool::testing::writeFile;

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileFaults, Dat2TypReportsEveryFailureAndKeepsTheFileWhole) {
  Installation inst;
  mutableRunSettings().CPATH = inst.data();
  mutableRunSettings().CTYP = "021";
  const std::string file = inst.root() + "/Liste.txt";
  const int runs = tests::support::sweepFileFaults(
      "Liste.txt",
      [&] {
        writeFile(file, "M\x81ller\n");
        std::filesystem::remove(inst.traceLog());
      },
      [&] {
        DAT2TYP(file, kOemToUtf8);
        const auto trace = inst.trace();
        return trace.empty() || trace.back().find("ERROR") == std::string::npos;
      },
      [&](const FaultRun& run) {
        SCOPED_TRACE(run.describe());
        const std::string content = readFile(file);
        EXPECT_TRUE(content == "M\x81ller\n" || content == "M\xC3\xBCller\r\n") << content;
        EXPECT_TRUE(content != "M\x81ller\n" || run.reported) << "a failure reported as success";
        EXPECT_EQ(filesIn(inst.root()), std::vector<std::string>{"Liste.txt"});
      });
  EXPECT_GE(runs, 4);
}

// The spreadsheet conversion's CSV cannot be stored: the spreadsheet stays, the trace says so, and no
// CSV or half of one is left.
TEST(FileFaults, Xls2CsvKeepsTheSpreadsheetWhenItsCsvCannotBeStored) {
  Installation inst;
  const std::string folder = inst.root() + "/Lists";
  std::filesystem::create_directories(folder);
  const std::string work = inst.root() + "/make";
  writeFile(work + "/sheet.csv", "Name;Preis\nA;1\n");
  platform::process::StartOptions options;
  options.workingFolder = work;
  ASSERT_EQ(platform::process::run({"soffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                                    "--convert-to", "xls:MS Excel 97", "--outdir", folder, work + "/sheet.csv"},
                                   options),
            0);
  const std::string sheet = readFile(folder + "/sheet.xls");
  ASSERT_FALSE(sheet.empty());
  {
    ScopedVariable full("KORVAN_FILE_FAULT", "write:1:28:sticky@SHEET.CSV");
    EXPECT_EQ(inst.run({"025", folder + "/sheet.xls"}), 0);
  }
  EXPECT_EQ(readFile(folder + "/sheet.xls"), sheet);
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{"sheet.xls"});
  EXPECT_THAT(inst.trace(), ElementsAre("025 ERROR EXCEL XLS -> CSV", "025 Auftrag 025 ohne Fehler"));
}

}  // namespace
}  // namespace tool
