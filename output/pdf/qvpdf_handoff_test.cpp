// Handing a finished file to the spooler or the desktop's opener: the programs get an argument vector
// with the file's absolute path, whatever characters its name holds; nothing goes through a shell.
#include "output/pdf/qvpdf.h"
#include "tests/support/files.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

TEST(Handoff, PrintAndOpenGetTheFileAsOneArgument) {
  TestFolder dir;
  std::string log = dir.file("args.log");
  std::string recorder = dir.file("record.sh");
  writeFile(recorder,
            "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" + log + "'; done\necho >> '" + log + "'\n");
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  std::string pdf = dir.file("Rechnung $(touch pwned); 1.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage();
    doc.Close();
  }
  QVPDF other(dir.file("other.pdf"));
  other.printProgram = recorder;
  other.printerName = "NevaDATA PDF";
  other.openProgram = recorder;
  std::vector<std::string> trace;
  other.traceSink = [&trace](const std::string& l) { trace.push_back(l); };
  other.FilePrint(pdf);
  other.Execute(pdf);
  other.FilePrint(dir.file("missing.pdf"));
  other.Close();
  EXPECT_TRUE(qpdfClean(pdf));
  EXPECT_TRUE(qpdfClean(dir.file("other.pdf")));
  EXPECT_EQ("[-d][NevaDATA PDF][" + pdf + "]\n[" + pdf + "]\n", readFile(log));
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
  ASSERT_EQ(1u, trace.size());
  EXPECT_NE(std::string::npos, trace[0].find("missing.pdf"));
}

}  // namespace
}  // namespace output::pdf
