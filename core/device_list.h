// The device list: the ordered lines that the main window shows, with the
// operations its commands use, and the program's line order CompareLines. It
// holds any text it is given (cut at the first zero byte) and checks nothing;
// whether a line is a well-formed record is the editor's and the reader's concern.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/code_page.h"
#include "core/compare_lines.h"
#include "core/device_lines.h"
#include "core/line_sort.h"

namespace devicesieve {

// An index outside the list was asked for. The window layer reports it.
class InvalidArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class DeviceList {
 public:
  explicit DeviceList(CodePage codePage = kProgramCodePage) : codePage_(codePage) {}

  int Count() const { return static_cast<int>(lines_.size()); }

  // The line's text, valid until the next change of the list (any call below
  // that is not const). Throws InvalidArgumentError for an index outside 0 to
  // Count() - 1.
  std::string_view TextAt(int index) const;

  // The text up to its first zero byte becomes the new last line.
  void Append(std::string_view text);

  // Replaces the line at an existing index; other lines keep their places. An
  // index outside the list is a caller's error: InvalidArgumentError, no change.
  void ReplaceAt(int index, std::string_view text);

  // Removes the line at the index; an index outside the list changes nothing.
  void RemoveAt(int index);

  // The text up to its first zero byte goes in at the index (0 to Count()); the
  // lines from there on move down one. Another index: InvalidArgumentError.
  void InsertAt(int index, std::string_view text);

  void Clear() { lines_.Clear(); }

  // The lines take the place of the list's own, without a copy; none may hold a
  // zero byte (the lines of a loaded file never do).
  void Assign(DeviceLines lines) { lines_ = std::move(lines); }

  // Room for this many more lines holding this many bytes in all, so that
  // appending a whole file's records moves nothing.
  void Reserve(std::size_t lines, std::size_t bytes) { lines_.Reserve(lines, bytes); }

  // Orders the lines by CompareLines, exactly as the program's exchange sort
  // does, including the order of lines that compare equal while their bytes
  // differ.
  void Sort();
  // The order Sort would give, and the reordering that gives it: line order[k]
  // goes to index k. Reorder takes any permutation of the indexes.
  LineOrder SortOrder() const;
  void Reorder(std::span<const std::uint32_t> order) { lines_.Reorder(order); }

  // The lines trade places with the list's own, without a copy.
  void SwapLines(DeviceLines& lines) { std::swap(lines_, lines); }

  // True when some line has the same identity key as the text.
  bool ContainsIdentityKey(std::string_view text) const;

  // Every line, read-only; the object lives as long as the list, so a view may
  // keep a pointer to it, while the texts it gives are valid until the next change.
  const DeviceLines& Lines() const { return lines_; }

 private:
  bool HoldsIndex(int index) const { return index >= 0 && index < Count(); }

  CodePage codePage_;
  DeviceLines lines_;
};

}  // namespace devicesieve
