/*
 * Checks tvEncrypt, tvDecrypt and tvCryptAt, which work on a buffer in place under an 8-byte key
 * and are expected to return 0. Inputs come from Pattern, so a failure can be repeated. One group
 * of tests covers round trips, sensitivity to the key, and equality with a directly built ChaCha20
 * call and with pinned bytes. The other takes the output of EncryptWhole as its reference and
 * demands the same bytes from CryptInPieces, which hands tvCryptAt each piece together with its
 * offset in the image.
 */
#include "tv/tv.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tv/chacha20.h"

namespace devicesieve {
namespace {

using Key = std::array<unsigned char, 8>;

// The eight bytes all differ, so using them in another order would give a different key and show
// up in the pinned bytes.
constexpr Key kKey = {0x3a, 0x91, 0x5c, 0x07, 0xe4, 0x28, 0xbf, 0x66};

std::vector<unsigned char> Pattern(std::size_t length) {
  std::vector<unsigned char> bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    // The cast keeps the low byte: index 0 gives 3, index 36 gives 255, and index 37 wraps from
    // 262 to 6. Because 7 is odd, the values repeat only after 256 bytes, so neighbouring 64-byte
    // blocks differ.
    bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  }
  return bytes;
}

// The buffer sits between guard bytes so that a write past either end shows.
class GuardedBuffer {
 public:
  static constexpr std::size_t kGuard = 16;
  static constexpr unsigned char kGuardByte = 0xa5;

  // The whole storage starts as guard bytes and the contents are then copied over the middle. For
  // 65 bytes the storage is 97 long and the data takes indexes 16 to 80; empty contents leave just
  // the 32 guard bytes.
  explicit GuardedBuffer(const std::vector<unsigned char>& contents)
      : storage_(contents.size() + 2 * kGuard, kGuardByte), length_(contents.size()) {
    std::copy(contents.begin(), contents.end(), Data());
  }

  // Points past the front guard, so it is non-null even for length 0. The null pointer case has
  // its own test.
  unsigned char* Data() { return storage_.data() + kGuard; }
  uint32_t Length() const { return static_cast<uint32_t>(length_); }
  std::vector<unsigned char> Contents() const {
    return {storage_.begin() + kGuard, storage_.begin() + kGuard + length_};
  }
  bool GuardsIntact() const {
    const auto isGuard = [](unsigned char b) { return b == kGuardByte; };
    return std::all_of(storage_.begin(), storage_.begin() + kGuard, isGuard) &&
           std::all_of(storage_.end() - kGuard, storage_.end(), isGuard);
  }

 private:
  std::vector<unsigned char> storage_;
  std::size_t length_;
};

class TvRoundTripTest : public testing::TestWithParam<std::size_t> {};

TEST_P(TvRoundTripTest, EncryptInPlaceThenDecryptRestores) {
  const std::vector<unsigned char> plain = Pattern(GetParam());
  GuardedBuffer buffer(plain);

  EXPECT_EQ(tvEncrypt(buffer.Data(), buffer.Length(), kKey.data()), 0);
  EXPECT_TRUE(buffer.GuardsIntact());
  // Length 0 has nothing to change, and a very short buffer could match by chance, since a zero
  // keystream byte leaves its plain byte as it was. From 8 bytes on, an unchanged buffer means
  // that nothing was encrypted.
  if (plain.size() >= 8) {
    EXPECT_NE(buffer.Contents(), plain);
  }

  EXPECT_EQ(tvDecrypt(buffer.Data(), buffer.Length(), kKey.data()), 0);
  EXPECT_TRUE(buffer.GuardsIntact());
  EXPECT_EQ(buffer.Contents(), plain);
}

// Lengths around the 64-byte block edges, and odd ones that end mid-block.
INSTANTIATE_TEST_SUITE_P(Lengths, TvRoundTripTest,
                         testing::Values(0, 1, 7, 8, 63, 64, 65, 127, 129, 1000, 4099));

TEST(TvTest, NullBufferOfLengthZeroIsAccepted) {
  EXPECT_EQ(tvEncrypt(nullptr, 0, kKey.data()), 0);
  EXPECT_EQ(tvDecrypt(nullptr, 0, kKey.data()), 0);
}

// Walks through all eight key positions, so a key byte that the cipher ignored would be caught at
// its own position, which the trace reports.
TEST(TvTest, ChangingAnyKeyByteChangesTheCiphertextAndFailsToDecrypt) {
  const std::vector<unsigned char> plain = Pattern(100);
  std::vector<unsigned char> cipher = plain;
  tvEncrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), kKey.data());

  for (std::size_t position = 0; position < kKey.size(); ++position) {
    SCOPED_TRACE(position);
    Key otherKey = kKey;
    // One flipped bit is the smallest possible change to the key; at position 0 it turns 0x3a into
    // 0x3b.
    otherKey[position] ^= 0x01;

    std::vector<unsigned char> otherCipher = plain;
    tvEncrypt(otherCipher.data(), static_cast<uint32_t>(otherCipher.size()), otherKey.data());
    EXPECT_NE(otherCipher, cipher);

    std::vector<unsigned char> wronglyDecrypted = cipher;
    tvDecrypt(wronglyDecrypted.data(), static_cast<uint32_t>(wronglyDecrypted.size()),
              otherKey.data());
    EXPECT_NE(wronglyDecrypted, plain);
  }
}

