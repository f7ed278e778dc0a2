// The lines of the device list, held compactly: all texts in one byte buffer and,
// per line, where its text starts and how long it is. Reading gives string_views
// into the buffer; what a line means and which index is valid is DeviceList's
// concern. The buffer is a plain byte image, so an image read from a file could
// be taken over whole, with the places of its records, instead of line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bulk_memory.h"

namespace devicesieve {

class DeviceLines {
 public:
  // Where one line's text lies in the buffer.
  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const DeviceLines* lines, std::size_t index) : lines_(lines), index_(index) {}

    std::string_view operator*() const { return (*lines_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }

   private:
    const DeviceLines* lines_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;
  using size_type = std::size_t;

  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }

  // The text of line i (i below size()); valid until the next change.
  std::string_view operator[](std::size_t i) const {
    const Span span = spans_[i];
    return {reinterpret_cast<const char*>(buffer_.data()) + span.offset, span.length};
  }

  // Spans made without a value, to be filled whole.
  using SpanList = std::vector<Span, UnsetBulkAllocator<Span>>;

  // Lines over a byte image taken whole as the buffer, without copying a text:
  // line i is the bytes spans[i] covers. Bytes that no span covers count as
  // unused. Every span must lie inside the image, which is below 4 GiB.
  static DeviceLines FromImage(ByteBuffer image, SpanList spans);

  // Lines whose texts the buffer holds one after another, in order, each followed
  // by a line feed and nothing else, taken whole without copying; no line may
  // hold a line feed or a carriage return. Such a buffer is the lines' text.
  static DeviceLines FromLinesText(ByteBuffer text, SpanList spans);

  // The lines as one text, each line followed by a line feed, when the buffer is
  // exactly that: lines made by FromLinesText, before any change. Empty otherwise.
  std::optional<std::string_view> LinesText() const {
    if (!isLinesText_) {
      return std::nullopt;
    }
    return Bytes();
  }

  // Every byte of the buffer: the lines' texts and whatever lies between them.
  // A byte found nowhere in it is in no line.
  std::string_view Bytes() const {
    return {reinterpret_cast<const char*>(buffer_.data()), buffer_.size()};
  }

  // True when each line's text lies after the previous line's in the buffer, so
  // that a byte found in Bytes() belongs to the last line starting at or before
  // it. Appends and removals keep the order; a replaced line (other than the
  // last) or a reorder ends it, and compacting brings it back.
  bool InBufferOrder() const { return inBufferOrder_; }

  // Asks the processor to fetch line i's span, or its text (whose span should
  // have been fetched before), ahead of reading it: for the sort and the save,
  // which visit lines out of order. Only a hint; it changes no result.
  void PrefetchSpan(std::size_t i) const { Prefetch(spans_.data() + i); }
  void PrefetchText(std::size_t i) const { Prefetch(buffer_.data() + spans_[i].offset); }

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, spans_.size()}; }

  // Each adds the text as it is, zero bytes included. The buffer holds at most
  // 4 GiB of text; past that they throw std::length_error.
  void Append(std::string_view text);
  void Replace(std::size_t i, std::string_view text);
  // Puts the text at index i (at most size()); the lines from i on move down one.
  void Insert(std::size_t i, std::string_view text);

  void Remove(std::size_t i);
  void Clear();

  // Room for this many more lines and bytes, so that appending them moves nothing.
  void Reserve(std::size_t lines, std::size_t bytes);

  // Puts line order[k] at index k, for every k; order is a permutation of the
  // indexes. The texts stay where they are in the buffer.
  void Reorder(std::span<const std::uint32_t> order);

  // The memory the lines hold: their buffer and their spans, as allocated.
  std::size_t MemoryBytes() const { return buffer_.capacity() + spans_.capacity() * sizeof(Span); }

 private:
  static void Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
  }

  // Appends the bytes to the buffer and gives their span.
  Span Store(std::string_view text);
  // Drops the bytes no line uses any more, keeping the lines in index order.
  void Compact();

  ByteBuffer buffer_;
  SpanList spans_;
  // Bytes of the buffer left behind by replaced and removed lines.
  std::size_t unusedBytes_ = 0;
  // The buffer is the lines' text, as FromLinesText describes; ends with any change.
  bool isLinesText_ = false;
  bool inBufferOrder_ = true;
};

// Line by line equality, for callers and tests that hold lines as strings.
bool operator==(const DeviceLines& lines, std::span<const std::string> strings);

}  // namespace devicesieve
