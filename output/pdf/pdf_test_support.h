// Test support: temporary folders, running the independent PDF readers (qpdf, poppler's pdftotext,
// pdfimages and pdftoppm) and Ghostscript, and reading back what they report.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/path/test_folder.h"

extern char** environ;

namespace output::pdf::testing {

// Gives a temporary folder for the object's lifetime. path_ is declared after folder_, so it is
// initialised from a folder that already exists.
class TempDir {
 public:
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  platform::path::TestFolder folder_;
  std::filesystem::path path_{folder_.path()};
};

struct RunResult {
  // Stays -1 when the pipe or the spawn fails.
  int exitCode = -1;
  std::string out;
};

// Runs a program (found on PATH) with its arguments and collects its standard output.
inline RunResult run(const std::vector<std::string>& argv) {
  int pipeFd[2];
  // O_CLOEXEC keeps both pipe ends out of the child, except the write end duplicated onto its
  // standard output; that duplicate does not carry the flag.
  if (::pipe2(pipeFd, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  // Standard error goes to /dev/null, so out holds only standard output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFd[1]);
  RunResult result;
  if (rc != 0) {
    ::close(pipeFd[0]);
    return result;
  }
  char buf[65536];
  ssize_t n;
  while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal reports 128 plus the signal number, as shells do.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// qpdf --check: exit 0 and no warnings.
inline ::testing::AssertionResult qpdfClean(const std::string& pdf) {
  RunResult r = run({"qpdf", "--check", pdf});
  // A zero exit without qpdf's success line still fails.
  if (r.exitCode == 0 && r.out.find("No syntax or stream encoding errors found") != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "qpdf --check " << pdf << " exit " << r.exitCode << ":\n" << r.out;
}

inline nlohmann::json qpdfJson(const std::string& pdf, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{"qpdf", "--json=2"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(pdf);
  RunResult r = run(argv);
  if (r.out.empty()) return {};
  // Parsed without exceptions: output that is not JSON gives a discarded value, and empty output
  // gives null.
  return nlohmann::json::parse(r.out, nullptr, false);
}

// One object of the parsed file ("obj:6 0 R" in qpdf's JSON), or null.
inline nlohmann::json pdfObject(const nlohmann::json& doc, int number) {
  // Only generation 0 is looked up, and the first entry of the "qpdf" array that holds the key
  // wins.
  std::string key = "obj:" + std::to_string(number) + " 0 R";
  for (const auto& entry : doc["qpdf"]) {
    if (entry.is_object() && entry.contains(key)) return entry[key];
  }
  return {};
}

inline nlohmann::json trailerOf(const nlohmann::json& doc) {
  for (const auto& entry : doc["qpdf"]) {
    // The trailer dictionary sits under its "value" member.
    if (entry.is_object() && entry.contains("trailer")) return entry["trailer"]["value"];
  }
  return {};
}

struct Word {
  int page = 0;
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points, y from the top
};

inline std::string unescapeHtml(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<". Each search resumes one
    // past the replacement.
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + 1)) s.replace(p, std::strlen(from), to);
  }
  return s;
}

// Words with their boxes from pdftotext -bbox (UTF-8 text).
inline std::vector<Word> words(const std::string& pdf) {
  RunResult r = run({"pdftotext", "-bbox", pdf, "-"});
  std::vector<Word> out;
  std::istringstream in(r.out);
  std::string line;
  int page = 0;
  auto attribute = [](const std::string& l, const char* name) {
    std::string key = std::string(name) + "=\"";
    std::size_t at = l.find(key);
    // stod reads the number up to the closing quote; a missing attribute gives 0.
    return at == std::string::npos ? 0.0 : std::stod(l.substr(at + key.size()));
  };
  while (std::getline(in, line)) {
    // Pages count from 1 in document order; a word before any page tag keeps page 0.
    if (line.find("<page ") != std::string::npos) ++page;
    std::size_t open = line.find("<word ");
    if (open == std::string::npos) continue;
    std::size_t textStart = line.find('>', open);
    std::size_t textEnd = line.find("</word>");
    // A word is taken only when it opens and closes on the same line.
    if (textStart == std::string::npos || textEnd == std::string::npos) continue;
    out.push_back({page, unescapeHtml(line.substr(textStart + 1, textEnd - textStart - 1)), attribute(line, "xMin"),
                   attribute(line, "yMin"), attribute(line, "xMax"), attribute(line, "yMax")});
  }
  return out;
}

inline const Word* findWord(const std::vector<Word>& list, const std::string& text, int page = 0) {
  for (const Word& w : list) {
    // Page 0 matches any page, and the first match in document order is returned.
    if (w.text == text && (page == 0 || w.page == page)) return &w;
  }
  return nullptr;
}

inline int pageCount(const std::string& pdf) {
  RunResult r = run({"qpdf", "--show-npages", pdf});
  // Returns -1 when qpdf fails, otherwise the leading number of its output.
  return r.exitCode == 0 ? std::atoi(r.out.c_str()) : -1;
}

// A page rendered in grey at a resolution, as a PGM read back into rows of pixels.
struct GreyImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  // Rows run top to bottom, each width pixels long, one byte per pixel.
  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
  // The pixel at a position given in points from the page's top-left corner.
  int atPoints(double x, double y, int dpi) const {
    // Points become pixels by dpi / 72, truncated: 72 points at 150 dpi is pixel 150.
    return at(static_cast<int>(x * dpi / 72.0), static_cast<int>(y * dpi / 72.0));
  }
};

inline GreyImage render(const TempDir& dir, const std::string& pdf, int page, int dpi) {
  std::string base = dir.file("render");
  run({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l", std::to_string(page),
       "-singlefile", pdf, base});
  std::string data = readFile(base + ".pgm");
  GreyImage img;
  std::istringstream in(data);
  std::string magic;
  int maxValue = 0;
  in >> magic >> img.width >> img.height >> maxValue;
  // Skips the single whitespace byte that ends the PGM header before the pixels.
  in.get();
  std::size_t offset = static_cast<std::size_t>(in.tellg());
  // A wrong magic or too few pixel bytes give an empty image of 0 by 0. Each sample is taken as
  // one byte.
  if (magic != "P5" || offset + static_cast<std::size_t>(img.width * img.height) > data.size()) return {};
  img.pixels.assign(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset) + img.width * img.height);
  return img;
}

}  // namespace output::pdf::testing
