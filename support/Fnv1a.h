// FNV-1a, 64 bits: the hash the tools print for pixel data.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint64_t kFnv1a64Seed = 0xcbf29ce484222325ull;

inline uint64_t Fnv1a64(const void* data, size_t size, uint64_t h = kFnv1a64Seed) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}
