// Pictures: JPEG and uncompressed TIFF files made by Ghostscript (and libtiff's tiffcp for the byte order
// and plane variants) are embedded, listed by pdfimages and rendered the right way round; damaged or
// unsupported files are left out with a trace line and the document stays valid.
#include <fstream>

#include "output/pdf/qvpdf.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace output::pdf {
namespace {

using namespace tests::support;

// A 2 x 2 inch picture at 20 dpi (40 x 40 pixels): the top half black, the bottom half white.
void makePicture(const std::string& device, const std::string& file, const std::vector<std::string>& extra = {}) {
  // -r20 on a 144 x 144 point device gives 40 x 40 pixels. The PostScript fills the page white,
  // then fills the upper half (y 72 to 144, from the bottom) black.
  std::vector<std::string> argv{"gs",
                                "-q",
                                "-dSAFER",
                                "-dBATCH",
                                "-dNOPAUSE",
                                "-sDEVICE=" + device,
                                "-r20",
                                "-dDEVICEWIDTHPOINTS=144",
                                "-dDEVICEHEIGHTPOINTS=144"};
  // Extra options are inserted before -o so they take effect on the device.
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), {"-o", file, "-c", "1 setgray 0 0 144 144 rectfill 0 setgray 0 72 144 72 rectfill showpage"});
  ASSERT_EQ(0, runCommand(argv).exitCode) << device;
}

struct ImageRow {
  std::string color;
  int bpc = 0;
  std::string enc;
  std::string object;
};

// Skips the two header lines of pdfimages -list. It reads the whitespace-separated columns and
// keeps only color, bits per component, encoding and the object column.
std::vector<ImageRow> listImages(const std::string& pdf) {
  std::vector<ImageRow> rows;
  std::istringstream in(runCommand({"pdfimages", "-list", pdf}).output);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string page, num, type, width, height, color, comp, bpc, enc, interp, object;
    fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object;
    rows.push_back({color, std::atoi(bpc.c_str()), enc, object});
  }
  return rows;
}

// Writes a one-page document with the picture at 20 mm / 20 mm, 2 inches square, and a line of text.
std::vector<std::string> writeWithPicture(const std::string& pdf, const std::string& picture) {
  std::vector<std::string> trace;
  QVPDF doc(pdf);
  // Collects every trace line, so the tests can check for silence or for a skip message.
  doc.traceSink = [&trace](const std::string& l) { trace.push_back(l); };
  doc.NewPage();
  // 50.8 by 50.8 is the two inches the helper's comment states.
  doc.Image(picture, 20, 20, "M", 50.8, 50.8);
  doc.AtSay("after", 60, 10);
  doc.Close();
  return trace;
}

struct GoodCase {
  const char* name;
  std::function<void(const TestFolder&, const std::string&)> make;
  const char* file;
  const char* color;
  int bpc;
  const char* enc;
};

// Makes gtest print the case name instead of raw bytes for the parameter.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class GoodPicture : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodPicture, EmbeddedAndDrawnTheRightWayRound) {
  const GoodCase& c = GetParam();
  TestFolder dir;
  std::string picture = dir.file(c.file);
  c.make(dir, picture);
  ASSERT_TRUE(std::filesystem::exists(picture));
  std::string pdf = dir.file("picture.pdf");
  std::vector<std::string> trace = writeWithPicture(pdf, picture);
  // The streamed message is only evaluated on failure, so front() is never called on an empty
  // trace.
  EXPECT_TRUE(trace.empty()) << trace.front();
  ASSERT_TRUE(qpdfClean(pdf));
  std::vector<ImageRow> rows = listImages(pdf);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(c.color, rows[0].color);
  EXPECT_EQ(c.bpc, rows[0].bpc);
  EXPECT_EQ(c.enc, rows[0].enc);
  // The top half dark, the bottom half light.
  GreyImage page = render(dir, pdf, 1, 36);
  ASSERT_GT(page.width, 0);
  // 20 mm is about 56.69 points. left + 72 is the picture's horizontal centre. top + 36 lies in
  // its upper half, top + 108 in its lower half, and top + 160 below its 144-point height, so y
  // grows downward.
  double left = 20 * 72 / 25.4, top = 20 * 72 / 25.4;
  EXPECT_LT(page.atPoints(left + 72, top + 36, 36), 80);
  EXPECT_GT(page.atPoints(left + 72, top + 108, 36), 180);
  EXPECT_GT(page.atPoints(left + 72, top + 160, 36), 180);  // below the picture: page white
  EXPECT_NE(nullptr, findWord(words(pdf), "after"));
}

void gsPicture(const std::string& device, const std::vector<std::string>& extra, const std::string& file) {
  makePicture(device, file, extra);
}

