// The file dialog's filter as the window layer states it, pairs of description
// and pattern each ended by '|' and the list by a second '|' ("DSV Files
// (*.dsv)|*.dsv||"), parsed into pairs and turned into Qt's name filters.
#pragma once

#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace devicesieve {

struct FileFilter {
  std::string description;  // code page 936
  std::string patterns;     // "*.dsv", several separated by ';'

  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// The pairs up to the first empty field, which ends the list; a description left
// without a pattern is dropped. A '|' that is the second byte of a double-byte
// character separates nothing.
std::vector<FileFilter> ParseFileFilter(std::string_view filter);

// One name filter per pair: the description, followed by its patterns in
// parentheses unless it already ends with exactly those.
QStringList NameFilters(const std::vector<FileFilter>& filters);

}  // namespace devicesieve
