// An environment variable set for one scope (for the programs a test starts, or the libraries it
// calls), restored to its earlier value or absence at the end.
#pragma once

#include <optional>
#include <string>

namespace tests::support {

class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tests::support
