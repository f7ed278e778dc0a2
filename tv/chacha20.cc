/*
 * Turns a key, a nonce and a block counter into keystream and XORs it over a buffer in place.
 * ChaCha20Xor asks ChaCha20Block for one block per 64 bytes or final part; that lays out the input
 * words, mixes a copy with quarter rounds and adds the input back. No state survives a call, so
 * each block can be computed by itself.
 */
#include "tv/chacha20.h"

#include <algorithm>
#include <bit>

namespace devicesieve {
namespace {

// "expand 32-byte k" as four little-endian words.
constexpr std::array<std::uint32_t, 4> kConstants = {0x61707865, 0x3320646e, 0x79622d32,
                                                     0x6b206574};

std::uint32_t LoadLittleEndian(const std::uint8_t* bytes) {
  // Widening comes before the shift because a byte promotes to signed int, which 0x80 << 24 would
  // overflow. Bytes 01 02 03 04 give 0x04030201.
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void StoreLittleEndian(std::uint32_t word, std::uint8_t* bytes) {
  bytes[0] = static_cast<std::uint8_t>(word);
  bytes[1] = static_cast<std::uint8_t>(word >> 8);
  bytes[2] = static_cast<std::uint8_t>(word >> 16);
  bytes[3] = static_cast<std::uint8_t>(word >> 24);
}

}  // namespace

// Each step uses the word just changed, so the order is fixed; sums wrap modulo 2^32.
void ChaCha20QuarterRound(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
  a += b;
  d = std::rotl(d ^ a, 16);
  c += d;
  b = std::rotl(b ^ c, 12);
  a += b;
  d = std::rotl(d ^ a, 8);
  c += d;
  b = std::rotl(b ^ c, 7);
}

ChaCha20State ChaCha20InitialState(const ChaCha20Key& key, std::uint32_t counter,
                                   const ChaCha20Nonce& nonce) {
  ChaCha20State initial{};
  std::copy(kConstants.begin(), kConstants.end(), initial.begin());
  for (std::size_t i = 0; i < 8; ++i) {
    // Key bytes 0-3 fill word 4, and bytes 28-31 fill word 11.
    initial[4 + i] = LoadLittleEndian(key.data() + 4 * i);
  }
  initial[12] = counter;
  for (std::size_t i = 0; i < 3; ++i) {
    initial[13 + i] = LoadLittleEndian(nonce.data() + 4 * i);
  }
  return initial;
}

void ChaCha20Block(const ChaCha20Key& key, std::uint32_t counter, const ChaCha20Nonce& nonce,
                   ChaCha20KeystreamBlock& out) {
  const ChaCha20State initial = ChaCha20InitialState(key, counter, nonce);
  ChaCha20State x = initial;
  // Ten double rounds: a column round, then a diagonal round.
  for (int round = 0; round < 10; ++round) {
    ChaCha20QuarterRound(x[0], x[4], x[8], x[12]);
    ChaCha20QuarterRound(x[1], x[5], x[9], x[13]);
    ChaCha20QuarterRound(x[2], x[6], x[10], x[14]);
    ChaCha20QuarterRound(x[3], x[7], x[11], x[15]);
    ChaCha20QuarterRound(x[0], x[5], x[10], x[15]);
    ChaCha20QuarterRound(x[1], x[6], x[11], x[12]);
    ChaCha20QuarterRound(x[2], x[7], x[8], x[13]);
    ChaCha20QuarterRound(x[3], x[4], x[9], x[14]);
  }
  for (std::size_t i = 0; i < 16; ++i) {
    // Without this addition the rounds could be run backwards from the output to the key.
    StoreLittleEndian(x[i] + initial[i], out.data() + 4 * i);
  }
}

void ChaCha20Xor(const ChaCha20Key& key, std::uint32_t initialCounter, const ChaCha20Nonce& nonce,
                 std::uint8_t* data, std::size_t length) {
  ChaCha20KeystreamBlock keystream{};
  std::uint32_t counter = initialCounter;
  for (std::size_t offset = 0; offset < length; offset += kChaCha20BlockSize) {
    ChaCha20Block(key, counter, nonce, keystream);
    ++counter;
    // For 130 bytes the chunks are 64, 64 and 2. The last block's unused bytes are dropped, so
    // data split over several calls must be cut at multiples of 64, with the counter advanced to
    // match.
    const std::size_t chunk = std::min(kChaCha20BlockSize, length - offset);
    for (std::size_t i = 0; i < chunk; ++i) {
      data[offset + i] ^= keystream[i];
    }
  }
}

}  // namespace devicesieve
