// Fixture of the printing class's tests: one private spooler per test program with PDF queues, the
// jobs' files and attributes read back with poppler and ipptool, pictures written as BMP files. The
// generic pieces come from the test-support library.
#pragma once

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "output/gdi/qvgui.h"
#include "platform/file/file.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/spooler.h"
#include "tests/support/test_folder.h"

namespace output::gdi::testing {

using namespace tests::support;

// The private spooler of the whole test program: "Archiv" (described "NevaDATA PDF", the default)
// and "Buero" (described "B\xc3\xbcro Laser, 2. Stock"), both PDF queues.
class SpoolerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    spooler_ = new TestSpooler();
    ASSERT_TRUE(spooler_->ready());
    ASSERT_TRUE(spooler_->addPdfQueue("Archiv", "NevaDATA PDF"));
    ASSERT_TRUE(spooler_->addPdfQueue("Buero", "B\xc3\xbcro Laser, 2. Stock"));
    ASSERT_EQ(spooler_->admin("/usr/sbin/lpadmin", {"-d", "Archiv"}), 0);
    ::setenv("CUPS_SERVER", spooler_->server().c_str(), 1);
    cupsSetServer(nullptr);  // the library reads the variable again
  }
  static void TearDownTestSuite() {
    delete spooler_;
    spooler_ = nullptr;
  }

  static TestSpooler& spooler() { return *spooler_; }

  // A printing object on a queue, its traces collected.
  std::unique_ptr<QVGUI> open(const std::string& name) {
    auto gui = std::make_unique<QVGUI>();
    gui->traceSink = [this](const std::string& line) { traces.push_back(line); };
    gui->New();
    gui->SelectPrinter(name, false);
    return gui;
  }

  // Waits for the spooler and takes the queue's output (the file is removed for the next job).
  std::string printed(const std::string& queue) {
    EXPECT_TRUE(spooler().waitIdle());
    const std::string path = spooler().output(queue);
    const std::string pdf = dir.file(queue + std::to_string(++taken) + ".pdf");
    EXPECT_TRUE(platform::file::renameFile(path, pdf)) << path;
    return pdf;
  }

  // The attributes of the queue's newest job as ipptool prints them ("name (type) = value" lines).
  std::string lastJobAttributes(const std::string& queue) {
    EXPECT_TRUE(spooler().waitIdle());
    int newest = 0;
    for (const std::string& line :
         splitLines(runCommand({"/usr/bin/lpstat", "-h", spooler().server(), "-W", "completed", "-o", queue}).output)) {
      const std::size_t dash = line.find('-');
      if (line.rfind(queue + "-", 0) == 0 && dash != std::string::npos)
        newest = std::max(newest, std::atoi(line.c_str() + dash + 1));
    }
    const std::string test = dir.write("job.test",
                                       "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                                       " ATTR charset attributes-charset utf-8\n"
                                       " ATTR naturalLanguage attributes-natural-language en\n"
                                       " ATTR uri job-uri $uri\n ATTR name requesting-user-name $user\n"
                                       " ATTR keyword requested-attributes all,media-col,job-name,copies,sides\n"
                                       " STATUS successful-ok\n}\n");
    return runCommand({"ipptool", "-tv", spooler().uri("/jobs/" + std::to_string(newest)), test}).output;
  }

  std::vector<std::string> traces;
  TestFolder dir;
  int taken = 0;

 private:
  static inline TestSpooler* spooler_ = nullptr;
};

// A 24-bit Windows bitmap of width x height at 96 dots per inch, each pixel from colour(x, y) as
// 0xRRGGBB (y from the top).
template <typename ColourAt>
void writeBmp(const std::string& path, int width, int height, ColourAt colour) {
  const int stride = (width * 3 + 3) / 4 * 4;
  std::string data(54 + static_cast<std::size_t>(stride * height), '\0');
  auto le32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  data[0] = 'B';
  data[1] = 'M';
  le32(2, static_cast<uint32_t>(data.size()));
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<uint32_t>(width));
  le32(22, static_cast<uint32_t>(height));
  data[26] = 1;
  data[28] = 24;
  le32(38, 3780);  // 96 dpi
  le32(42, 3780);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, height - 1 - y);
      const std::size_t at = 54 + static_cast<std::size_t>(y * stride + x * 3);
      data[at] = static_cast<char>(c & 0xFF);
      data[at + 1] = static_cast<char>((c >> 8) & 0xFF);
      data[at + 2] = static_cast<char>((c >> 16) & 0xFF);
    }
  }
  writeFile(path, data);
}

// Two colours 0xRRGGBB alike within a few steps per channel (scaled pictures are resampled).
inline bool near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > 6 || d < -6) return false;
  }
  return a <= 0xFFFFFF && b <= 0xFFFFFF;
}

// Points from device pixels at 600 dpi.
inline double points(double pixels) { return pixels * 72.0 / 600.0; }

}  // namespace output::gdi::testing
