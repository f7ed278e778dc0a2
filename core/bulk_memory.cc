#include "core/bulk_memory.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace devicesieve {
namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr std::size_t kBulkBytes = std::size_t{4} << 20;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

bool IsBulk(std::size_t bytes) {
  return bytes >= kBulkBytes;
}
#else
bool IsBulk(std::size_t) {
  return false;
}
#endif

}  // namespace

void* AllocateBulk(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (IsBulk(bytes)) {
    const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* block = std::aligned_alloc(kLargePage, rounded);
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    // Only a hint: where large pages are off or used up, the block works as it is.
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
  }
#endif
  return ::operator new(bytes);
}

void FreeBulk(void* block, std::size_t bytes) noexcept {
  if (!IsBulk(bytes)) {
    ::operator delete(block);
    return;
  }
  std::free(block);
}

}  // namespace devicesieve
