// Fuzzes the cipher's paths: every path this processor runs must give the scalar
// code's bytes for any key, nonce, keystream position and length, and a buffer cut
// in two must give the same bytes piece by piece as whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tv/chacha20.h"
#include "tv/chacha20_vector.h"

namespace devicesieve {
namespace {

// The input: 32 key bytes, 12 nonce bytes, 8 bytes of keystream position and 2 of
// the cut, each low byte first, then the data. A short input leaves the rest zero.
struct Header {
  ChaCha20Key key{};
  ChaCha20Nonce nonce{};
  std::uint64_t position = 0;
  std::size_t cut = 0;
};
constexpr std::size_t kHeaderSize = kChaCha20KeySize + kChaCha20NonceSize + 8 + 2;

std::uint64_t LittleEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i > 0; --i) {
    value = (value << 8) | bytes[i - 1];
  }
  return value;
}

Header ReadHeader(const std::uint8_t* data, std::size_t size) {
  std::uint8_t bytes[kHeaderSize] = {};
  std::copy_n(data, std::min(size, kHeaderSize), bytes);
  Header header;
  std::copy_n(bytes, kChaCha20KeySize, header.key.begin());
  std::copy_n(bytes + kChaCha20KeySize, kChaCha20NonceSize, header.nonce.begin());
  header.position = LittleEndian(bytes + kChaCha20KeySize + kChaCha20NonceSize, 8);
  header.cut = LittleEndian(bytes + kChaCha20KeySize + kChaCha20NonceSize + 8, 2);
  return header;
}

void Require(bool condition, const char* what, ChaCha20Path path) {
  if (condition) {
    return;
  }
  std::fprintf(stderr, "fuzz_chacha20: %s path: %s\n", ChaCha20PathName(path), what);
  std::abort();
}

// The scalar code from the start of the position's block, the front cut off.
std::vector<std::uint8_t> Reference(const Header& header, const std::vector<std::uint8_t>& plain) {
  const std::size_t skip = header.position % kChaCha20BlockSize;
  std::vector<std::uint8_t> padded(skip);
  padded.insert(padded.end(), plain.begin(), plain.end());
  ChaCha20Xor(header.key, static_cast<std::uint32_t>(header.position / kChaCha20BlockSize),
              header.nonce, padded.data(), padded.size());
  return {padded.begin() + static_cast<std::ptrdiff_t>(skip), padded.end()};
}

void FuzzOne(const Header& header, const std::vector<std::uint8_t>& plain) {
  const std::vector<std::uint8_t> expected = Reference(header, plain);
  const std::size_t cut = std::min(header.cut, plain.size());
  for (const ChaCha20Path path : kAllChaCha20Paths) {
    if (!ChaCha20PathSupported(path)) {
      continue;
    }
    std::vector<std::uint8_t> whole = plain;
    ChaCha20XorAt(path, header.key, header.nonce, header.position, whole.data(), whole.size());
    Require(whole == expected, "differs from the scalar code", path);

    std::vector<std::uint8_t> pieces = plain;
    ChaCha20XorAt(path, header.key, header.nonce, header.position, pieces.data(), cut);
    ChaCha20XorAt(path, header.key, header.nonce, header.position + cut, pieces.data() + cut,
                  pieces.size() - cut);
    Require(pieces == expected, "two pieces differ from the whole buffer", path);
  }
}

}  // namespace
}  // namespace devicesieve

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using devicesieve::kHeaderSize;
  const devicesieve::Header header = devicesieve::ReadHeader(data, size);
  const std::vector<std::uint8_t> plain(data + std::min(size, kHeaderSize), data + size);
  devicesieve::FuzzOne(header, plain);
  return 0;
}
