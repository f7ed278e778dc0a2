#include "tv/chacha20_vector.h"

#include <algorithm>
#include <cstring>

// The vector paths keep one block in each lane: state word i of every block sits in
// vector i, so the rounds are the scalar rounds on whole vectors, and only the final
// keystream is transposed back into block order. They are written in the compilers'
// vector extensions, which GCC, Clang and MinGW all accept; the AVX2 and AVX-512
// entries carry target attributes, so the rest of the library stays plain x86-64.
// Keystream words are stored by copying vector memory, which needs a little-endian
// machine; elsewhere only the scalar path exists.
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define DEVICESIEVE_CHACHA20_VECTORS 1
#endif
#if defined(DEVICESIEVE_CHACHA20_VECTORS) && defined(__x86_64__)
#define DEVICESIEVE_CHACHA20_X86 1
#endif

namespace devicesieve {
namespace {

// Enciphers the bytes from position up to the next block start, none when position
// is one, and moves position, data and length past them: a buffer that starts
// mid-block begins with the rest of that block.
void XorToBlockStart(const ChaCha20Key& key, const ChaCha20Nonce& nonce, std::uint64_t& position,
                     std::uint8_t*& data, std::size_t& length) {
  const std::size_t skip = position % kChaCha20BlockSize;
  if (skip == 0 || length == 0) {
    return;
  }
  ChaCha20KeystreamBlock keystream{};
  ChaCha20Block(key, static_cast<std::uint32_t>(position / kChaCha20BlockSize), nonce, keystream);
  const std::size_t head = std::min(kChaCha20BlockSize - skip, length);
  for (std::size_t i = 0; i < head; ++i) {
    data[i] ^= keystream[skip + i];
  }
  position += head;
  data += head;
  length -= head;
}

// The block counter of a position at a block start; it wraps at 2^32 blocks.
std::uint32_t BlockCounter(std::uint64_t position) {
  return static_cast<std::uint32_t>(position / kChaCha20BlockSize);
}

void ScalarXorAt(const ChaCha20Key& key, const ChaCha20Nonce& nonce, std::uint64_t position,
                 std::uint8_t* data, std::size_t length) {
  XorToBlockStart(key, nonce, position, data, length);
  if (length != 0) {
    ChaCha20Xor(key, BlockCounter(position), nonce, data, length);
  }
}

#if defined(DEVICESIEVE_CHACHA20_VECTORS)

using U32x4 = std::uint32_t __attribute__((vector_size(16)));
using U32x8 = std::uint32_t __attribute__((vector_size(32)));
using U32x16 = std::uint32_t __attribute__((vector_size(64)));
using U16x8 = std::uint16_t __attribute__((vector_size(16)));
using U8x32 = std::uint8_t __attribute__((vector_size(32)));

// Every helper below is always inlined, so that it is compiled with the instruction
// set of the entry it ends up in and no vector crosses a call.
#define DEVICESIEVE_INLINE [[gnu::always_inline]] inline

template <int kBits, typename V>
DEVICESIEVE_INLINE void RotateLeft(V& v) {
  v = (v << kBits) | (v >> (32 - kBits));
}

// Rotations by 16 and 8 move whole bytes; where a shuffle does that in one
// instruction it replaces the two shifts and the OR. AVX-512F rotates natively.
template <typename V>
DEVICESIEVE_INLINE void RotateLeft16(V& v) {
  RotateLeft<16>(v);
}
template <typename V>
DEVICESIEVE_INLINE void RotateLeft8(V& v) {
  RotateLeft<8>(v);
}
DEVICESIEVE_INLINE void RotateLeft16(U32x4& v) {
  const auto halves = (U16x8)v;
  v = (U32x4)__builtin_shufflevector(halves, halves, 1, 0, 3, 2, 5, 4, 7, 6);
}
DEVICESIEVE_INLINE void RotateLeft16(U32x8& v) {
  const auto bytes = (U8x32)v;
  v = (U32x8)__builtin_shufflevector(bytes, bytes, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12,
                                     13, 18, 19, 16, 17, 22, 23, 20, 21, 26, 27, 24, 25, 30, 31, 28,
                                     29);
}
DEVICESIEVE_INLINE void RotateLeft8(U32x8& v) {
  const auto bytes = (U8x32)v;
  v = (U32x8)__builtin_shufflevector(bytes, bytes, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13,
                                     14, 19, 16, 17, 18, 23, 20, 21, 22, 27, 24, 25, 26, 31, 28, 29,
                                     30);
}

// Vectors pass by reference only: by value, a 256- or 512-bit vector would change
// the calling convention between code with and without AVX.
template <typename V>
DEVICESIEVE_INLINE void QuarterRound(V& a, V& b, V& c, V& d) {
  a += b;
  d ^= a;
  RotateLeft16(d);
  c += d;
  b ^= c;
  RotateLeft<12>(b);
  a += b;
  d ^= a;
  RotateLeft8(d);
  c += d;
  b ^= c;
  RotateLeft<7>(b);
}

template <typename V>
DEVICESIEVE_INLINE void XorInto(std::uint8_t* data, const V& keystream) {
  V bytes;
  std::memcpy(&bytes, data, sizeof bytes);
  bytes ^= keystream;
  std::memcpy(data, &bytes, sizeof bytes);
}

// Within each 128-bit lane, turns four vectors holding one word of four blocks into
// four vectors holding four words of one block: a 4 x 4 transpose of 32-bit words.
DEVICESIEVE_INLINE void TransposeLanes(U32x4& a, U32x4& b, U32x4& c, U32x4& d) {
  const U32x4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const U32x4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const U32x4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const U32x4 cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
  b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
  c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
  d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}
DEVICESIEVE_INLINE void TransposeLanes(U32x8& a, U32x8& b, U32x8& c, U32x8& d) {
  const U32x8 ab0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
  const U32x8 ab1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
  const U32x8 cd0 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
  const U32x8 cd1 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
  a = __builtin_shufflevector(ab0, cd0, 0, 1, 8, 9, 4, 5, 12, 13);
  b = __builtin_shufflevector(ab0, cd0, 2, 3, 10, 11, 6, 7, 14, 15);
  c = __builtin_shufflevector(ab1, cd1, 0, 1, 8, 9, 4, 5, 12, 13);
  d = __builtin_shufflevector(ab1, cd1, 2, 3, 10, 11, 6, 7, 14, 15);
}
DEVICESIEVE_INLINE void TransposeLanes(U32x16& a, U32x16& b, U32x16& c, U32x16& d) {
  const U32x16 ab0 =
      __builtin_shufflevector(a, b, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
  const U32x16 ab1 =
      __builtin_shufflevector(a, b, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
  const U32x16 cd0 =
      __builtin_shufflevector(c, d, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
  const U32x16 cd1 =
      __builtin_shufflevector(c, d, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
  a = __builtin_shufflevector(ab0, cd0, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
  b = __builtin_shufflevector(ab0, cd0, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
  c = __builtin_shufflevector(ab1, cd1, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
  d = __builtin_shufflevector(ab1, cd1, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
}

// XORs the keystream x (word i of block b in lane b of x[i]) over the blocks at data.
// After TransposeLanes, x[4 * g + j] holds words 4g to 4g + 3 of block j + 4k in its
// 128-bit lane k.
DEVICESIEVE_INLINE void XorKeystream(U32x4 (&x)[16], std::uint8_t* data) {
  for (int g = 0; g < 4; ++g) {
    TransposeLanes(x[4 * g], x[4 * g + 1], x[4 * g + 2], x[4 * g + 3]);
    for (int j = 0; j < 4; ++j) {
      XorInto(data + 64 * j + 16 * g, x[4 * g + j]);
    }
  }
}
DEVICESIEVE_INLINE void XorKeystream(U32x8 (&x)[16], std::uint8_t* data) {
  for (int g = 0; g < 4; ++g) {
    TransposeLanes(x[4 * g], x[4 * g + 1], x[4 * g + 2], x[4 * g + 3]);
  }
  // Words 0-7 of a block come from groups 0 and 1, words 8-15 from groups 2 and 3.
  for (int half = 0; half < 2; ++half) {
    for (int j = 0; j < 4; ++j) {
      const U32x8 low = x[8 * half + j];
      const U32x8 high = x[8 * half + 4 + j];
      XorInto(data + 64 * j + 32 * half,
              __builtin_shufflevector(low, high, 0, 1, 2, 3, 8, 9, 10, 11));
      XorInto(data + 64 * (j + 4) + 32 * half,
              __builtin_shufflevector(low, high, 4, 5, 6, 7, 12, 13, 14, 15));
    }
  }
}
DEVICESIEVE_INLINE void XorKeystream(U32x16 (&x)[16], std::uint8_t* data) {
  for (int g = 0; g < 4; ++g) {
    TransposeLanes(x[4 * g], x[4 * g + 1], x[4 * g + 2], x[4 * g + 3]);
  }
  // For block j + 4k, 128-bit lane k of groups 0 to 3 in turn: a 4 x 4 transpose
  // of 128-bit lanes.
  for (int j = 0; j < 4; ++j) {
    const U32x16 a = x[j];
    const U32x16 b = x[4 + j];
    const U32x16 c = x[8 + j];
    const U32x16 d = x[12 + j];
    const U32x16 ab0 =
        __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const U32x16 ab1 =
        __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    const U32x16 cd0 =
        __builtin_shufflevector(c, d, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const U32x16 cd1 =
        __builtin_shufflevector(c, d, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    XorInto(data + 64 * j, __builtin_shufflevector(ab0, cd0, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18,
                                                   19, 24, 25, 26, 27));
    XorInto(data + 64 * (j + 4), __builtin_shufflevector(ab0, cd0, 4, 5, 6, 7, 12, 13, 14, 15, 20,
                                                         21, 22, 23, 28, 29, 30, 31));
    XorInto(data + 64 * (j + 8), __builtin_shufflevector(ab1, cd1, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17,
                                                         18, 19, 24, 25, 26, 27));
    XorInto(data + 64 * (j + 12), __builtin_shufflevector(ab1, cd1, 4, 5, 6, 7, 12, 13, 14, 15, 20,
                                                          21, 22, 23, 28, 29, 30, 31));
  }
}

// Enciphers whole blocks from block counter on, as many at a time as V has lanes,
// groups times.
template <typename V>
DEVICESIEVE_INLINE void XorBlockGroups(const ChaCha20State& input, std::uint32_t counter,
                                       std::uint8_t* data, std::size_t groups) {
  constexpr std::uint32_t kLanes = sizeof(V) / sizeof(std::uint32_t);
  V lane{};
  for (std::uint32_t i = 0; i < kLanes; ++i) {
    lane[i] = i;
  }
  for (std::size_t group = 0; group < groups; ++group) {
    V initial[16] = {};
    for (int i = 0; i < 16; ++i) {
      initial[i] = V{} + input[i];
    }
    // The counter wraps in each lane on its own, as the scalar code's does.
    initial[12] = lane + counter;
    V x[16];
    for (int i = 0; i < 16; ++i) {
      x[i] = initial[i];
    }
    for (int round = 0; round < 10; ++round) {
      QuarterRound(x[0], x[4], x[8], x[12]);
      QuarterRound(x[1], x[5], x[9], x[13]);
      QuarterRound(x[2], x[6], x[10], x[14]);
      QuarterRound(x[3], x[7], x[11], x[15]);
      QuarterRound(x[0], x[5], x[10], x[15]);
      QuarterRound(x[1], x[6], x[11], x[12]);
      QuarterRound(x[2], x[7], x[8], x[13]);
      QuarterRound(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) {
      x[i] += initial[i];
    }
    XorKeystream(x, data);
    data += kChaCha20BlockSize * kLanes;
    counter += kLanes;
  }
}

// A partial first block, then whole groups, then the last blocks through a group
// computed in a local copy, so that nothing past the buffer is read or written.
template <typename V>
DEVICESIEVE_INLINE void VectorXorAt(const ChaCha20Key& key, const ChaCha20Nonce& nonce,
                                    std::uint64_t position, std::uint8_t* data,
                                    std::size_t length) {
  constexpr std::size_t kGroupSize = kChaCha20BlockSize * (sizeof(V) / sizeof(std::uint32_t));
  XorToBlockStart(key, nonce, position, data, length);
  if (length == 0) {
    return;
  }
  std::uint32_t counter = BlockCounter(position);
  const ChaCha20State input = ChaCha20InitialState(key, 0, nonce);
  const std::size_t groups = length / kGroupSize;
  XorBlockGroups<V>(input, counter, data, groups);
  data += groups * kGroupSize;
  length -= groups * kGroupSize;
  counter += static_cast<std::uint32_t>(groups * (kGroupSize / kChaCha20BlockSize));
  if (length == 0) {
    return;
  }
  std::uint8_t last[kGroupSize] = {};
  std::memcpy(last, data, length);
  XorBlockGroups<V>(input, counter, last, 1);
  std::memcpy(data, last, length);
}

void Lanes4XorAt(const ChaCha20Key& key, const ChaCha20Nonce& nonce, std::uint64_t position,
                 std::uint8_t* data, std::size_t length) {
  VectorXorAt<U32x4>(key, nonce, position, data, length);
}

#endif  // DEVICESIEVE_CHACHA20_VECTORS

#if defined(DEVICESIEVE_CHACHA20_X86)

__attribute__((target("avx2"))) void Avx2XorAt(const ChaCha20Key& key, const ChaCha20Nonce& nonce,
                                               std::uint64_t position, std::uint8_t* data,
                                               std::size_t length) {
  VectorXorAt<U32x8>(key, nonce, position, data, length);
}

__attribute__((target("avx512f"))) void Avx512XorAt(const ChaCha20Key& key,
                                                    const ChaCha20Nonce& nonce,
                                                    std::uint64_t position, std::uint8_t* data,
                                                    std::size_t length) {
  VectorXorAt<U32x16>(key, nonce, position, data, length);
}

#endif  // DEVICESIEVE_CHACHA20_X86

ChaCha20Path FindFastestPath() {
  for (const ChaCha20Path path : {ChaCha20Path::Avx512, ChaCha20Path::Avx2, ChaCha20Path::Lanes4}) {
    if (ChaCha20PathSupported(path)) {
      return path;
    }
  }
  return ChaCha20Path::Scalar;
}

}  // namespace

const char* ChaCha20PathName(ChaCha20Path path) {
  switch (path) {
    case ChaCha20Path::Scalar:
      return "scalar";
    case ChaCha20Path::Lanes4:
      return "4-lane";
    case ChaCha20Path::Avx2:
      return "AVX2";
    case ChaCha20Path::Avx512:
      return "AVX-512";
  }
  return "unknown";
}

bool ChaCha20PathSupported(ChaCha20Path path) {
  switch (path) {
    case ChaCha20Path::Scalar:
      return true;
    case ChaCha20Path::Lanes4:
#if defined(DEVICESIEVE_CHACHA20_VECTORS)
      return true;
#else
      return false;
#endif
    // The compilers' checks include the operating system's consent (XCR0) to use
    // the wider registers.
    case ChaCha20Path::Avx2:
#if defined(DEVICESIEVE_CHACHA20_X86)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case ChaCha20Path::Avx512:
#if defined(DEVICESIEVE_CHACHA20_X86)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f");
#else
      return false;
#endif
  }
  return false;
}

ChaCha20Path ChaCha20FastestPath() {
  static const ChaCha20Path fastest = FindFastestPath();
  return fastest;
}

void ChaCha20XorAt(ChaCha20Path path, const ChaCha20Key& key, const ChaCha20Nonce& nonce,
                   std::uint64_t position, std::uint8_t* data, std::size_t length) {
  if (!ChaCha20PathSupported(path)) {
    path = ChaCha20Path::Scalar;
  }
  switch (path) {
    case ChaCha20Path::Scalar:
      break;
    case ChaCha20Path::Lanes4:
#if defined(DEVICESIEVE_CHACHA20_VECTORS)
      Lanes4XorAt(key, nonce, position, data, length);
      return;
#endif
      break;
    case ChaCha20Path::Avx2:
#if defined(DEVICESIEVE_CHACHA20_X86)
      Avx2XorAt(key, nonce, position, data, length);
      return;
#endif
      break;
    case ChaCha20Path::Avx512:
#if defined(DEVICESIEVE_CHACHA20_X86)
      Avx512XorAt(key, nonce, position, data, length);
      return;
#endif
      break;
  }
  ScalarXorAt(key, nonce, position, data, length);
}

void ChaCha20XorAt(const ChaCha20Key& key, const ChaCha20Nonce& nonce, std::uint64_t position,
                   std::uint8_t* data, std::size_t length) {
  ChaCha20XorAt(ChaCha20FastestPath(), key, nonce, position, data, length);
}

}  // namespace devicesieve
