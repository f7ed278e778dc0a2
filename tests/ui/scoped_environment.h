// An environment variable set (or unset) for one test and put back afterwards,
// for the tests of code that reads its settings from the environment.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace devicesieve {

class ScopedEnvironmentVariable {
 public:
  // Given nothing, the variable is unset for the life of the object.
  ScopedEnvironmentVariable(const char* name, const std::optional<std::string>& value)
      : name_(name) {
    if (const char* found = std::getenv(name))
      saved_ = found;
    Set(value);
  }
  ~ScopedEnvironmentVariable() { Set(saved_); }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
      return;
    }
    ::unsetenv(name_);
  }

  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace devicesieve
