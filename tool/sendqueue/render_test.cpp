// MAKEPDF on entries the service's journal writer made from job files, read back with poppler's
// pdftotext, pdfinfo and pdfimages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file/fault.h"
#include "platform/path/path.h"
#include "tool/sendqueue/journal.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/sendqueue/sendqueue_test_support.h"

namespace tool::sendqueue {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::pdfInfo;
using testing::pdfPages;
using testing::picturePages;

// A JPEG of size x size pixels.
void makePicture(const std::string& file, int size) {
  // At -r20 a page of N points is N/72 inches and N/72*20 pixels, so size*72/20 points give size
  // pixels: size 40 makes 144 points, two inches, 40 pixels; the sizes used here are multiples of
  // 5, so the division leaves no remainder.
  const std::string points = std::to_string(size * 72 / 20);
  // With -q Ghostscript prints nothing on success, so any output, such as the reason the program
  // could not run, fails the assertion.
  ASSERT_EQ(testing::output({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r20",
                             "-dDEVICEWIDTHPOINTS=" + points, "-dDEVICEHEIGHTPOINTS=" + points, "-o", file, "-c",
                             "0.5 setgray 0 0 1000 1000 rectfill showpage"}),
            "");
}

// Builds the memo lines from Zeile <from> to Zeile <to>, numbers below 10 padded to two digits,
// each ended by CR LF as in a job file; expectedLines gives the same lines as pdftotext reads them
// back.
std::string lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "Zeile " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  return text;
}

// The non-empty lines of a page, without the blanks before them.
std::vector<std::string> textOf(const std::vector<std::string>& page) {
  std::vector<std::string> out;
  for (const std::string& line : page) {
    // Lines of only blanks give npos and are dropped, so blank rows between the text rows do not
    // count; the right side is already trimmed by pdfPages.
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos) out.push_back(line.substr(first));
  }
  return out;
}

