// A piece of SQL written in the program. Its constructor is consteval, so only literals compile: text
// from outside can reach a statement only as a checked name or as a value.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

class SqlFragment {
 public:
  template <std::size_t N>
  consteval SqlFragment(const char (&text)[N]) : text_(text, N - 1) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

}  // namespace base
