// One piece of a current-layout image as a save writes it: the signature, then
// one slot of kCurrentSlotSize bytes a record, enciphered. What a record's slot
// holds is the caller's: its text, or the text made from a packed record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "file/device_list_file.h"
#include "file/file_io.h"

namespace devicesieve {

// The image of count records from offset on, into piece. writeSlot(slot, out)
// writes all kCurrentSlotSize bytes of record slot's slot to out: straight into
// the piece where the slot lies wholly in it, else into a scratch slot of which
// the piece's part is copied.
template <typename WriteSlot>
void FillImagePiece(std::uint64_t count, const FileKey& key, std::uint64_t offset,
                    std::span<unsigned char> piece, WriteSlot&& writeSlot) {
  const std::uint64_t end = offset + piece.size();
  constexpr std::uint64_t kSignatureSize = kCurrentSignature.size();
  if (offset < kSignatureSize) {
    const auto bytes = static_cast<std::size_t>(std::min(end, kSignatureSize) - offset);
    std::memcpy(piece.data(), kCurrentSignature.data() + offset, bytes);
  }
  const std::uint64_t firstSlot =
      offset < kSignatureSize ? 0 : (offset - kSignatureSize) / kCurrentSlotSize;
  for (std::uint64_t slot = firstSlot; slot < count; ++slot) {
    const std::uint64_t slotStart = kSignatureSize + slot * kCurrentSlotSize;
    if (slotStart >= end) {
      break;
    }
    if (slotStart >= offset && slotStart + kCurrentSlotSize <= end) {
      writeSlot(slot, reinterpret_cast<char*>(piece.data() + (slotStart - offset)));
      continue;
    }
    char whole[kCurrentSlotSize];
    writeSlot(slot, whole);
    const std::uint64_t from = std::max(slotStart, offset);
    const std::uint64_t to = std::min(slotStart + kCurrentSlotSize, end);
    std::memcpy(piece.data() + (from - offset), whole + (from - slotStart),
                static_cast<std::size_t>(to - from));
  }
  ApplyCipherAt(piece, key, offset);
}

}  // namespace devicesieve
