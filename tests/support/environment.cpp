/*
 * Sets an environment variable for an object's lifetime; the destructor restores the saved earlier
 * value, or unsets the variable when there was none.
 */
#include "tests/support/environment.h"

#include <stdlib.h>

namespace tests::support {

ScopedVariable::ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace tests::support
