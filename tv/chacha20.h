// The ChaCha20 stream cipher as RFC 8439 defines it: the block function and the
// keystream XOR over a buffer. Words are built from bytes explicitly, so every
// platform produces the same bytes. Choosing keys, nonces and counters is left to
// the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace devicesieve {

inline constexpr std::size_t kChaCha20KeySize = 32;
inline constexpr std::size_t kChaCha20NonceSize = 12;
inline constexpr std::size_t kChaCha20BlockSize = 64;

using ChaCha20Key = std::array<std::uint8_t, kChaCha20KeySize>;
using ChaCha20Nonce = std::array<std::uint8_t, kChaCha20NonceSize>;
using ChaCha20KeystreamBlock = std::array<std::uint8_t, kChaCha20BlockSize>;
using ChaCha20State = std::array<std::uint32_t, 16>;

// One quarter round on four state words, in place.
void ChaCha20QuarterRound(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d);

// The 16 input words of block number counter: the constants, the key, the counter
// and the nonce, each key and nonce word read low byte first.
ChaCha20State ChaCha20InitialState(const ChaCha20Key& key, std::uint32_t counter,
                                   const ChaCha20Nonce& nonce);

// The 64 keystream bytes of block number counter.
void ChaCha20Block(const ChaCha20Key& key, std::uint32_t counter, const ChaCha20Nonce& nonce,
                   ChaCha20KeystreamBlock& out);

// XORs the keystream, starting at block initialCounter, over length bytes at data;
// the same call enciphers and deciphers. The block counter is 32 bits and wraps
// after 2^32 blocks, so from counter 0 a buffer must stay under 256 GiB. data may
// be null when length is 0.
void ChaCha20Xor(const ChaCha20Key& key, std::uint32_t initialCounter, const ChaCha20Nonce& nonce,
                 std::uint8_t* data, std::size_t length);

}  // namespace devicesieve
