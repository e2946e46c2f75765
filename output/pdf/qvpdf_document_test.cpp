// The document's file: object plan, pages, page sizes, compression levels and the way the file reaches
// disk. Every file is checked with qpdf and read back through qpdf's JSON view.
#include <sys/stat.h>

#include "output/pdf/qvpdf.h"
#include "platform/file/fault.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

// The font tests and the embedded plans read this system font, so it has to be installed where
// these tests run.
const char* const kTtf = "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf";

// What an object is: its /Type (or /Subtype for a font program's stream), "stream" for a plain
// stream, "int" for a number.
std::string kindOf(const nlohmann::json& object) {
  // A null value stands for an object number the file lacks; the plan test relies on this to show
  // that nothing follows the last planned object.
  if (object.is_null()) return "missing";
  if (object.contains("stream")) {
    const auto& dict = object["stream"]["dict"];
    if (dict.contains("/Type")) return dict["/Type"].get<std::string>();
    // /Length1 is the unpacked size of an embedded TrueType program, so a stream that carries it
    // but has no /Type is taken as the font program.
    if (dict.contains("/Length1")) return "fontprogram";
    return "stream";
  }
  const auto& value = object["value"];
  // The content stream's length is written as its own indirect number object, which is why "int"
  // appears in every plan.
  if (value.is_number()) return "int";
  if (value.is_object() && value.contains("/Type")) return value["/Type"].get<std::string>();
  if (value.is_object() && value.contains("/Producer")) return "info";
  return "other";
}

