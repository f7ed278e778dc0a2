// The few POSIX calls that the tests use to set up their surroundings (setenv,
// unsetenv, mkdtemp), for the tests' Windows builds, where the C library offers
// only its own forms. The Windows test programs are compiled with this header
// included first, so that the tests read the same on every platform.
#pragma once

#include <direct.h>
#include <stdlib.h>
#include <string.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && getenv(name) != nullptr) {
    return 0;
  }
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable from the C library's environment.
inline int unsetenv(const char* name) {
  return _putenv_s(name, "") == 0 ? 0 : -1;
}

// The template's trailing XXXXXX become a name that is not taken yet; the folder
// is then made, and nothing is given when that fails.
inline char* mkdtemp(char* pattern) {
  if (_mktemp_s(pattern, strlen(pattern) + 1) != 0 || _mkdir(pattern) != 0) {
    return nullptr;
  }
  return pattern;
}
