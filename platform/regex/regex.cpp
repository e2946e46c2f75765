// Wraps PCRE2 with 8-bit code units. The constructor compiles the pattern once; a failed compile
// deletes the holder and leaves the pointer null, which match() and split() test first. Each call
// creates its own match data from the compiled code and frees it on return.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/regex/regex.h"

#include <pcre2.h>

namespace platform::regex {

struct Regex::Compiled {
  pcre2_code* code = nullptr;
};

namespace {

struct MatchData {
  // Sized from the pattern: one offset pair for the whole match and one per capture group.
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

}  // namespace

Regex::Regex(std::string_view pattern) : compiled_(new Compiled) {
  int error = 0;  // the pattern is the program's own: a fault shows as a Regex that is not ok
  PCRE2_SIZE offset = 0;
  compiled_->code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &offset, nullptr);
  if (!compiled_->code) {
    delete compiled_;
    compiled_ = nullptr;
  }
}

Regex::~Regex() {
  if (compiled_ == nullptr) return;
  pcre2_code_free(compiled_->code);
  delete compiled_;
}

std::optional<std::vector<std::string>> Regex::match(std::string_view subject) const {
  if (compiled_ == nullptr) return std::nullopt;
  MatchData md(compiled_->code);
  if (md.data == nullptr) return std::nullopt;
  const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                             md.data, nullptr);
  // Any negative code, no match or a matching error, gives no value.
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
  std::uint32_t groups = 0;
  pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i <= groups; ++i) {
    // rc is one more than the highest group that was set; groups past it, or unset ones inside,
    // answer empty. Example: "(a)|(b)" on "b" gives rc 3 and {"b", "", "b"}.
    if (static_cast<int>(i) < rc && ov[2 * i] != PCRE2_UNSET) {
      out.emplace_back(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
    } else {
      out.emplace_back();
    }
  }
  return out;
}

std::vector<std::string> Regex::split(std::string_view subject, std::size_t maxPieces) const {
  if (compiled_ == nullptr) return {std::string(subject)};
  MatchData md(compiled_->code);
  if (md.data == nullptr) return {std::string(subject)};
  std::vector<std::string> out;
  std::size_t start = 0;
  std::size_t from = 0;
  // Once out holds maxPieces - 1 pieces the loop stops and the rest becomes the last piece, so a
  // limit of 2 cuts only at the first match.
  while (from <= subject.size() && (maxPieces == 0 || out.size() + 1 < maxPieces)) {
    const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0,
                               md.data, nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
    if (ov[1] == ov[0]) {  // an empty match splits nothing; move on
      // Stepping one byte past an empty match keeps the search from finding it again forever.
      from = ov[1] + 1;
      continue;
    }
    out.emplace_back(subject.substr(start, ov[0] - start));
    // For "," on "a,b,,c": pieces "a", "b", "" leave start at 5, and the tail adds "c".
    start = from = ov[1];
  }
  out.emplace_back(subject.substr(start));
  return out;
}

}  // namespace platform::regex