// One expected object layout: which features the document uses, the kind of each object in number
// order, and the object numbers the trailer must give for /Root and /Info.
struct PlanCase {
  const char* name;
  bool embedFont;
  bool image;
  bool secondFont;
  std::vector<std::string> kinds;  // objects 1, 2, 3 ...
  int root;
  int info;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class ObjectPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ObjectPlan, ObjectsSizeRootAndInfo) {
  const PlanCase& c = GetParam();
  TestFolder dir;
  std::string pdf = dir.file("plan.pdf");
  std::string picture = dir.file("form.jpg");
  // At 10 dpi the 72-point square becomes a 10 by 10 pixel gray JPEG, enough to produce one image
  // XObject.
  if (c.image) {
    ASSERT_EQ(
        0, runCommand({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r10", "-dDEVICEWIDTHPOINTS=72",
                       "-dDEVICEHEIGHTPOINTS=72", "-o", picture, "-c", "0.5 setgray 0 0 72 72 rectfill showpage"})
               .exitCode);
  }
  {
    // The inner scope ends the document before qpdf reads the file, so any work left to the
    // destructor is done too.
    QVPDF doc(pdf);
    doc.Producer = "test";
    if (c.embedFont) doc.FontFile = kTtf;
    doc.NewPage("A4", "P", 6, "Courier", 0, 12);
    doc.AtSay("Hello", 5, 10);
    if (c.secondFont) {
      doc.SetFont("Helvetica", 1, 10);
      doc.AtSay("Bold", 6, 10);
    }
    if (c.image) doc.Image(picture, 10, 10, "M", 20, 20);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  nlohmann::json json = qpdfJson(pdf);
  // Kinds are listed from object 1, so kinds[i] is compared with object i + 1.
  for (std::size_t i = 0; i < c.kinds.size(); ++i) {
    EXPECT_EQ(c.kinds[i], kindOf(pdfObject(json, static_cast<int>(i + 1)))) << "object " << i + 1;
  }
  // The first number past the plan must not exist, which proves the file holds exactly the planned
  // objects.
  EXPECT_EQ("missing", kindOf(pdfObject(json, static_cast<int>(c.kinds.size() + 1))));
  nlohmann::json trailer = trailerOf(json);
  // /Size counts object 0, the head of the free list, so it is one more than the highest object
  // number; for "courier" that is 9 + 1 = 10.
  EXPECT_EQ(static_cast<int>(c.kinds.size() + 1), trailer["/Size"].get<int>());
  // qpdf's JSON gives references as strings such as "8 0 R".
  EXPECT_EQ(std::to_string(c.root) + " 0 R", trailer["/Root"].get<std::string>());
  EXPECT_EQ(std::to_string(c.info) + " 0 R", trailer["/Info"].get<std::string>());
}

// Embedding the font inserts a descriptor and the program after the /Font, moving info and catalog
// from 7 and 8 to 9 and 10; an image or a second font adds one more object before the info, giving
// 10 and 11.
INSTANTIATE_TEST_SUITE_P(
    Plans, ObjectPlan,
    ::testing::Values(PlanCase{"courier",
                               false,
                               false,
                               false,
                               {"/Pages", "/Page", "other", "stream", "int", "/Font", "info", "/Catalog", "/Outlines"},
                               8,
                               7},
                      PlanCase{"embedded",
                               true,
                               false,
                               false,
                               {"/Pages", "/Page", "other", "stream", "int", "/Font", "/FontDescriptor", "fontprogram",
                                "info", "/Catalog", "/Outlines"},
                               10,
                               9},
                      PlanCase{"embedded_image",
                               true,
                               true,
                               false,
                               {"/Pages", "/Page", "other", "stream", "int", "/Font", "/FontDescriptor", "fontprogram",
                                "/XObject", "info", "/Catalog", "/Outlines"},
                               11,
                               10},
                      PlanCase{"embedded_second_font",
                               true,
                               false,
                               true,
                               {"/Pages", "/Page", "other", "stream", "int", "/Font", "/FontDescriptor", "fontprogram",
                                "/Font", "info", "/Catalog", "/Outlines"},
                               11,
                               10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Document, PagesFollowNewPageAndClosePage) {
  TestFolder dir;
  // Each case drives the document through build and states how many pages the closed file must
  // have.
  struct Case {
    const char* name;
    std::function<void(QVPDF&)> build;
    int pages;
  };
  // Close leaves one page even when none was started, and a page ended with ClosePage is not
  // counted again when the next page starts or the document closes.
  const Case cases[] = {
      {"no page started", [](QVPDF&) {}, 1},
      {"two empty pages",
       [](QVPDF& d) {
         d.NewPage();
         d.NewPage();
       },
       2},
      {"closed page not written twice",
       [](QVPDF& d) {
         d.NewPage();
         d.AtSay("a", 1, 1);
         d.ClosePage();
         d.NewPage();
       },
       2},
      {"closed last page",
       [](QVPDF& d) {
         d.NewPage();
         d.ClosePage();
       },
       1},
      {"text before any page", [](QVPDF& d) { d.AtSay("early", 1, 1); }, 1},
  };
  // Every case writes the same path, so each build replaces the previous file.
  for (const Case& c : cases) {
    std::string pdf = dir.file("pages.pdf");
    {
      QVPDF doc(pdf);
      c.build(doc);
      doc.Close();
    }
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(qpdfClean(pdf));
    EXPECT_EQ(c.pages, pageCount(pdf));
    // Object 1 is the /Pages node in every plan, so its /Count and /Kids must agree with the page
    // count the reader finds.
    nlohmann::json pages = pdfObject(qpdfJson(pdf), 1)["value"];
    EXPECT_EQ(c.pages, pages["/Count"].get<int>());
    EXPECT_EQ(static_cast<std::size_t>(c.pages), pages["/Kids"].size());
  }
  // After the loop the file holds the last case, so this checks that text drawn before any NewPage
  // still lands on the single page.
  std::string early = dir.file("pages.pdf");
  EXPECT_NE(nullptr, findWord(words(early), "early"));
}

TEST(Document, PageSizesAndOrientation) {
  TestFolder dir;
  std::string pdf = dir.file("sizes.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage("A", "P");    // first name beginning with "A": A4
    doc.NewPage("XYZ", "P");  // no match: LETTER
    doc.NewPage("A4", "L");
    doc.NewPage("", "P");  // empty: LETTER
    doc.NewPage("JIS B5", "P");
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  nlohmann::json json = qpdfJson(pdf);
  // Widths and heights in points: A4, then LETTER, then A4 turned landscape with its sides
  // swapped, LETTER again, and JIS B5.
  const std::vector<std::vector<double>> expected = {
      {595.44, 841.68}, {612, 792}, {841.68, 595.44}, {612, 792}, {515.52, 728.64}};
  // Pages in order through the page tree.
  auto kids = pdfObject(json, 1)["value"]["/Kids"];
  ASSERT_EQ(expected.size(), kids.size());
  for (std::size_t i = 0; i < kids.size(); ++i) {
    // stoi reads the leading object number of "N 0 R" and stops at the space.
    int number = std::stoi(kids[i].get<std::string>());
    auto media = pdfObject(json, number)["value"]["/MediaBox"];
    // MediaBox is [x0 y0 x1 y1]; its upper-right corner is compared with the expected width and
    // height.
    EXPECT_NEAR(expected[i][0], media[2].get<double>(), 0.001) << "page " << i + 1;
    EXPECT_NEAR(expected[i][1], media[3].get<double>(), 0.001) << "page " << i + 1;
  }
}

TEST(Document, UncompressedContentStartsRightAfterStream) {
  TestFolder dir;
  std::string pdf = dir.file("plain.pdf");
  {
    QVPDF doc(pdf);
    // Level 0 leaves the content stream undeflated, so its bytes can be searched directly.
    doc.ZipLevel = 0;
    doc.NewPage();
    doc.AtSay("Plain", 3, 3);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  std::string bytes = readFile(pdf);
  // The page content is object 4 with its length in the indirect object 5, and the writer ends
  // lines with CR LF.
  std::size_t at = bytes.find("4 0 obj << /Length 5 0 R >>\r\nstream\r\n");
  ASSERT_NE(std::string::npos, at);
  // start sits before the CR LF that follows the keyword, so end - start measures from that CR LF
  // up to the one before endstream.
  std::size_t start = at + std::strlen("4 0 obj << /Length 5 0 R >>\r\nstream");
  std::size_t end = bytes.find("\r\nendstream", start);
  // The length object holds the content's own length (it begins with its CR LF).
  nlohmann::json length = pdfObject(qpdfJson(pdf), 5);
  EXPECT_EQ(static_cast<int>(end - start), length["value"].get<int>());
  // The text operators show up in plain bytes only because nothing was deflated.
  EXPECT_NE(std::string::npos, bytes.find("(Plain) Tj ET", start));
}

TEST(Document, FileAppearsOnlyAtCloseAndReplacesNothingOnFailure) {
  TestFolder dir;
  std::string pdf = dir.file("out.pdf");
  // A file already under the name checks what the document does to earlier output.
  writeFile(pdf, "old content");
  {
    QVPDF doc(pdf);
    doc.NewPage();
    doc.AtSay("new", 1, 1);
    // The old file is gone at once and nothing stands under the name while the document is written.
    EXPECT_FALSE(std::filesystem::exists(pdf));
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  // After Close the folder holds just out.pdf, so no temporary file is left beside it.
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}));

  // A document dropped without Close leaves neither a file nor its temporary file.
  std::string dropped = dir.file("dropped.pdf");
  writeFile(dropped, "older run");
  {
    QVPDF doc(dropped);
    doc.NewPage();
    doc.AtSay("never finished", 1, 1);
  }
  // Dropping the document without Close removes the old content too and writes nothing under the
  // name.
  EXPECT_FALSE(std::filesystem::exists(dropped));
  // The single entry is still out.pdf from the first part.
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}));
}

