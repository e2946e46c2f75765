// Perl-compatible regular expressions (PCRE2, 8-bit), compiled once, matched many times.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::inet {

class Regex {
 public:
  // Throws std::invalid_argument for a pattern that does not compile (patterns are the program's own).
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The whole match and every group (an unset group is empty), or no value when it does not match.
  std::optional<std::vector<std::string>> match(std::string_view subject) const;
  // The pieces between the matches; maxPieces 0 splits at every match, otherwise at most
  // maxPieces pieces are made (the last keeps the rest).
  std::vector<std::string> split(std::string_view subject, std::size_t maxPieces = 0) const;

 private:
  struct Compiled;
  Compiled* compiled_;
};

}  // namespace platform::inet
