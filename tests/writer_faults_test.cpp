// Every writer that replaces a file, run once for each file call it makes with that call failing
// (through the file module's fault seam): the writer reports the failure, and the file is either the
// old one or the whole new one, with nothing else left in its folder. A writer that ignored a failure
// would leave the old file while reporting success.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/tipclient_http.h"
#include "output/pdf/qvpdf.h"
#include "output/pdf/typed_list.h"
#include "platform/ini/ini.h"
#include "service/return_file.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/files.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace {

using namespace tests::support;

std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

struct Writer {
  std::string name;
  std::string file;                // the file it replaces, in the test folder
  std::optional<std::string> old;  // what stands there before; none: the writer removes it first
  std::function<bool(const std::string& path)> write;
  std::function<bool(const std::string& content)> isNew;
  std::string lockFile = {};  // a lock file the writer keeps beside the file
};

void sweep(const Writer& w) {
  SCOPED_TRACE(w.name);
  TestFolder dir;
  const std::string path = dir.file(w.file);
  std::set<std::string> before;
  const auto prepare = [&] {
    for (const std::string& name : entries(dir.path())) std::filesystem::remove_all(dir / name);
    if (w.old) writeFile(path, *w.old);
    before = entries(dir.path());
  };
  const int runs = sweepFileFaults(
      w.file, prepare, [&] { return w.write(path); },
      [&](const FaultRun& run) {
        SCOPED_TRACE(run.describe());
        const bool exists = std::filesystem::exists(path);
        const std::string content = readFile(path);
        const bool isOld = w.old ? exists && content == *w.old : !exists;
        EXPECT_TRUE(isOld || (exists && w.isNew(content))) << content.substr(0, 200);
        EXPECT_TRUE(!isOld || run.reported) << "a failure reported as success";
        std::set<std::string> after = entries(dir.path());
        for (const std::string& mayChange : {w.file, w.lockFile}) {
          after.erase(mayChange);
          before.erase(mayChange);
        }
        EXPECT_EQ(after, before) << "files left behind";
      });
  // The writer made the calls of a replacement on its file: open, write, fsync, rename at least.
  EXPECT_GE(runs, 4);
  // Without a fault it writes the new file.
  prepare();
  EXPECT_TRUE(w.write(path));
  EXPECT_TRUE(w.isNew(readFile(path)));
}

TEST(WriterFaults, IniFile) {
  sweep({"INI write", "korvan.ini", "[S]\r\nk=old\r\nother=1\r\n",
         [](const std::string& path) { return platform::ini::writeValue(path, "S", "k", "new"); },
         [](const std::string& content) { return content == "[S]\r\nk=new\r\nother=1\r\n"; }, "korvan.ini.lck"});
}

TEST(WriterFaults, ServiceReturnFile) {
  const std::string text = "1\r\n0\r\n0\r\nAngebot,versendet\r\n";
  sweep({"STRTOFILE", "F100001.$$$", "1\r\n1\r\n0\r\nalt,nicht versendet\r\n",
         [&](const std::string& path) { return service::STRTOFILE(text, path); },
         [&](const std::string& content) { return content == text; }});
}

TEST(WriterFaults, TypedListFile) {
  const output::pdf::ItemList list = {"Kopf", 3, output::pdf::ItemList{true, "innen"}};
  sweep({"ARRAY2FILE", "form.hdr", std::string("A\x01\x00U\x00\x00", 6),
         [&](const std::string& path) { return output::pdf::ARRAY2FILE(path, list) > 0; },
         [&](const std::string& content) {
           TestFolder other;
           return content == readFile(other.write("copy.hdr", content)) &&
                  output::pdf::FILE2ARRAY(other.file("copy.hdr")) == list;
         }});
}

TEST(WriterFaults, PdfDocument) {
  // The document replaces an older file at its start, so a failed run leaves no file at all.
  sweep({"QVPDF", "rechnung.pdf", std::nullopt,
         [](const std::string& path) {
           bool failed = false;
           output::pdf::QVPDF doc(path);
           doc.traceSink = [&](const std::string& line) { failed = failed || line.find("ERROR") != std::string::npos; };
           doc.NewPage();
           doc.AtSay(std::string(300, 'x'), 1, 1);
           doc.Close();
           return !failed;
         },
         [](const std::string& content) {
           return content.starts_with("%PDF-1.4") && content.find("%%EOF") != std::string::npos;
         }});
}

TEST(WriterFaults, HttpDownload) {
  TestFolder web;
  PeerProcess server = startPythonPeer("http_server.py", web / "web");
  ASSERT_GT(server.port(), 0) << server.log();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/big?n=100000";
  std::string body;
  {
    net::TIPCLIENTHTTP http(url);
    ASSERT_TRUE(http.Open());
    body = http.ReadAll().value_or("");
    ASSERT_EQ(body.size(), 100000u);
  }
  sweep({"WriteAll", "preise.csv", "alte Preise\r\n",
         [&](const std::string& path) {
           net::TIPCLIENTHTTP http(url);
           return http.Open() && http.WriteAll(path);
         },
         [&](const std::string& content) { return content == body; }});
}

}  // namespace