// A document kept for the user is synced at Close, file and folder, and a failed sync is a failed
// document; a scratch rendering costs no sync and is whole all the same.
TEST(Document, CloseSyncsOnlyWhatTheCallerKeeps) {
  using platform::file::Call;
  using platform::file::Durability;
  // The synced case expects two fsync calls, the scratch case none.
  const struct {
    Durability durability;
    uint64_t fsyncs;
  } cases[] = {{Durability::kSynced, 2}, {Durability::kScratch, 0}};
  for (const auto& c : cases) {
    // The fsync count doubles as the label that tells the two cases apart in failure messages.
    SCOPED_TRACE(c.fsyncs);
    TestFolder dir;
    const std::string pdf = dir.file("out.pdf");
    // callCount is a running total for the process, so the test compares the difference around one
    // document.
    const uint64_t before = platform::file::callCount(Call::kFsync);
    {
      QVPDF doc(pdf);
      doc.durability = c.durability;
      doc.NewPage();
      doc.AtSay("kept", 1, 1);
      doc.Close();
    }
    EXPECT_EQ(platform::file::callCount(Call::kFsync) - before, c.fsyncs);
    EXPECT_TRUE(qpdfClean(pdf));

    // A disk that fails the file's sync: the kept document is reported and not put under its name.
    const std::string second = dir.file("second.pdf");
    std::vector<std::string> lines;
    {
      // While this object lives, fsync calls for second.pdf fail with EIO.
      platform::file::FaultInjection failing({Call::kFsync, 1, EIO, platform::file::FaultInjection::kEvery,
                                              platform::file::FaultInjection::Action::kFail, "second.pdf"});
      QVPDF doc(second);
      doc.durability = c.durability;
      doc.traceSink = [&lines](const std::string& l) { lines.push_back(l); };
      doc.NewPage();
      doc.AtSay("second", 1, 1);
      doc.Close();
    }
    // A scratch document never syncs, so the fault never fires: the file appears and nothing is
    // traced; a synced document gets one trace line and no file.
    const bool synced = c.durability == Durability::kSynced;
    EXPECT_EQ(std::filesystem::exists(second), !synced);
    EXPECT_EQ(lines.size(), synced ? 1u : 0u);
  }
}

