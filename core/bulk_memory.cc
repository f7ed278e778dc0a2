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
    //
    // Kept by measurement. With the system's default (large pages only where
    // asked for, and a fault there may first compact memory), dsv --raw list of
    // 10,000,000 records on the development machine, a busy virtual machine,
    // took 0.14-0.52 s of processor time with the hint and 1.8-2.4 s without it
    // (sort: 2.7-4.0 s against 5.0-6.3 s): each small page's first touch costs
    // far more there than compacting now and then. Faulting the whole block in
    // at once (MADV_POPULATE_WRITE) with or without the hint changed little
    // (0.15-0.30 s with it, 1.3-1.6 s without) and would touch the unused
    // capacity of growing vectors, so blocks are left to fault as they are used.
    // Measured again on a quiet machine, ten alternating runs each at 10,000,000
    // records: dsv sort took 1.5-2.5 s with the hint and 3.7-5.3 s without it
    // (system time 0.1-1.0 s against 1.4-2.4 s), dsv --raw list 0.12-0.17 s
    // against 1.4-1.9 s. The waits that remain with the hint are fresh pages
    // being faulted in, not memory being compacted (no compaction in the
    // profiles): that machine's kernel hands freed memory back to its host
    // about two seconds after it is freed, and a page handed back costs the
    // host a fault at its next first touch (dsv --raw list: 0.07-0.17 s of
    // system time right after another run, 0.59-0.82 s after 6 s idle).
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
