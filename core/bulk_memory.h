// Memory for the large arrays of a long list: its text buffer, its spans and the
// sort's keys. A block of 4 MiB or more starts on a 2 MiB border and carries the
// hint that the system may back it with large pages where it has them, so that a
// million-line list takes a few hundred page faults rather than tens of
// thousands; on a virtual machine those faults were half the time of dsv sort.
// Smaller blocks, and systems without the hint, get ordinary memory.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace devicesieve {

void* AllocateBulk(std::size_t bytes);
// bytes as given to AllocateBulk.
void FreeBulk(void* block, std::size_t bytes) noexcept;

template <typename T>
struct BulkAllocator {
  using value_type = T;

  BulkAllocator() = default;
  template <typename U>
  BulkAllocator(const BulkAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(AllocateBulk(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept { FreeBulk(block, count * sizeof(T)); }

  template <typename U>
  friend bool operator==(const BulkAllocator&, const BulkAllocator<U>&) {
    return true;
  }
};

// The same memory, whose elements are made without a value, so that a buffer
// about to be filled whole (by reading a file into it) is not first zeroed.
template <typename T>
struct UnsetBulkAllocator : BulkAllocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetBulkAllocator<U>;
  };

  UnsetBulkAllocator() = default;
  template <typename U>
  UnsetBulkAllocator(const UnsetBulkAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

// Bytes whose resizing leaves the new ones unset.
using ByteBuffer = std::vector<unsigned char, UnsetBulkAllocator<unsigned char>>;

}  // namespace devicesieve
