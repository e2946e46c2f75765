// The files an administrator reads agree with the programs: the sample settings name every key the two
// programs read (and no key they neither read nor write), and the README lists exactly the jobs that
// are not built yet. Both are read from the sources, so that they stay true as the programs grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "tests/support/files.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

using base::upperAscii;
using tests::support::sourceDir;

// The programs' own sources: every .cpp, .cc and .h below the source folder except tests, test
// helpers, benchmarks and build folders.
std::map<std::string, std::string> programSources() {
  std::map<std::string, std::string> files;
  const fs::path top = sourceDir();
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (it->is_directory()) {
      const std::string relative = fs::relative(path, top).string();
      if (name.starts_with(".") || name.starts_with("build") || name == "testdata" || relative == "tests" ||
          relative == "bench") {
        it.disable_recursion_pending();
      }
      continue;
    }
    const std::string ext = path.extension().string();
    const bool testFile = name.starts_with("test_") || name.find("_test_") != std::string::npos ||
                          name.find("_test.") != std::string::npos;
    if ((ext != ".cpp" && ext != ".cc" && ext != ".h") || testFile) continue;
    files[fs::relative(path, top).string()] = tests::support::readFile(path.string());
  }
  return files;
}

struct Call {
  std::string file;
  std::size_t line = 0;
  std::vector<std::string> args;  // as written, trimmed
};

