// Perl-compatible regular expressions (PCRE2, 8-bit), compiled once, matched many times.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::regex {

class Regex {
 public:
  // A pattern that does not compile (patterns are the program's own) gives a Regex that is not ok and
  // matches nothing.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool ok() const { return compiled_ != nullptr; }

  // The whole match and every group (an unset group is empty), or no value when it does not match (or
  // the match data cannot be had).
  std::optional<std::vector<std::string>> match(std::string_view subject) const;
  // The pieces between the matches; maxPieces 0 splits at every match, otherwise at most
  // maxPieces pieces are made (the last keeps the rest). Without a match the subject is one piece.
  std::vector<std::string> split(std::string_view subject, std::size_t maxPieces = 0) const;

 private:
  struct Compiled;
  Compiled* compiled_;
};

}  // namespace platform::regex