TEST(TvTest, IsChaCha20UnderTheRepeatedKeyFixedNonceAndCounterZero) {
  const std::vector<unsigned char> plain = Pattern(300);

  // A ChaCha20 key has 32 bytes, so the 8-byte key is laid down four times: widened[10] is
  // kKey[2], which is 0x5c.
  ChaCha20Key widened{};
  for (std::size_t i = 0; i < widened.size(); ++i) {
    widened[i] = kKey[i % kKey.size()];
  }
  // The text has exactly 12 characters, the size of the nonce. The string_view leaves out the
  // terminating zero, so the copy fills the nonce and does not run past it.
  constexpr std::string_view kNonceText = "deviceSieve1";
  ChaCha20Nonce nonce{};
  std::copy(kNonceText.begin(), kNonceText.end(), nonce.begin());
  std::vector<unsigned char> expected = plain;
  ChaCha20Xor(widened, 0, nonce, expected.data(), expected.size());

  std::vector<unsigned char> encrypted = plain;
  tvEncrypt(encrypted.data(), static_cast<uint32_t>(encrypted.size()), kKey.data());
  EXPECT_EQ(encrypted, expected);

  // Decryption is run on the plain bytes, not on the cipher bytes. XOR with a keystream is its own
  // inverse, so both functions must give the same output for the same input.
  std::vector<unsigned char> decrypted = plain;
  tvDecrypt(decrypted.data(), static_cast<uint32_t>(decrypted.size()), kKey.data());
  EXPECT_EQ(decrypted, expected);
}

// These bytes pin the file format: if this test fails, files written before the
// change can no longer be read. The 72 bytes reach into the second block.
TEST(TvTest, EncryptsAFixedBufferToThePinnedBytes) {
  constexpr std::array<unsigned char, 72> kExpected = {
      0xe6, 0x70, 0x94, 0xd2, 0xab, 0x0b, 0x74, 0xe0, 0xa1, 0x27, 0x08, 0x9b, 0x19, 0x93, 0x57,
      0x37, 0x6a, 0x02, 0xf3, 0xc2, 0x88, 0x79, 0x61, 0x08, 0x56, 0x58, 0xd9, 0x06, 0x28, 0xd6,
      0x36, 0xa5, 0x65, 0xa2, 0xf8, 0x85, 0x39, 0xe0, 0xf8, 0x1c, 0x69, 0x50, 0x61, 0xb6, 0x63,
      0x3f, 0xec, 0xfc, 0x3a, 0x85, 0x8f, 0x3b, 0x5f, 0xc2, 0xa3, 0x30, 0xda, 0x13, 0xbc, 0xb6,
      0xd8, 0x63, 0x3b, 0xe4, 0x20, 0xd1, 0x2d, 0x5f, 0x02, 0x9c, 0x1a, 0x42};
  std::vector<unsigned char> buffer = Pattern(kExpected.size());
  tvEncrypt(buffer.data(), static_cast<uint32_t>(buffer.size()), kKey.data());
  EXPECT_EQ(buffer, std::vector<unsigned char>(kExpected.begin(), kExpected.end()));
}

// tvCryptAt over pieces that cut the image at the given points, each piece at its
// own offset; the points are ascending and lie within the image.
std::vector<unsigned char> CryptInPieces(std::vector<unsigned char> image,
                                         const std::vector<std::size_t>& cuts) {
  // With cuts 10 and 64 in a 100-byte image, the calls cover 0 to 9, 10 to 63 and 64 to 99, at
  // offsets 0, 10 and 64. Equal neighbouring cuts give a piece of length 0.
  std::size_t start = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(image.size());
  for (const std::size_t end : ends) {
    // EXPECT is required here because ASSERT returns without a value, which does not compile in a
    // function that returns a vector.
    EXPECT_EQ(tvCryptAt(image.data() + start, static_cast<uint32_t>(end - start), kKey.data(),
                        static_cast<uint32_t>(start)),
              0);
    start = end;
  }
  return image;
}