std::string trim(const std::string& text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

// The calls of a function in a source text, with their arguments split at the top-level commas.
std::vector<Call> callsOf(const std::string& file, const std::string& text, const std::string& function) {
  std::vector<Call> calls;
  for (std::size_t at = text.find(function + "("); at != std::string::npos; at = text.find(function + "(", at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
    Call call{file, static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1, {}};
    std::string arg;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = at + function.size() + 1; i < text.size(); ++i) {
      const char c = text[i];
      if (quoted) {
        arg += c;
        if (c == '\\') {
          arg += text[++i];
        } else if (c == '"') {
          quoted = false;
        }
        continue;
      }
      if (c == '"') quoted = true;
      if (c == '(') ++depth;
      if (c == ')' && depth-- == 0) {
        call.args.push_back(trim(arg));
        break;
      }
      if (c == ',' && depth == 0) {
        call.args.push_back(trim(arg));
        arg.clear();
        continue;
      }
      arg += c;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

bool isLiteral(const std::string& arg) {
  return arg.size() >= 2 && arg.front() == '"' && arg.back() == '"' && arg.find('"', 1) == arg.size() - 1;
}

// A key as a pattern: string literals as they stand, the loop digit of the numbered keys as '#' (1 to
// 9). Any other expression is reported: a key the test cannot see is a key the sample may lack.
std::optional<std::string> keyPattern(const std::string& arg) {
  std::string pattern;
  std::size_t start = 0;
  while (start <= arg.size()) {
    std::size_t plus = arg.find('+', start);
    if (plus == std::string::npos) plus = arg.size();
    const std::string part = trim(arg.substr(start, plus - start));
    if (isLiteral(part)) {
      pattern += upperAscii(part.substr(1, part.size() - 2));
    } else if (part == "digit") {
      pattern += '#';
    } else {
      return std::nullopt;
    }
    start = plus + 1;
  }
  return pattern;
}

struct Key {
  std::string section;
  std::string pattern;
  std::string where;
};

// The settings read (GETINI, iniGet) or written (SETINI) with a literal section, from either program's form
// of the call: (state, section, key, ...) in the service, (section, key, ...) in the tool.
std::vector<Key> settingKeys(const std::string& function, std::vector<std::string>& unreadable) {
  std::vector<Key> keys;
  for (const auto& [file, text] : programSources()) {
    for (const Call& call : callsOf(file, text, function)) {
      const std::size_t first = !call.args.empty() && isLiteral(call.args[0]) ? 0 : 1;
      if (call.args.size() < first + 2 || !isLiteral(call.args[first])) continue;  // a definition
      const std::string where = file + ":" + std::to_string(call.line);
      const std::string& section = call.args[first];
      const auto pattern = keyPattern(call.args[first + 1]);
      if (!pattern) {
        unreadable.push_back(where + ": " + call.args[first + 1]);
        continue;
      }
      keys.push_back({upperAscii(section.substr(1, section.size() - 2)), *pattern, where});
    }
  }
  return keys;
}

bool matches(const std::string& pattern, const std::string& key) {
  if (pattern.size() != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (pattern[i] == '#' ? key[i] < '1' || key[i] > '9' : pattern[i] != key[i]) return false;
  }
  return true;
}

// The sample's lines by section: active keys ("KEY=value") with their values, and documented ones
// (";KEY=value") with no value. Every line ends with CR LF.
struct Sample {
  std::map<std::string, std::set<std::string>> keys;
  std::map<std::string, std::map<std::string, std::string>> values;
  bool crlf = true;
};

Sample readSample() {
  Sample sample;
  const std::string text = tests::support::readFile(sourceDir() + "/deploy/korvan.ini");
  std::string section;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.empty() || line.back() != '\r') {
      sample.crlf = false;
    } else {
      line.pop_back();
    }
    start = end + 1;
    if (line.starts_with("[") && line.ends_with("]")) {
      section = upperAscii(line.substr(1, line.size() - 2));
      sample.keys[section];
      continue;
    }
    const bool documented = line.starts_with(";");
    const std::string body = documented ? line.substr(1) : line;
    const std::size_t equals = body.find('=');
    if (section.empty() || equals == std::string::npos || equals == 0) continue;
    const std::string key = body.substr(0, equals);
    if (!std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
      continue;  // prose in a comment
    }
    sample.keys[section].insert(upperAscii(key));
    if (!documented) sample.values[section][upperAscii(key)] = body.substr(equals + 1);
  }
  return sample;
}

TEST(SampleSettings, NameEveryKeyTheProgramsReadAndNoOther) {
  std::vector<std::string> unreadable;
  // The start-up command is read straight from the file it was checked on, not through GETINI.
  std::vector<Key> read = settingKeys("GETINI", unreadable);
  for (Key& key : settingKeys("iniGet", unreadable)) read.push_back(std::move(key));
  const std::vector<Key> written = settingKeys("SETINI", unreadable);
  EXPECT_TRUE(unreadable.empty()) << "keys the test cannot read; write them as literals (\"GDI\" + digit):\n"
                                  << ::testing::PrintToString(unreadable);
  ASSERT_GT(read.size(), 40u) << "the scan of the sources found too few settings";
  const auto sample = readSample().keys;

  for (const Key& key : read) {
    const auto section = sample.find(key.section);
    const bool found =
        section != sample.end() && std::any_of(section->second.begin(), section->second.end(),
                                               [&](const std::string& k) { return matches(key.pattern, k); });
    EXPECT_TRUE(found) << "[" << key.section << "] " << key.pattern << " (read at " << key.where
                       << ") is missing from deploy/korvan.ini";
  }
  for (const auto& [section, keys] : sample) {
    for (const std::string& name : keys) {
      const bool used = std::any_of(read.begin(), read.end(),
                                    [&](const Key& k) { return k.section == section && matches(k.pattern, name); }) ||
                        std::any_of(written.begin(), written.end(),
                                    [&](const Key& k) { return k.section == section && matches(k.pattern, name); });
      EXPECT_TRUE(used) << "[" << section << "] " << name << " in deploy/korvan.ini is read by neither program";
    }
  }
}

TEST(SampleSettings, EnableFaxAndNameTheDataFolder) {
  const Sample sample = readSample();
  EXPECT_TRUE(sample.crlf) << "the programs write CR LF; the sample is written so too";
  // [FAX] IDNR must carry a value, or every fax job file is kept aside instead of entered.
  EXPECT_NE(sample.values.at("FAX").at("IDNR"), "");
  EXPECT_TRUE(sample.values.at("SYSTEM").at("PATH").starts_with("/"));
}

// The upper-case names (letters first, then letters and digits) that stand between two delimiters.
std::set<std::string> namesBetween(const std::string& text, const std::string& open, const std::string& close) {
  std::set<std::string> names;
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const std::size_t from = at + open.size();
    const std::size_t to = text.find(close, from);
    if (to == std::string::npos) break;
    const std::string name = text.substr(from, to - from);
    auto upperOrDigit = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    const bool upperName =
        !name.empty() && name[0] >= 'A' && name[0] <= 'Z' && std::all_of(name.begin(), name.end(), upperOrDigit);
    if (upperName) names.insert(name);
  }
  return names;
}

TEST(Readme, ListsExactlyTheJobsThatAreNotBuiltYet) {
  std::set<std::string> pending;
  for (const auto& [file, text] : programSources()) {
    pending.merge(namesBetween(text, "notAvailable(\"", "\")"));
    pending.merge(namesBetween(text, "\"ERROR ", " nicht verfuegbar\""));
  }

  const std::string readme = tests::support::readFile(sourceDir() + "/README.md");
  const std::size_t start = readme.find("## What the system does not do yet");
  ASSERT_NE(start, std::string::npos);
  std::size_t end = readme.find("\n## ", start + 1);
  if (end == std::string::npos) end = readme.size();
  const std::string section = readme.substr(start, end - start);
  std::set<std::string> listed;
  for (std::size_t at = section.find('`'); at != std::string::npos; at = section.find('`', at + 1)) {
    const std::size_t end = section.find('`', at + 1);
    if (end == std::string::npos) break;
    listed.merge(namesBetween(section.substr(at, end - at + 1), "`", "`"));
    at = end;
  }
  EXPECT_EQ(listed, pending);
}

}  // namespace
