// SPDX-License-Identifier: Apache-2.0
#include "util/kept_buffers.h"

#include <gtest/gtest.h>

#include <string>

namespace travix {
namespace {

class KeptBuffersTest : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseKeptBuffers(); }
  void TearDown() override { ReleaseKeptBuffers(); }

  // A buffer of `room` bytes holding `used` of them, as a request would give it back.
  static std::string Used(std::size_t room, std::size_t used) {
    std::string s = TakeBuffer(room);
    s.assign(used, 'x');
    return s;
  }
};

TEST_F(KeptBuffersTest, TheNextRequestWritesIntoTheMemoryTheLastOneGaveBack) {
  std::string envelope = Used(1 << 20, 1 << 20);
  const char* memory = envelope.data();
  GiveBackBuffer(std::move(envelope));
  EXPECT_GE(KeptBufferBytes(), std::size_t{1} << 20);
  ReleaseUnusedKeptBuffers();  // the request that gave it back ends: it stays

  std::string next = TakeBuffer(900 * 1024);
  EXPECT_EQ(next.data(), memory);
  EXPECT_TRUE(next.empty());
  EXPECT_EQ(KeptBufferBytes(), 0u);
}

TEST_F(KeptBuffersTest, WhatIsKeptFollowsTheLastRequest) {
  struct Case {
    const char* what;
    std::size_t room, used;
    bool kept;
  };
  const Case cases[] = {
      {"a large text, filled", 512 * 1024, 512 * 1024, true},
      {"half used", 512 * 1024, 256 * 1024, true},
      {"less than half used: an earlier, larger request's room", 2 << 20, 300 * 1024, false},
      {"too small to be worth keeping", kKeptBufferMin / 2, kKeptBufferMin / 2, false},
      {"larger than any kept buffer", kKeptBufferMax + 4096, kKeptBufferMax + 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseKeptBuffers();
    std::string s = Used(c.room, c.used);
    GiveBackBuffer(std::move(s));
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(KeptBufferBytes() > 0, c.kept);
  }
}

TEST_F(KeptBuffersTest, ARequestReleasesWhatItDidNotTakeAndTheCountIsBounded) {
  // A large request gives back three megabyte buffers; the next, small one takes none of them.
  {
    std::string a = Used(1 << 20, 1 << 20), b = Used(1 << 20, 1 << 20), c = Used(1 << 20, 1 << 20);
    for (std::string* s : {&a, &b, &c}) GiveBackBuffer(std::move(*s));
  }
  ReleaseUnusedKeptBuffers();
  EXPECT_GE(KeptBufferBytes(), std::size_t{3} << 20);
  ReleaseUnusedKeptBuffers();
  EXPECT_EQ(KeptBufferBytes(), 0u);

  // More than three given back: the largest three stay.
  {
    std::string a = Used(128 * 1024, 128 * 1024), b = Used(1 << 20, 1 << 20), c = Used(256 * 1024, 256 * 1024),
                d = Used(2 << 20, 2 << 20);
    for (std::string* s : {&a, &b, &c, &d}) GiveBackBuffer(std::move(*s));
  }
  EXPECT_GE(KeptBufferBytes(), (std::size_t{3} << 20) + 256 * 1024);
  EXPECT_LT(KeptBufferBytes(), (std::size_t{3} << 20) + 384 * 1024);

  // A taken buffer that comes back is this request's; one left in the pool is not.
  ReleaseUnusedKeptBuffers();
  std::string big = TakeBuffer(2 << 20);
  big.assign(2 << 20, 'x');
  GiveBackBuffer(std::move(big));
  ReleaseUnusedKeptBuffers();
  EXPECT_GE(KeptBufferBytes(), std::size_t{2} << 20);
  EXPECT_LT(KeptBufferBytes(), std::size_t{3} << 20);
}

}  // namespace
}  // namespace travix
