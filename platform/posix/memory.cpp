// SPDX-License-Identifier: Apache-2.0
// The allocator's memory around large requests. A page of fresh memory costs a fault when it is
// first touched, and a request of a thousand items touches a few megabytes of it page by page;
// made present in one call beforehand, the same pages cost less. What the request took is given
// back afterwards, as before, so the process is no larger between requests.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace travix::platform {
namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages fault as before
#endif

// The most memory made ready for one request.
constexpr std::size_t kMostPrepared = 64u * 1024 * 1024;

struct Heap {
  std::uintptr_t base = 0;          // where the allocator's heap begins; 0 until found
  std::size_t per_unit = 0;         // bytes of heap per unit of size the last large request came to
  std::size_t size = 0;             // the size of the request being served; 0 when none is
  std::uintptr_t prepared_end = 0;  // where the heap ended once made ready for it
  bool tuned = false;
};

Heap& TheHeap() {
  static Heap heap;
  return heap;
}

// The start of the heap, from the process's own map of its memory.
std::uintptr_t FindHeapBase() {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return 0;
  char line[512];
  std::uintptr_t base = 0;
  while (std::fgets(line, sizeof line, maps)) {
    if (std::strstr(line, "[heap]")) {
      base = static_cast<std::uintptr_t>(std::strtoull(line, nullptr, 16));
      break;
    }
  }
  std::fclose(maps);
  return base;
}

std::uintptr_t HeapEnd() { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); }

}  // namespace

void PrepareMemory(std::size_t size) {
#if defined(__GLIBC__)
  Heap& heap = TheHeap();
  if (!heap.tuned) {
    // Large blocks come from the heap as small ones do, and freed memory stays the allocator's
    // until ReleaseFreeMemory gives it back: what is made ready here is what the request uses.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    heap.tuned = true;
  }
  heap.size = size;
  heap.prepared_end = 0;
  if (!heap.base) heap.base = FindHeapBase();
  const std::uintptr_t end = HeapEnd();
  if (!heap.base || end < heap.base) return;
  const std::size_t wanted =
      heap.per_unit && size > kMostPrepared / heap.per_unit ? kMostPrepared : heap.per_unit * size;
  // Blocks taken until the heap reaches that far, then freed: a block may come from a free gap
  // inside the heap rather than from its top. Kept in a volatile place, so that the taking is
  // not optimised away with the freeing.
  void* volatile taken[8] = {};
  for (auto& block : taken) {
    const std::uintptr_t now = HeapEnd();
    if (now - heap.base >= wanted) break;
    block = ::malloc(wanted - (now - heap.base));
    // Not from the heap (an allocator that maps large blocks apart): taking more would not help.
    const auto at = reinterpret_cast<std::uintptr_t>(static_cast<void*>(block));
    if (!block || at < heap.base || at >= HeapEnd()) break;
  }
  for (auto& block : taken) ::free(block);
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (heap.base + page - 1) & ~(page - 1);
  const std::uintptr_t to = HeapEnd() & ~(page - 1);
  heap.prepared_end = HeapEnd();
  // Pages in use stay as they are; free ones are made present with their contents unchanged.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)size;
#endif
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  Heap& heap = TheHeap();
  if (heap.size && heap.base && heap.prepared_end) {
    const std::uintptr_t end = HeapEnd();
    if (end > heap.prepared_end) {
      // The request went past what was made ready: the next one gets as much per unit as it used.
      heap.per_unit = (end - heap.base) / heap.size;
    } else {
      // It stayed within: a little less next time, so that one very large request is not made
      // ready for again and again.
      heap.per_unit -= heap.per_unit / 8;
    }
  }
  heap.size = 0;
  ::malloc_trim(0);
#endif
}

}  // namespace travix::platform
