// SPDX-License-Identifier: Apache-2.0
// What a page of fresh memory costs on this machine: one megabyte mapped and written (every page
// faulted in), then written again (no faults), five times.
//   cc -O2 bench/fresh_memory.c -o /tmp/fresh_memory && /tmp/fresh_memory
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(void) {
  const size_t size = 1 << 20;
  for (int round = 0; round < 5; ++round) {
    const double start = NowMs();
    char* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return 1;
    memset(p, 1, size);
    const double faulted = NowMs();
    memset(p, 2, size);
    const double again = NowMs();
    munmap(p, size);
    printf("1 MB fresh %.3f ms, written again %.3f ms\n", faulted - start, again - faulted);
  }
  return 0;
}