// Makes a 24-bit uncompressed TIFF and rewrites it with tiffcp. -B selects big-endian byte order,
// and "-p separate" stores each channel in its own plane.
void tiffcp(const TestFolder& dir, const std::vector<std::string>& options, const std::string& file) {
  std::string source = dir.file("source.tif");
  makePicture("tiff24nc", source);
  std::vector<std::string> argv{"tiffcp"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {source, file});
  ASSERT_EQ(0, runCommand(argv).exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, GoodPicture,
    ::testing::Values(
        GoodCase{"JpegWithIccBlock",
                 [](const TestFolder&, const std::string& f) {
                   gsPicture("jpeg", {}, f);
                   // Ghostscript puts an ICC profile before the frame header, beyond the first 1024 bytes.
                   std::string bytes = readFile(f);
                   ASSERT_NE(std::string::npos, bytes.find("ICC_PROFILE"));
                   // A reader that only scanned the first 1024 bytes would miss the frame header
                   // in this file.
                   ASSERT_GT(bytes.find("\xFF\xC0"), 1024u);
                 },
                 "form.jpg", "rgb", 8, "jpeg"},
        GoodCase{"GreyJpeg", [](const TestFolder&, const std::string& f) { gsPicture("jpeggray", {}, f); }, "grey.JPG",
                 "gray", 8, "jpeg"},
        GoodCase{"CmykJpeg", [](const TestFolder&, const std::string& f) { gsPicture("jpegcmyk", {}, f); }, "cmyk.jpeg",
                 "cmyk", 8, "jpeg"},
        GoodCase{"TwoStripRgbTiff",
                 [](const TestFolder&, const std::string& f) {
                   // A 40-pixel RGB row takes 120 bytes, so 2400 bytes hold 20 rows. The 40 rows
                   // therefore split into two strips, which tiffinfo confirms.
                   gsPicture("tiff24nc", {"-dMaxStripSize=2400"}, f);
                   ASSERT_NE(std::string::npos, runCommand({"tiffinfo", f}).output.find("Rows/Strip: 20"));
                 },
                 "strips.tif", "rgb", 8, "image"},
        GoodCase{"BilevelWhiteIsZeroTiff",
                 [](const TestFolder&, const std::string& f) {
                   // Uncompressed bilevel output. The tiffinfo check proves the file uses
                   // min-is-white, so the case covers inverted grey values.
                   gsPicture("tiffg4", {"-sCompression=none"}, f);
                   ASSERT_NE(std::string::npos, runCommand({"tiffinfo", f}).output.find("min-is-white"));
                 },
                 "fax.TIF", "gray", 1, "image"},
        GoodCase{"GreyTiff", [](const TestFolder&, const std::string& f) { gsPicture("tiffgray", {}, f); }, "grey.tiff",
                 "gray", 8, "image"},
        GoodCase{"CmykTiff", [](const TestFolder&, const std::string& f) { gsPicture("tiff32nc", {}, f); }, "cmyk.tif",
                 "cmyk", 8, "image"},
        GoodCase{"SixteenBitTiff", [](const TestFolder&, const std::string& f) { gsPicture("tiff48nc", {}, f); },
                 "deep.tif", "rgb", 16, "image"},
        GoodCase{"BigEndianTiff", [](const TestFolder& d, const std::string& f) { tiffcp(d, {"-B"}, f); },
                 "motorola.tif", "rgb", 8, "image"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- pictures that cannot be embedded ---

void patch(const std::string& file, std::size_t offset, const std::string& bytes) {
  // Opened for reading and writing, so the bytes are overwritten in place without truncating the
  // file.
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  io.seekp(static_cast<std::streamoff>(offset));
  io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads a little-endian 32-bit value, the byte order these Ghostscript-made TIFFs are read in
// here.
uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

struct BadCase {
  const char* name;
  const char* file;
  std::function<void(const TestFolder&, const std::string&)> make;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadPicture : public ::testing::TestWithParam<BadCase> {};

// Each bad picture must leave no image in the document. The following text must still be drawn,
// and exactly one trace line must start with "PDF IMAGE SKIPPED " and the path.
TEST_P(BadPicture, LeftOutWithTraceAndValidDocument) {
  const BadCase& c = GetParam();
  TestFolder dir;
  std::string picture = dir.file(c.file);
  c.make(dir, picture);
  std::string pdf = dir.file("bad.pdf");
  std::vector<std::string> trace = writeWithPicture(pdf, picture);
  ASSERT_TRUE(qpdfClean(pdf));
  EXPECT_TRUE(listImages(pdf).empty());
  EXPECT_NE(nullptr, findWord(words(pdf), "after"));
  ASSERT_EQ(1u, trace.size());
  EXPECT_EQ(0u, trace[0].find("PDF IMAGE SKIPPED " + picture)) << trace[0];
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BadPicture,
    ::testing::Values(
        BadCase{"CompressedTiff", "g4.tif",
                [](const TestFolder&, const std::string& f) { gsPicture("tiffg4", {}, f); }},
        BadCase{"PlanarTiff", "planar.tif",
                [](const TestFolder& d, const std::string& f) {
                  tiffcp(d, {"-p", "separate"}, f);
                }},
        BadCase{"CyclicTiff", "loop.tif",
                [](const TestFolder&, const std::string& f) {
                  gsPicture("tiff24nc", {}, f);
                  std::string b = readFile(f);
                  // A TIFF header stores the first directory's offset at byte 4. The directory
                  // starts with a 2-byte entry count.
                  uint32_t ifd = le32(b, 4);
                  uint32_t count = static_cast<unsigned char>(b[ifd]) | static_cast<unsigned char>(b[ifd + 1]) << 8;
                  std::string self{static_cast<char>(ifd & 0xFF), static_cast<char>((ifd >> 8) & 0xFF),
                                   static_cast<char>((ifd >> 16) & 0xFF), static_cast<char>(ifd >> 24)};
                  // Each entry takes 12 bytes, so the next-directory offset follows at ifd + 2 +
                  // 12 * count. Writing the directory's own offset there makes the chain point
                  // back to itself.
                  patch(f, ifd + 2 + 12 * count, self);
                }},
        BadCase{"TruncatedTiff", "cut.tif",
                [](const TestFolder&, const std::string& f) {
                  gsPicture("tiff24nc", {}, f);
                  // Halving the file cuts off image data that the directory still describes.
                  std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2);
                }},
        BadCase{"TiffDirectoryBeyondEnd", "far.tif",
                [](const TestFolder&, const std::string& f) {
                  gsPicture("tiff24nc", {}, f);
                  // Overwrites the first-directory offset at byte 4.
                  patch(f, 4, std::string("\xF0\xFF\xFF\x7F", 4));
                }},
        BadCase{"JpegCutBeforeFrameHeader", "cut.jpg",
                [](const TestFolder&, const std::string& f) {
                  gsPicture("jpeg", {}, f);
                  // Cut to 1500 bytes, the point the case name takes to be before the frame
                  // header.
                  std::filesystem::resize_file(f, 1500);
                }},
        BadCase{"JpegSegmentOfLengthZero", "zero.jpg",
                [](const TestFolder&, const std::string& f) {
                  writeFile(f, std::string("\xFF\xD8\xFF\xE1\x00\x00\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x03", 16));
                }},
        BadCase{"TextNamedJpg", "text.jpg",
                [](const TestFolder&, const std::string& f) { writeFile(f, "no picture"); }},
        BadCase{"OtherType", "form.png", [](const TestFolder&, const std::string& f) { gsPicture("png16m", {}, f); }},
        BadCase{"MissingFile", "nothing.jpg", [](const TestFolder&, const std::string&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Three placements of one file must share one image object. Object 3 is taken as page 1's
// resources and object 4 as its content stream.
TEST(Pictures, PlacedTwiceDrawnTwiceWrittenOnce) {
  TestFolder dir;
  std::string picture = dir.file("form.jpg");
  makePicture("jpeg", picture);
  std::string pdf = dir.file("twice.pdf");
  {
    QVPDF doc(pdf);
    doc.NewPage();
    doc.Image(picture, 10, 10, "M", 30, 30);
    doc.Image(picture, 100, 10, "M", 30, 30);
    doc.NewPage();
    doc.Image(picture, 10, 10, "M", 30, 30);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  std::vector<ImageRow> rows = listImages(pdf);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(rows[0].object, rows[1].object);
  EXPECT_EQ(rows[0].object, rows[2].object);
  nlohmann::json resources = pdfObject(qpdfJson(pdf), 3)["value"];
  EXPECT_EQ(1u, resources["/XObject"].size());
  std::string content = runCommand({"qpdf", "--show-object=4", "--filtered-stream-data", pdf}).output;
  int draws = 0;
  // Counts the " Do" operators drawing the picture on page 1. Two placements there mean two draws.
  for (std::size_t p = content.find(" Do"); p != std::string::npos; p = content.find(" Do", p + 1)) ++draws;
  EXPECT_EQ(2, draws) << content;
}

TEST(Pictures, ImageInformation) {
  TestFolder dir;
  std::string jpeg = dir.file("a.jpg");
  std::string tiff = dir.file("a.tif");
  makePicture("jpeg", jpeg);
  makePicture("tiff24nc", tiff);
  QVPDF doc(dir.file("info.pdf"));
  std::vector<double> j = doc.ImageInfo(jpeg);
  ASSERT_EQ(7u, j.size());
  // Width and height 40, resolution 20 both ways, 8 bits, then 0, then the file size in bytes.
  EXPECT_EQ((std::vector<double>{40, 40, 20, 20, 8, 0, static_cast<double>(std::filesystem::file_size(jpeg))}), j);
  std::vector<double> t = doc.TIFFInfo(tiff);
  ASSERT_EQ(7u, t.size());
  EXPECT_EQ((std::vector<double>{40, 40, 20, 20, 8}), std::vector<double>(t.begin(), t.begin() + 5));
  // For the TIFF the last value is the raw RGB data: 40 * 40 pixels * 3 bytes = 4800.
  EXPECT_EQ(40.0 * 40 * 3, t[6]);
  EXPECT_TRUE(doc.ImageInfo(dir.file("a.png")).empty());
  // Each type-specific query rejects the other format and returns an empty list rather than
  // failing.
  EXPECT_TRUE(doc.JPEGInfo(tiff).empty());
  doc.Close();
  EXPECT_TRUE(qpdfClean(dir.file("info.pdf")));
}

}  // namespace
}  // namespace output::pdf
