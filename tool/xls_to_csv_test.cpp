/*
 * Runs the built tool program with job 025 against spreadsheets that LibreOffice itself makes, and
 * checks the CSV bytes, the files left and the trace lines. One test converts a real .xls in a
 * mixed-case folder. The other covers an unstartable soffice, a missing file and a wrong
 * extension, each leaving the source as it was. Both tests need soffice on PATH.
 */
#include "tool/xls_to_csv.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using ::testing::ElementsAre;
using tool::testing::Installation;
using tool::testing::readFile;
using tool::testing::writeFile;

// A real .xls made by LibreOffice from a semicolon-separated UTF-8 text, numbers read the German way.
void makeSpreadsheet(const Installation& inst, const std::string& csvText, const std::string& xlsPath) {
  // The helper works in its own folder under the installation root, with its own profile, so it
  // does not touch the folders the job uses.
  const std::string work = inst.root() + "/make";
  std::filesystem::create_directories(work + "/out");
  writeFile(work + "/sheet.csv", csvText);
  platform::process::StartOptions options;
  options.workingFolder = work;
  ASSERT_EQ(platform::process::run({"soffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                                    "--infilter=CSV:59,34,76,1,,1031", "--convert-to", "xls:MS Excel 97", "--outdir",
                                    work + "/out", work + "/sheet.csv"},
                                   options),
            0);
  ASSERT_TRUE(std::filesystem::exists(work + "/out/sheet.xls"));
  ASSERT_EQ(readFile(work + "/out/sheet.xls").substr(0, 4), "\xD0\xCF\x11\xE0");  // compound document
  // The file is renamed to the mixed-case name the caller asks for, so the job must find it by a
  // differently cased path.
  std::filesystem::rename(work + "/out/sheet.xls", xlsPath);
}

TEST(Xls2CsvTest, Job025SavesCsvInCodePage850BesideItAndDeletesTheSpreadsheet) {
  Installation inst;
  const std::string folder = inst.root() + "/Lists";
  std::filesystem::create_directories(folder);
  makeSpreadsheet(inst,
                  "Name;Preis;Menge\nM\xC3\xBCller, Hans;49,90;3\nGr\xC3\xB6\xC3\x9F"
                  "e;1;x\n",
                  folder + "/Prices.xls");
  // An older CSV of another letter case is replaced.
  writeFile(folder + "/prices.csv", "old");

  // The job gets an all-lower-case path, while the folder and file on disk are "Lists/Prices.xls".
  // This exercises the lookup of existing components and the replacing of "prices.csv" under its
  // on-disk name.
  EXPECT_EQ(inst.run({"025", inst.root() + "/lists/prices.xls"}), 0);

  // The expected text is comma separated, uses CR LF line ends, quotes only the field that holds a
  // comma, and shows 49,90 as 49.9.
  EXPECT_EQ(readFile(folder + "/prices.csv"),
            "Name,Preis,Menge\r\n\"M\x81ller, Hans\",49.9,3\r\nGr\x94\xE1"
            "e,1,x\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/Prices.xls"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Only the CSV remains: the spreadsheet is gone, and nothing from the scratch run is left in the
  // folder.
  EXPECT_THAT(names, ElementsAre("prices.csv"));
  EXPECT_THAT(inst.trace(), ElementsAre("025 Auftrag 025 ohne Fehler"));
}

TEST(Xls2CsvTest, FailuresKeepTheSourceAndSaySo) {
  Installation inst;
  // Thirteen bytes: the four-byte header plus " workbook".
  const std::string content("\xD0\xCF\x11\xE0 workbook", 13);
  const std::string sheet = inst.root() + "/SHEET.XLS";
  writeFile(sheet, content);
  // LibreOffice cannot be started.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (inst.root() + "/no-programs").c_str(), 1);
  // With PATH naming a folder that does not exist, soffice cannot start, so the conversion fails
  // and the run traces "ERROR EXCEL XLS -> CSV".
  EXPECT_EQ(inst.run({"025", sheet}), 0);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(readFile(sheet), content);
  EXPECT_FALSE(std::filesystem::exists(inst.root() + "/SHEET.CSV"));

  // Missing file, and a name without the spreadsheet extension (its CSV would replace the file itself).
  EXPECT_EQ(inst.run({"025", inst.root() + "/none.xls"}), 0);
  writeFile(inst.root() + "/sheet.txt", "keep");
  // The file "sheet.txt" is rejected by the extension check before any existence check, so its
  // content stays.
  EXPECT_EQ(inst.run({"025", inst.root() + "/sheet.txt"}), 0);
  EXPECT_EQ(readFile(inst.root() + "/sheet.txt"), "keep");

  // Each run's error line is followed by its closing trace line, because XLS2CSV returns true on
  // every path.
  EXPECT_THAT(inst.trace(), ElementsAre("025 ERROR EXCEL XLS -> CSV", "025 Auftrag 025 ohne Fehler",
                                        "025 ERROR FILE " + inst.root() + "/none.xls", "025 Auftrag 025 ohne Fehler",
                                        "025 ERROR FILE " + inst.root() + "/sheet.txt", "025 Auftrag 025 ohne Fehler"));
}

}  // namespace
}  // namespace tool
