// The ChaCha20 keystream XOR at machine speed: several blocks at once in vector
// registers (4 lanes on every x86-64, 8 with AVX2, 16 with AVX-512), the widest
// path the processor supports chosen once, on first use. Every path gives the bytes
// of the scalar ChaCha20Xor, which stays the reference; the tests force each path.
// The keystream can start at any byte, so a long buffer can be enciphered in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tv/chacha20.h"

namespace devicesieve {

enum class ChaCha20Path {
  Scalar,  // the reference code, one block at a time
  Lanes4,  // 4 blocks in 128-bit vectors: SSE2, which every x86-64 has
  Avx2,    // 8 blocks in 256-bit vectors
  Avx512,  // 16 blocks in 512-bit vectors (AVX-512F)
};

inline constexpr ChaCha20Path kAllChaCha20Paths[] = {ChaCha20Path::Scalar, ChaCha20Path::Lanes4,
                                                     ChaCha20Path::Avx2, ChaCha20Path::Avx512};

// A short name for messages and benchmark rows: "scalar", "4-lane", "AVX2", "AVX-512".
const char* ChaCha20PathName(ChaCha20Path path);

// Whether this build and this processor (and its operating system, which must save
// the wider registers) can run path. Scalar always can.
bool ChaCha20PathSupported(ChaCha20Path path);

// The widest supported path; decided on the first call and kept.
ChaCha20Path ChaCha20FastestPath();

// XORs the keystream from its byte position onwards over length bytes at data:
// byte i of data meets keystream byte position + i, where keystream byte p is byte
// p % 64 of block p / 64 (the block counter wraps at 2^32 as in ChaCha20Xor). So a
// call at position 64 * c equals ChaCha20Xor from counter c, and a buffer cut
// anywhere gives the same bytes piece by piece as whole. data may be null when length
// is 0. An unsupported path falls back to the scalar one.
void ChaCha20XorAt(ChaCha20Path path, const ChaCha20Key& key, const ChaCha20Nonce& nonce,
                   std::uint64_t position, std::uint8_t* data, std::size_t length);

// The same on the fastest path.
void ChaCha20XorAt(const ChaCha20Key& key, const ChaCha20Nonce& nonce, std::uint64_t position,
                   std::uint8_t* data, std::size_t length);

}  // namespace devicesieve
