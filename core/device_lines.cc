#include "core/device_lines.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace devicesieve {
namespace {

constexpr std::size_t kMaxBufferBytes = std::numeric_limits<std::uint32_t>::max();

// Compacting costs a pass over every line, so it waits until at least half of
// the buffer is unused; below this size the waste is not worth a pass.
constexpr std::size_t kMinUnusedToCompact = 64 * 1024;

// How many lines ahead a pass in an order of its own fetches spans: far enough
// that a fetch from memory is done when the line comes up.
constexpr std::size_t kPrefetchAhead = 16;

}  // namespace

DeviceLines DeviceLines::FromImage(ByteBuffer image, SpanList spans) {
  std::size_t used = 0;
  std::size_t end = 0;
  bool inOrder = true;
  for (const Span span : spans) {
    used += span.length;
    inOrder = inOrder && span.offset >= end;
    end = std::size_t{span.offset} + span.length;
  }
  DeviceLines lines;
  lines.inBufferOrder_ = inOrder;
  lines.unusedBytes_ = image.size() - std::min(used, image.size());
  lines.buffer_ = std::move(image);
  lines.spans_ = std::move(spans);
  return lines;
}

DeviceLines DeviceLines::FromLinesText(ByteBuffer text, SpanList spans) {
  DeviceLines lines;
  // The line feeds are the only bytes outside the lines.
  lines.unusedBytes_ = std::min(spans.size(), text.size());
  lines.buffer_ = std::move(text);
  lines.spans_ = std::move(spans);
  lines.isLinesText_ = true;
  return lines;
}

void DeviceLines::Append(std::string_view text) {
  isLinesText_ = false;
  const Span span = Store(text);
  spans_.push_back(span);
}

void DeviceLines::Replace(std::size_t i, std::string_view text) {
  isLinesText_ = false;
  const Span span = Store(text);
  unusedBytes_ += spans_[i].length;
  spans_[i] = span;
  inBufferOrder_ = inBufferOrder_ && i + 1 == spans_.size();
  if (unusedBytes_ >= kMinUnusedToCompact && unusedBytes_ * 2 >= buffer_.size()) {
    Compact();
  }
}

void DeviceLines::Insert(std::size_t i, std::string_view text) {
  isLinesText_ = false;
  const Span span = Store(text);
  spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(i), span);
}

void DeviceLines::Remove(std::size_t i) {
  isLinesText_ = false;
  unusedBytes_ += spans_[i].length;
  spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(i));
  if (spans_.empty()) {
    Clear();
    return;
  }
  if (unusedBytes_ >= kMinUnusedToCompact && unusedBytes_ * 2 >= buffer_.size()) {
    Compact();
  }
}

// The memory goes too, so that a list once long does not keep its size.
void DeviceLines::Clear() {
  // Swapped out: assigning {} would empty them and keep their capacity.
  ByteBuffer().swap(buffer_);
  SpanList().swap(spans_);
  unusedBytes_ = 0;
  isLinesText_ = false;
  inBufferOrder_ = true;
}

void DeviceLines::Reserve(std::size_t lines, std::size_t bytes) {
  spans_.reserve(spans_.size() + lines);
  buffer_.reserve(buffer_.size() + std::min(bytes, kMaxBufferBytes - buffer_.size()));
}

void DeviceLines::Reorder(std::span<const std::uint32_t> order) {
  isLinesText_ = false;
  SpanList reordered;
  reordered.reserve(spans_.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + kPrefetchAhead < order.size()) {
      PrefetchSpan(order[k + kPrefetchAhead]);
    }
    reordered.push_back(spans_[order[k]]);
  }
  spans_.swap(reordered);
  inBufferOrder_ = false;
}

DeviceLines::Span DeviceLines::Store(std::string_view text) {
  // A text read from this list (Append(TextAt(0))) would move while the buffer
  // grows or is compacted; it is copied first.
  const char* begin = reinterpret_cast<const char*>(buffer_.data());
  const std::less<const char*> before;
  if (!text.empty() && !before(text.data(), begin) && before(text.data(), begin + buffer_.size())) {
    const std::string copy(text);
    return Store(copy);
  }
  if (text.size() > kMaxBufferBytes - buffer_.size() && unusedBytes_ > 0) {
    Compact();
  }
  if (text.size() > kMaxBufferBytes - buffer_.size()) {
    throw std::length_error("device list text exceeds 4 GiB");
  }
  const Span span{static_cast<std::uint32_t>(buffer_.size()),
                  static_cast<std::uint32_t>(text.size())};
  buffer_.insert(buffer_.end(), text.begin(), text.end());
  return span;
}

void DeviceLines::Compact() {
  ByteBuffer compacted;
  compacted.reserve(buffer_.size() - unusedBytes_);
  for (Span& span : spans_) {
    const auto from = buffer_.begin() + span.offset;
    span.offset = static_cast<std::uint32_t>(compacted.size());
    compacted.insert(compacted.end(), from, from + span.length);
  }
  buffer_.swap(compacted);
  unusedBytes_ = 0;
  inBufferOrder_ = true;
}

bool operator==(const DeviceLines& lines, std::span<const std::string> strings) {
  return lines.size() == strings.size() &&
         std::equal(lines.begin(), lines.end(), strings.begin(),
                    [](std::string_view line, const std::string& text) { return line == text; });
}

}  // namespace devicesieve