TEST(Document, UnwritableFolderGivesTraceAndNoFile) {
  TestFolder dir;
  // Neither folder exists, and the document is expected not to create them.
  std::string pdf = dir.file("missing/folder/out.pdf");
  std::vector<std::string> lines;
  {
    QVPDF doc(pdf);
    doc.traceSink = [&lines](const std::string& l) { lines.push_back(l); };
    doc.NewPage();
    doc.AtSay("x", 1, 1);
    doc.Close();
  }
  EXPECT_FALSE(std::filesystem::exists(pdf));
  ASSERT_FALSE(lines.empty());
  // The failure is reported through traceSink, and the last line names it.
  EXPECT_NE(std::string::npos, lines.back().find("cannot write"));
}

TEST(Document, InformationEntriesReadBack) {
  TestFolder dir;
  std::string pdf = dir.file("info.pdf");
  {
    QVPDF doc(pdf);
    // Parentheses delimit PDF literal strings, so this value checks that they come through intact.
    doc.Producer = "Producer (1)";
    doc.Title = "Rechnung f\x81r M\x81ller";  // code page 850 umlauts
    // A backslash is the escape character of PDF literal strings and must also read back
    // unchanged.
    doc.Author = "back\\slash";
    doc.NewPage();
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  CommandResult info = runCommand({"pdfinfo", pdf});
  EXPECT_NE(std::string::npos, info.output.find("Producer:        Producer (1)"));
  // pdfinfo prints UTF-8, so the code page 850 title is expected in its UTF-8 form.
  EXPECT_NE(std::string::npos, info.output.find("Title:           Rechnung f\xC3\xBCr M\xC3\xBCller"));
  EXPECT_NE(std::string::npos, info.output.find("Author:          back\\slash"));
  // A creation date is written although the test never sets one.
  EXPECT_NE(std::string::npos, info.output.find("CreationDate:"));
}

}  // namespace
}  // namespace output::pdf
