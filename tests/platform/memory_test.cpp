// SPDX-License-Identifier: Apache-2.0
// The allocator's memory around large requests: made present before, given back after.
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace travix::platform {
namespace {

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double RssAnonKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8));
  }
  return -1;
}

// What a large request does with memory: many small texts, touched, then all freed. Returns the
// minor faults taken while doing it.
long ServeRequest(std::size_t texts) {
  const long before = MinorFaults();
  std::vector<std::string> held;
  held.reserve(texts);
  for (std::size_t i = 0; i < texts; ++i) held.emplace_back(200, static_cast<char>('a' + i % 26));
  const long faults = MinorFaults() - before;
  return faults;
}

#if defined(__SANITIZE_ADDRESS__)
#define TRAVIX_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRAVIX_OWN_ALLOCATOR 1
#endif
#endif

TEST(RequestMemory, MadeReadyAsTheLastRequestUsedItAndGivenBackAfter) {
#ifdef TRAVIX_OWN_ALLOCATOR
  GTEST_SKIP() << "the address sanitizer's allocator keeps no heap of its own to make ready";
#endif
  constexpr std::size_t kLines = 1000, kTexts = 20000;  // about 5 MB of texts
  const double start_kb = RssAnonKb();

  // The first large request: nothing is known of its needs, and it faults its pages in.
  PrepareMemory(kLines);
  const long first = ServeRequest(kTexts);
  ReleaseFreeMemory();
  EXPECT_LT(RssAnonKb() - start_kb, 1024) << "what the request took is given back";
  // Where the kernel backs the heap with huge pages, the first request takes few faults to begin
  // with; what is checked there is that the memory is present before the second one.
  const bool page_by_page = first > 500;

  // The next one of the same size finds its memory present.
  PrepareMemory(kLines);
  EXPECT_GT(RssAnonKb() - start_kb, 4 * 1024) << "made present before the request";
  const long second = ServeRequest(kTexts);
  ReleaseFreeMemory();
  if (page_by_page) {
    EXPECT_LT(second, first / 10) << "a tenth of the first request's faults or fewer";
  }
  EXPECT_LT(RssAnonKb() - start_kb, 1024) << "and given back after it";

  // A request of a tenth of the size is made ready for about a tenth of it.
  PrepareMemory(kLines / 10);
  EXPECT_LT(RssAnonKb() - start_kb, 2 * 1024);
  ReleaseFreeMemory();
}

}  // namespace
}  // namespace travix::platform