std::vector<std::string> expectedLines(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("Zeile " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  return out;
}

// Widths of the pictures on each page (pdfimages -list: page, num, type, width ...).
std::vector<std::pair<int, int>> pictureWidths(const std::string& pdf) {
  std::vector<std::pair<int, int>> out;
  const auto rows = testing::splitLines(testing::output({"pdfimages", "-list", pdf}));
  // The first two rows of the listing are its column titles and a dashed rule; rows whose first
  // four columns do not scan as number, number, word, number are skipped.
  for (std::size_t i = 2; i < rows.size(); ++i) {
    int page = 0, num = 0, width = 0;
    char type[32];
    if (std::sscanf(rows[i].c_str(), "%d %d %31s %d", &page, &num, type, &width) == 4) out.emplace_back(page, width);
  }
  return out;
}

class RenderTest : public testing::SendQueueTest {
 protected:
  // MAKEPDF works on the entry its table stands on; buch refers into journals, which therefore
  // must live until MAKEPDF returns.
  std::string render(long idnr) {
    const auto journals = openJournals();
    platform::dbf::Table& buch = journals.back()->table();
    buch.gotoRecord(static_cast<uint32_t>(idnr));
    return MAKEPDF(buch);
  }
};

TEST_F(RenderTest, SeventyLinesBreakWhereThePdfPageBreaksAndEveryPageCarriesItsForm) {
  setIni("[FORMULAR]\r\nS31=Brief.rpt\r\n");
  testing::writeFile(data("pic/Brief.rpt"), "TEXT;layout\r\n");
  makePicture(data("pic/Brief.jpg"), 40);
  // Form 3 picks the layout of key S31 for the first page; with no S32 the following pages take
  // the same picture, as FormPicturesOfFirstAndFollowingPages also shows.
  const long idnr = queue("F0001", "@@ NMR 0221 1\r\n@@ BTR Angebot f\x81r Sie\r\n@@ FRM 3\r\n" + lines(1, 70));

  const std::string pdf = render(idnr);
  // The first entry of the year gets number 1, written as the eight digits 00000001.
  EXPECT_EQ(pdf, data("dat/00000001.PDF"));
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const auto pages = pdfPages(pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_THAT(textOf(pages[0]), ElementsAreArray(expectedLines(1, 68)));
  EXPECT_THAT(textOf(pages[1]), ElementsAreArray(expectedLines(69, 70)));
  // The layout's form picture (its JPEG in place of the .rpt) is on both pages: no line stands on a
  // page without it.
  EXPECT_THAT(picturePages(pdf), ElementsAre(1, 2));

  EXPECT_EQ(pdfInfo(pdf, "Title"), "Angebot für Sie");
  // Producer and Creator are fixed, Subject joins the kind of send with the number of the NMR
  // line, Keywords names the file in lower case and Author comes from [SYSTEM] NAME, which the
  // fixture's setIni writes.
  EXPECT_EQ(pdfInfo(pdf, "Producer"), "RILO-PDF");
  EXPECT_EQ(pdfInfo(pdf, "Creator"), "Vesparin");
  EXPECT_EQ(pdfInfo(pdf, "Subject"), "FAX an 0221 1");
  EXPECT_EQ(pdfInfo(pdf, "Keywords"), "00000001.pdf");
  EXPECT_EQ(pdfInfo(pdf, "Author"), "Buerobedarf Muster");
}

// A rendering lives until its mail is sent or its fax converted: it is written whole, without a sync.
TEST_F(RenderTest, RenderingsAreScratchFilesWithoutSync) {
  const long fax = queue("F0001", "@@ NMR 0221 1\r\n@@ BTR Fax\r\n" + lines(1, 3));
  const long mail = queue("M0002", "@@ NMR kunde@example.com\r\n@@ BTR Mail\r\n" + lines(1, 3));
  for (const long idnr : {fax, mail}) {
    // Each pass opens the journals anew and stands the table on its entry, as render does.
    const auto journals = openJournals();
    platform::dbf::Table& buch = journals.back()->table();
    buch.gotoRecord(static_cast<uint32_t>(idnr));
    // The count covers every fsync of the process, so equal counts before and after show that
    // MAKEPDF issued none, for the fax and the mail alike.
    const uint64_t before = platform::file::callCount(platform::file::Call::kFsync);
    const std::string pdf = MAKEPDF(buch);
    EXPECT_EQ(platform::file::callCount(platform::file::Call::kFsync), before);
    ASSERT_EQ(pdfPages(pdf).size(), 1u);
  }
}

TEST_F(RenderTest, FormFeedsEmptyMemosLongLinesAndMailProperties) {
  // A form feed line ends the page and is not printed.
  long idnr = queue("F0001", "@@ NMR 0221 1\r\n@@ BTR Seiten\r\n" + lines(1, 10) + "\f\r\n" + lines(11, 15));
  auto pages = pdfPages(render(idnr));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_THAT(textOf(pages[0]), ElementsAreArray(expectedLines(1, 10)));
  EXPECT_THAT(textOf(pages[1]), ElementsAreArray(expectedLines(11, 15)));

  // An empty memo begins no page: the document holds its one empty page and no text.
  idnr = queue("M0002", "@@ NMR kunde@example.com\r\n@@ BTR Leer\r\n@@ SDN Schmidt\r\n");
  // The fixture's clock stands in 2026, so the entry lies in buch2026.dbf; the memo is emptied
  // after queueing, with the table engine.
  change(2026, idnr, "MEMO", platform::dbf::Value::character(""));
  std::string pdf = render(idnr);
  pages = pdfPages(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_THAT(pages[0], IsEmpty());
  // For a mail the Subject reads Mail an with the address, and the SDN line, not [SYSTEM] NAME,
  // gives the Author.
  EXPECT_EQ(pdfInfo(pdf, "Subject"), "Mail an kunde@example.com");
  EXPECT_EQ(pdfInfo(pdf, "Author"), "Schmidt");

  // A memo line longer than 150 characters wraps at the last word boundary within them.
  std::string words;
  // Words wort0 to wort9 take 6 characters each and wort10 onward 7, so the loop stops after
  // wort15 at 102 characters, ending in a blank; with the 70 x the line has 172 characters.
  for (int i = 0; words.size() < 100; ++i) words += "wort" + std::to_string(i) + " ";
  const std::string longLine = words + std::string(70, 'x');
  idnr = queueFax("F0003", "0221 3", "Lang");
  change(2026, idnr, "MEMO", platform::dbf::Value::character(longLine + "\r\n"));
  pages = pdfPages(render(idnr));
  ASSERT_EQ(pages.size(), 1u);
  const auto text = textOf(pages[0]);
  ASSERT_EQ(text.size(), 2u);
  // The last blank within the first 150 characters is the one at index 101, so the first row holds
  // wort0 to wort15 without that blank and the x run forms the second row.
  EXPECT_EQ(text[0] + " ", words);
  EXPECT_EQ(text[1], std::string(70, 'x'));
}

TEST_F(RenderTest, FormPicturesOfFirstAndFollowingPages) {
  // The four pictures differ in width, 40, 30, 20 and 50 pixels, so a width in the pdfimages
  // listing tells which file was placed.
  makePicture(data("pic/erste.jpg"), 40);
  makePicture(data("pic/folge.jpg"), 30);
  makePicture(data("pic/EMPTY.jpg"), 20);
  makePicture(data("pic/meldung.jpg"), 50);
  // Each case gives the settings, the FRM number, text placed before the memo, the expected
  // pictures by page and width, and whether the trace must report a following page without logo.
  struct Case {
    const char* ini;
    const char* form;
    const char* text;
    std::vector<std::pair<int, int>> pictures;  // page, width
    bool withoutLogo;
  };
  const std::string memo = lines(1, 70);
  const Case cases[] = {
      {"[FORMULAR]\r\nS31=erste.jpg\r\nS32=folge.jpg\r\n", "3", "", {{1, 40}, {2, 30}}, false},
      {"[FORMULAR]\r\nS31=erste.jpg\r\n", "3", "", {{1, 40}, {2, 40}}, false},
      {"[FORMULAR]\r\nS32=folge.jpg\r\n", "3", "", {}, false},
      {"[FORMULAR]\r\nS31=erste.jpg\r\nS32=EMPTY.jpg\r\n", "3", "", {{1, 40}}, true},
      {"[FORMULAR]\r\nS31=fehlt.jpg\r\n", "3", "", {}, false},
      {"[FORMULAR]\r\nS31=erste.jpg\r\n", "0", "", {}, false},
      // A meter-reading notice takes the first picture of [MELDUNG] FORM, also without a form of its own.
      {"[MELDUNG]\r\nFORM=5\r\n[FORMULAR]\r\nS51=meldung.jpg\r\n",
       "0",
       "Z\x84hlerstandsmeldung\r\n",
       {{1, 50}, {2, 50}},
       false},
  };
  // A new job file name per case gives each case its own entry.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    setIni(c.ini);
    // Logs are cleared so that traced sees only what this case's rendering wrote.
    clearLogs();
    const long idnr = queue("F" + std::to_string(++n),
                            "@@ NMR 0221\r\n@@ BTR Form\r\n@@ FRM " + std::string(c.form) + "\r\n" + c.text + memo);
    const std::string pdf = render(idnr);
    // With 70 lines every case has two pages, so each case shows the picture of a first and of a
    // following page.
    EXPECT_EQ(pdfPages(pdf).size(), 2u);
    // S31 alone also serves page 2; S32 alone places nothing; a missing file or form 0 places
    // nothing; S32=EMPTY.jpg leaves page 2 bare and raises the trace line; [MELDUNG] FORM=5 picks
    // S51 for both pages.
    EXPECT_EQ(pictureWidths(pdf), c.pictures);
    EXPECT_EQ(traced("Folgeseite ohne Logo!"), c.withoutLogo);
  }
}

TEST_F(RenderTest, FaxPagesUseTheInstallationsLineDrawingFontWhenItHasOne) {
  // KORVAN_WINDIR names the folder whose fonts subfolder is searched for LDRAWBD.TTF; it is unset
  // at the end so later tests find no such font.
  const std::string windows = data("windows");
  ::setenv("KORVAN_WINDIR", windows.c_str(), 1);
  const long fax = queueFax("F1", "0221 1", "Fax");
  // Its NMR line holds a mail address; the last check expects its document without an embedded
  // font.
  const long mail = queue("F2", "@@ NMR a@example.com\r\n@@ BTR Mail\r\nText\r\n");
  // Without the font in the fonts folder, Courier.
  EXPECT_EQ(testing::readFile(render(fax)).find("/FontFile2"), std::string::npos);
  std::filesystem::create_directories(windows + "/fonts");
  // Any TrueType file under that name serves; the Liberation Mono copy makes pdffonts report the
  // font as TrueType.
  std::filesystem::copy_file("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
                             windows + "/fonts/LDRAWBD.TTF");
  const std::string faxPdf = render(fax);
  EXPECT_NE(testing::readFile(faxPdf).find("/FontFile2"), std::string::npos);
  const std::string fonts = testing::output({"pdffonts", faxPdf});
  EXPECT_NE(fonts.find("TrueType"), std::string::npos) << fonts;
  EXPECT_EQ(testing::readFile(render(mail)).find("/FontFile2"), std::string::npos) << "mails keep Courier";
  ::unsetenv("KORVAN_WINDIR");
}

TEST_F(RenderTest, MeterReadingNoticesOfInstallation0022GoToThePlugInAndNeverLeaveAnOlderDocument) {
  // inst.setIni, unlike the fixture's setIni, neither adds [SYSTEM] NAME nor reloads the run
  // settings, so job("003") loads them, now for code 003.
  inst.setIni("[SYSTEM]\r\nIDNR=0022\r\n[FAX]\r\nIDNR=1\r\n");
  job("003");
  std::filesystem::copy_file(tool::testing::binaryDir() + "/tool/plugin_standin.so", data("sys/telmic.so"));
  const std::string calls = data("plugin.calls");
  ::setenv("STANDIN_ARGS", "ss", 1);
  ::setenv("STANDIN_OUT", calls.c_str(), 1);
  // Last year's document of the same number is still there.
  testing::writeFile(data("dat/00000001.pdf"), "%PDF-1.4 last year's letter");

  const long idnr = queue("F0001", "@@ NMR kunde@example.com\r\n@@ BTR Ablesung\r\nIhre Z\x84hlerstandsmeldung\r\n");
  const std::string pdf = render(idnr);
  // MAKEPDF handed the entry to the plug-in exactly once, with entry number 1.
  EXPECT_EQ(testing::readFile(calls), "call 1: MAKEPDF 1\n");
  // platform::path::exists ignores letter case, so neither the older .pdf nor a .PDF may remain:
  // the older document is gone although the plug-in wrote nothing.
  EXPECT_FALSE(platform::path::exists(pdf)) << "the plug-in wrote nothing, so there is no document";
  ::unsetenv("STANDIN_ARGS");
  ::unsetenv("STANDIN_OUT");
}

}  // namespace
}  // namespace tool::sendqueue
