// What a save writes: its length, and its bytes piece by piece, so that a long
// file goes to disk without a second whole image of it in memory. Where the
// bytes go, and what happens when a write fails, is left to the savers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace devicesieve {

class SaveContents {
 public:
  // The size of the pieces handed out; every piece starts at a multiple of it.
  static constexpr std::size_t kPieceSize = 64 * 1024;

  // Fills piece with the bytes that start at offset; the piece ends within the
  // contents.
  using Producer = std::function<void(std::uint64_t offset, std::span<unsigned char> piece)>;

  // Bytes already whole in memory, handed out where they are.
  explicit SaveContents(std::span<const unsigned char> bytes)
      : bytes_(bytes), size_(bytes.size()) {}
  // Bytes made on demand, a piece at a time, into one buffer of kPieceSize.
  SaveContents(std::uint64_t size, Producer produce) : size_(size), produce_(std::move(produce)) {}

  std::uint64_t Size() const { return size_; }

  // Hands the contents to write in order, a piece at a time (the last one may be
  // shorter; none for empty contents); false as soon as write gives false.
  template <typename Write>
  bool ForEachPiece(Write&& write) const {
    std::vector<unsigned char> buffer(produce_ ? kPieceSize : 0);
    for (std::uint64_t offset = 0; offset < size_; offset += kPieceSize) {
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size_ - offset));
      std::span<const unsigned char> piece;
      if (produce_) {
        produce_(offset, std::span<unsigned char>(buffer.data(), length));
        piece = std::span<const unsigned char>(buffer.data(), length);
      } else {
        piece = bytes_.subspan(static_cast<std::size_t>(offset), length);
      }
      if (!write(piece)) {
        return false;
      }
    }
    return true;
  }

 private:
  std::span<const unsigned char> bytes_;
  std::uint64_t size_ = 0;
  Producer produce_;
};

}  // namespace devicesieve
