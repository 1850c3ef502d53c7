// SPDX-License-Identifier: Apache-2.0
#include "util/kept_buffers.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace travix {
namespace {

// A request has at most three large texts alive at once.
constexpr std::size_t kKeptBufferCount = 3;

struct KeptBuffer {
  std::string buffer;
  bool given_back = false;  // since the end of the last request
};

struct Kept {
  std::mutex mutex;
  std::vector<KeptBuffer> buffers;
};

Kept& Buffers() {
  static Kept* kept = new Kept;  // never destroyed: buffers may be given back during exit
  return *kept;
}

}  // namespace

std::string TakeBuffer(std::size_t size) {
  std::string out;
  {
    Kept& k = Buffers();
    const std::lock_guard<std::mutex> lock(k.mutex);
    // The smallest that holds `size`, else the largest (it grows once, in place of a fresh one).
    auto best = k.buffers.end();
    for (auto it = k.buffers.begin(); it != k.buffers.end(); ++it) {
      if (best == k.buffers.end()) {
        best = it;
        continue;
      }
      const std::size_t have = it->buffer.capacity(), best_have = best->buffer.capacity();
      const bool fits = have >= size, best_fits = best_have >= size;
      if (fits ? !best_fits || have < best_have : !best_fits && have > best_have) best = it;
    }
    if (best != k.buffers.end()) {
      out = std::move(best->buffer);
      k.buffers.erase(best);
    }
  }
  out.clear();
  out.reserve(size);
  return out;
}

void GiveBackBuffer(std::string&& buffer) {
  std::string kept = std::move(buffer);
  buffer.clear();
  const std::size_t room = kept.capacity();
  if (room < kKeptBufferMin || room > kKeptBufferMax || kept.size() < room / 2) return;  // released here
  kept.clear();
  Kept& k = Buffers();
  const std::lock_guard<std::mutex> lock(k.mutex);
  if (k.buffers.size() < kKeptBufferCount) {
    k.buffers.push_back({std::move(kept), true});
    return;
  }
  // Full: the larger stays; the smaller is released when `kept` goes.
  const auto smallest = std::min_element(k.buffers.begin(), k.buffers.end(), [](const KeptBuffer& a, const KeptBuffer& b) {
    return a.buffer.capacity() < b.buffer.capacity();
  });
  if (smallest->buffer.capacity() < room) {
    std::swap(smallest->buffer, kept);
    smallest->given_back = true;
  }
}

void ReleaseUnusedKeptBuffers() {
  std::vector<KeptBuffer> released;
  Kept& k = Buffers();
  const std::lock_guard<std::mutex> lock(k.mutex);
  const auto unused = std::stable_partition(k.buffers.begin(), k.buffers.end(), [](const KeptBuffer& b) { return b.given_back; });
  released.assign(std::make_move_iterator(unused), std::make_move_iterator(k.buffers.end()));
  k.buffers.erase(unused, k.buffers.end());
  for (KeptBuffer& b : k.buffers) b.given_back = false;
}

void ReleaseKeptBuffers() {
  std::vector<KeptBuffer> released;
  Kept& k = Buffers();
  const std::lock_guard<std::mutex> lock(k.mutex);
  released.swap(k.buffers);
}

std::size_t KeptBufferBytes() {
  Kept& k = Buffers();
  const std::lock_guard<std::mutex> lock(k.mutex);
  std::size_t bytes = 0;
  for (const KeptBuffer& b : k.buffers) bytes += b.buffer.capacity();
  return bytes;
}

}  // namespace travix
