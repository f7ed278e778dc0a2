#include "tv/tv.h"

#include <cstddef>

#include "tv/chacha20.h"
#include "tv/chacha20_vector.h"

namespace devicesieve {
namespace {

constexpr std::size_t kFileKeySize = 8;

// Fixed because the file format stores no nonce; the 12 bytes spell "deviceSieve1".
constexpr ChaCha20Nonce kFileNonce = {'d', 'e', 'v', 'i', 'c', 'e', 'S', 'i', 'e', 'v', 'e', '1'};

// The 8-byte file key fills the 32-byte ChaCha20 key by repeating it four times.
// Changing this, the nonce or the starting counter makes every existing file
// unreadable.
ChaCha20Key WidenFileKey(const unsigned char* key) {
  ChaCha20Key widened{};
  for (std::size_t i = 0; i < widened.size(); ++i) {
    widened[i] = key[i % kFileKeySize];
  }
  return widened;
}

// Runs on the fastest path the processor offers; every path gives the same bytes.
void ApplyFileKeystream(unsigned char* buffer, uint32_t length, const unsigned char* key,
                        uint32_t offset) {
  // An empty call touches neither the buffer, which may then be null, nor the key.
  if (length == 0) {
    return;
  }
  ChaCha20XorAt(WidenFileKey(key), kFileNonce, offset, buffer, length);
}

}  // namespace
}  // namespace devicesieve

extern "C" int tvEncrypt(unsigned char* buffer, uint32_t length, const unsigned char* key) {
  devicesieve::ApplyFileKeystream(buffer, length, key, 0);
  return 0;
}

extern "C" int tvDecrypt(unsigned char* buffer, uint32_t length, const unsigned char* key) {
  devicesieve::ApplyFileKeystream(buffer, length, key, 0);
  return 0;
}

extern "C" int tvCryptAt(unsigned char* buffer, uint32_t length, const unsigned char* key,
                         uint32_t offset) {
  devicesieve::ApplyFileKeystream(buffer, length, key, offset);
  return 0;
}
