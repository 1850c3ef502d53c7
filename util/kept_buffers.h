// SPDX-License-Identifier: Apache-2.0
// Memory for the large texts of a request (the envelope, the service's answer, the envelope's trace
// entry), kept from one request to the next. Fresh memory costs a page fault every few kilobytes
// at its first touch, and a request of a thousand items writes several megabytes: taking them from
// here, a request writes into memory the last one already touched. What is kept follows the last
// request: a buffer comes back only when it was at least half used, and the end of a request
// releases those it did not take; none is larger than kKeptBufferMax, so an unusual answer does
// not stay in memory. Everything else a request allocates is given back to the system after it.
#pragma once

#include <cstddef>
#include <string>

namespace travix {

// Buffers below this are left to the allocator; one above kKeptBufferMax is released when given back.
inline constexpr std::size_t kKeptBufferMin = 64 * 1024;
inline constexpr std::size_t kKeptBufferMax = 4 * 1024 * 1024;

// An empty string with room for at least `size` characters: a kept buffer when there is one.
std::string TakeBuffer(std::size_t size = 0);

// Keeps the string's memory for a later TakeBuffer (its text is dropped), or releases it: when its
// text fills less than half of it, or it is out of the kept sizes.
void GiveBackBuffer(std::string&& buffer);

// The end of a request: releases the kept buffers that no TakeBuffer asked for since the last call.
void ReleaseUnusedKeptBuffers();

// Releases every kept buffer.
void ReleaseKeptBuffers();

// What the kept buffers hold, in bytes of capacity.
std::size_t KeptBufferBytes();

}  // namespace travix