// Takes its image by value, so the caller's plain bytes stay usable for the pieces.
std::vector<unsigned char> EncryptWhole(std::vector<unsigned char> image) {
  tvEncrypt(image.data(), static_cast<uint32_t>(image.size()), kKey.data());
  return image;
}

class TvCryptAtSplitTest : public testing::TestWithParam<std::size_t> {};

// Every cut, at block edges or not, including the empty pieces at either end.
TEST_P(TvCryptAtSplitTest, EveryCutIntoTwoPiecesGivesTheWholeImageBytes) {
  const std::vector<unsigned char> plain = Pattern(GetParam());
  const std::vector<unsigned char> whole = EncryptWhole(plain);
  for (std::size_t cut = 0; cut <= plain.size(); ++cut) {
    // ASSERT stops at the first bad cut, so one fault does not print a failure for hundreds of
    // others.
    ASSERT_EQ(CryptInPieces(plain, {cut}), whole) << "cut at " << cut;
  }
}

TEST_P(TvCryptAtSplitTest, EveryCutIntoThreePiecesGivesTheWholeImageBytes) {
  const std::vector<unsigned char> plain = Pattern(GetParam());
  const std::vector<unsigned char> whole = EncryptWhole(plain);
  for (std::size_t first = 0; first <= plain.size(); ++first) {
    // Starting at first keeps the cuts ascending, as CryptInPieces requires, and includes an empty
    // middle piece. For 200 bytes this makes 20,301 pairs.
    for (std::size_t second = first; second <= plain.size(); ++second) {
      ASSERT_EQ(CryptInPieces(plain, {first, second}), whole)
          << "cuts at " << first << " and " << second;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, TvCryptAtSplitTest, testing::Values(0, 1, 63, 64, 65, 200));

struct PieceCase {
  const char* name;
  std::size_t length;
  std::size_t minPiece;
  std::size_t maxPiece;
  std::uint32_t seed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PieceCase. Without it, failures would show the raw bytes of the struct.
void PrintTo(const PieceCase& c, std::ostream* os) {
  *os << c.name;
}

class TvCryptAtPiecesTest : public testing::TestWithParam<PieceCase> {};

TEST_P(TvCryptAtPiecesTest, RandomPiecesGiveTheWholeImageBytes) {
  const PieceCase& c = GetParam();
  const std::vector<unsigned char> plain = Pattern(c.length);
  // The fixed seed repeats the same cuts on each run with a given standard library; another
  // library may map the distribution differently and cut elsewhere.
  std::mt19937 random(c.seed);
  std::uniform_int_distribution<std::size_t> pieceLength(c.minPiece, c.maxPiece);
  std::vector<std::size_t> cuts;
  // Cuts stay strictly inside the image and CryptInPieces adds the last piece. With 65,536-byte
  // pieces and 310,020 bytes the cuts are 65536, 131072, 196608 and 262144, which leaves 47,876
  // bytes. A minimum piece of at least 1 makes sure the loop advances.
  for (std::size_t at = pieceLength(random); at < c.length; at += pieceLength(random)) {
    cuts.push_back(at);
  }
  EXPECT_EQ(CryptInPieces(plain, cuts), EncryptWhole(plain));
}

// A saved list of 10,000 records is 310,020 bytes; 65,536-byte pieces are how a
// save streams it.
INSTANTIATE_TEST_SUITE_P(Pieces, TvCryptAtPiecesTest,
                         testing::Values(PieceCase{"TinyPieces", 5000, 1, 9, 1},
                                         PieceCase{"PiecesAroundABlock", 20000, 50, 140, 2},
                                         PieceCase{"LargePieces", 310020, 1, 70000, 3},
                                         PieceCase{"LargePiecesOtherCuts", 310020, 1000, 40000, 4},
                                         PieceCase{"Chunks64KiB", 310020, 65536, 65536, 5}),
                         [](const testing::TestParamInfo<PieceCase>& info) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // or underscores, so PieceCase names must not contain spaces.
                           return info.param.name;
                         });

// Offset 12345 lies inside a block, 57 bytes past an edge, so an empty piece must be accepted
// there as well, without reading the null pointer.
TEST(TvTest, CryptAtOfLengthZeroTouchesNothing) {
  EXPECT_EQ(tvCryptAt(nullptr, 0, kKey.data(), 12345), 0);
}

}  // namespace
}  // namespace devicesieve
