#include <algorithm>

#include "base/ascii.h"

#include "platform/ini/ini.h"
#include "platform/path/path.h"

namespace platform::ini {
namespace {

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The section name of a header line ("[name]", text after ']' ignored), or nothing.
std::optional<std::string_view> headerName(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  size_t close = t.find(']');
  return trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

bool isComment(std::string_view line) {
  std::string_view t = trim(line);
  return !t.empty() && t[0] == ';';
}

// The key of a key line, or nothing (comments, headers, lines without '=', empty key names).
std::optional<std::string_view> keyOf(std::string_view line) {
  if (isComment(line) || headerName(line)) return std::nullopt;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view k = trim(line.substr(0, eq));
  if (k.empty()) return std::nullopt;
  return k;
}

std::string_view valueOf(std::string_view line) { return trim(line.substr(line.find('=') + 1)); }

// Line breaks in a written name or value would make new lines (new keys) of it.
std::string oneLine(std::string_view s) {
  std::string out(trim(s));
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

}  // namespace

IniText::IniText(std::string_view content) {
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    size_t end = nl == std::string_view::npos ? content.size() : nl;
    std::string_view line = content.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    pos = nl == std::string_view::npos ? content.size() : nl + 1;
  }
}

namespace {

struct Range {
  size_t header;  // index of the header line
  size_t end;     // one past the last line of the section
};

std::optional<Range> findSection(const std::vector<std::string>& lines, std::string_view section) {
  std::string_view wanted = trim(section);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = headerName(lines[i]);
    if (!name || !base::equalsNoCase(*name, wanted)) continue;
    size_t j = i + 1;
    while (j < lines.size() && !headerName(lines[j])) ++j;
    return Range{i, j};
  }
  return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<std::string>& lines, Range r, std::string_view key) {
  std::string_view wanted = trim(key);
  for (size_t i = r.header + 1; i < r.end; ++i) {
    auto k = keyOf(lines[i]);
    if (k && base::equalsNoCase(*k, wanted)) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const {
  auto r = findSection(lines_, section);
  if (!r) return std::nullopt;
  auto i = findKey(lines_, *r, key);
  if (!i) return std::nullopt;
  std::string_view v = valueOf(lines_[*i]);
  return std::string(v.substr(0, kMaxValueLength));
}

std::vector<std::string> IniText::keys(std::string_view section) const {
  std::vector<std::string> out;
  auto r = findSection(lines_, section);
  if (!r) return out;
  for (size_t i = r->header + 1; i < r->end; ++i) {
    auto k = keyOf(lines_[i]);
    if (!k) continue;
    bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& s) { return base::equalsNoCase(s, *k); });
    if (!seen) out.emplace_back(*k);
  }
  return out;
}

std::vector<std::string> IniText::sections() const {
  std::vector<std::string> out;
  for (const auto& line : lines_) {
    auto name = headerName(line);
    if (!name) continue;
    bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& s) { return base::equalsNoCase(s, *name); });
    if (!seen) out.emplace_back(*name);
  }
  return out;
}

void IniText::set(std::string_view section, std::string_view key, std::optional<std::string_view> value) {
  auto r = findSection(lines_, section);
  if (!r) {
    if (!value) return;
    lines_.push_back(std::string("[").append(oneLine(section)).append("]"));
    lines_.push_back(oneLine(key) + "=" + oneLine(*value));
    return;
  }
  auto i = findKey(lines_, *r, key);
  if (i) {
    if (value) {
      lines_[*i] = oneLine(key) + "=" + oneLine(*value);
    } else {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    return;
  }
  if (!value) return;
  // After the section's last non-blank line, so that a blank line before the next section stays.
  size_t at = r->end;
  while (at > r->header + 1 && trim(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), oneLine(key) + "=" + oneLine(*value));
}

void IniText::removeSection(std::string_view section) {
  auto r = findSection(lines_, section);
  if (!r) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(r->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(r->end));
}

std::string IniText::text() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace platform::ini
