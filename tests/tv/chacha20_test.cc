/*
 * Checks ChaCha20 from the inside out: the quarter round, one keystream block, whole messages, and
 * then the separate code paths selected through ChaCha20XorAt. Published vectors in hex, decoded
 * by FromHex and ArrayFromHex, fix the expected bytes for the first three and are run again on
 * each path. Beyond the vectors, a sweep over lengths and start positions compares each path with
 * ChaCha20Xor, which ReferenceXorAt adapts to starts inside a block. The ciphers work in place, so
 * the tests keep the input or the expected output apart from the buffer they pass.
 */
#include "tv/chacha20.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tv/chacha20_vector.h"

namespace devicesieve {
namespace {

// Hex digits with any spacing in between, as the published vectors are laid out.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  // The first digit of a pair while it waits for the second, or -1 when no digit is waiting. Zero
  // cannot serve as the mark, because it is a valid digit.
  int high = -1;
  for (char c : hex) {
    int value = -1;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    }
    // Whatever is not 0-9 or a-f is passed over, and that includes the capitals A-F, so vectors
    // have to be written in lower case.
    if (value < 0) {
      continue;
    }
    if (high < 0) {
      high = value;
      continue;
    }
    // The first digit is the high half: "4a" gives 4 * 16 + 10 = 74.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
    high = -1;
  }
  // A digit still waiting means that a vector was mistyped. EXPECT is used because the ASSERT
  // macros return without a value, which a function with a result does not allow.
  EXPECT_EQ(high, -1) << "odd number of hex digits";
  return bytes;
}

// Decodes hex into the fixed-size arrays that the cipher takes for key and nonce. A vector of the
// wrong length is recorded as a failure, but the function still returns an array.
template <std::size_t N>
std::array<std::uint8_t, N> ArrayFromHex(std::string_view hex) {
  const std::vector<std::uint8_t> bytes = FromHex(hex);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N);
  // Copies no more than both sides hold, so a wrong length cannot read or write past an end; bytes
  // not supplied stay zero.
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

constexpr std::string_view kZeroKey =
    "00000000000000000000000000000000 00000000000000000000000000000000";
// The 32 bytes count up from 00 to 1f, so key bytes taken in the wrong order change the result,
// which the all-zero key cannot show.
constexpr std::string_view kSequentialKey =
    "000102030405060708090a0b0c0d0e0f 101112131415161718191a1b1c1d1e1f";
constexpr std::string_view kZeroNonce = "000000000000000000000000";

TEST(ChaCha20QuarterRoundTest, MatchesPublishedVector) {
  std::uint32_t a = 0x11111111;
  std::uint32_t b = 0x01020304;
  std::uint32_t c = 0x9b8d6f43;
  std::uint32_t d = 0x01234567;
  // The four words are passed by reference and changed in place, so the inputs are gone after the
  // call.
  ChaCha20QuarterRound(a, b, c, d);
  EXPECT_EQ(a, 0xea2a92f4u);
  EXPECT_EQ(b, 0xcb1cf8ceu);
  EXPECT_EQ(c, 0x4581472eu);
  EXPECT_EQ(d, 0x5881c4bbu);
}

struct BlockVector {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within its suite.
  const char* name;
  // The views point at string literals, which live as long as the program, so copying a vector is
  // cheap and leaves nothing dangling.
  std::string_view key;
  std::uint32_t counter;
  std::string_view nonce;
  // 128 hex digits for the 64 bytes of one block.
  std::string_view keystream;
};

// Names the vector in test listings in place of a dump of its bytes.
void PrintTo(const BlockVector& vector, std::ostream* os) {
  *os << vector.name;
}

class ChaCha20BlockTest : public testing::TestWithParam<BlockVector> {};

TEST_P(ChaCha20BlockTest, MatchesPublishedKeystream) {
  const BlockVector& vector = GetParam();
  ChaCha20KeystreamBlock out{};
  ChaCha20Block(ArrayFromHex<kChaCha20KeySize>(vector.key), vector.counter,
                ArrayFromHex<kChaCha20NonceSize>(vector.nonce), out);
  // Compared as vectors, so that a keystream of the wrong length fails as well as one with wrong
  // bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), FromHex(vector.keystream));
}

// RFC 8439 section 2.3.2 and appendix A.1.
INSTANTIATE_TEST_SUITE_P(
    Rfc8439, ChaCha20BlockTest,
    testing::Values(
        BlockVector{"Section232", kSequentialKey, 1, "000000090000004a00000000",
                    "10f1e7e4d13b5915500fdd1fa32071c4 c7d1f4c733c068030422aa9ac3d46c4e"
                    "d2826446079faa0914c2d705d98b02a2 b5129cd1de164eb9cbd083e8a2503c4e"},
        BlockVector{"A1Test1", kZeroKey, 0, kZeroNonce,
                    "76b8e0ada0f13d90405d6ae55386bd28 bdd219b8a08ded1aa836efcc8b770dc7"
                    "da41597c5157488d7724e03fb8d84a37 6a43b8f41518a11cc387b669b2ee6586"},
        BlockVector{"A1Test2", kZeroKey, 1, kZeroNonce,
                    "9f07e7be5551387a98ba977c732d080d cb0f29a048e3656912c6533e32ee7aed"
                    "29b721769ce64e43d57133b074d839d5 31ed1f28510afb45ace10a1f4b794d6f"},
        BlockVector{"A1Test3", "00000000000000000000000000000000 00000000000000000000000000000001",
                    1, kZeroNonce,
                    "3aeb5224ecf849929b9d828db1ced4dd 832025e8018b8160b82284f3c949aa5a"
                    "8eca00bbb4a73bdad192b5c42f73f2fd 4e273644c8b36125a64addeb006c13a0"},
        BlockVector{"A1Test4", "00ff0000000000000000000000000000 00000000000000000000000000000000",
                    2, kZeroNonce,
                    "72d54dfbf12ec44b362692df94137f32 8fea8da73990265ec1bbbea1ae9af0ca"
                    "13b25aa26cb4a648cb9b9d1be65b2c09 24a66c54d545ec1b7374f4872e99f096"},
        BlockVector{"A1Test5", kZeroKey, 0, "000000000000000000000002",
                    "c2c64d378cd536374ae204b9ef933fcd 1a8b2288b3dfa49672ab765b54ee27c7"
                    "8a970e0e955c14f3a88e741b97c286f7 5f8fc299e8148362fa198a39531bed6d"}),
    [](const testing::TestParamInfo<BlockVector>& info) { return info.param.name; });

struct EncryptionVector {
  const char* name;
  std::string_view key;
  std::uint32_t counter;
  std::string_view nonce;
  // An owning string with its own length, since one plaintext is 64 zero bytes and others are
  // joined from several literals.
  std::string plaintext;
  std::string_view ciphertext;
};

void PrintTo(const EncryptionVector& vector, std::ostream* os) {
  *os << vector.name;
}

class ChaCha20XorTest : public testing::TestWithParam<EncryptionVector> {};

TEST_P(ChaCha20XorTest, EnciphersToPublishedCiphertext) {
  const EncryptionVector& vector = GetParam();
  // The cipher overwrites its buffer, so the plaintext is copied and the shared vector stays as it
  // was for the other tests.
  std::vector<std::uint8_t> data(vector.plaintext.begin(), vector.plaintext.end());
  ChaCha20Xor(ArrayFromHex<kChaCha20KeySize>(vector.key), vector.counter,
              ArrayFromHex<kChaCha20NonceSize>(vector.nonce), data.data(), data.size());
  EXPECT_EQ(data, FromHex(vector.ciphertext));
}

TEST_P(ChaCha20XorTest, DeciphersPublishedCiphertext) {
  const EncryptionVector& vector = GetParam();
  std::vector<std::uint8_t> data = FromHex(vector.ciphertext);
  // Deciphering is the same call: XOR with the same keystream a second time gives the plaintext
  // back.
  ChaCha20Xor(ArrayFromHex<kChaCha20KeySize>(vector.key), vector.counter,
              ArrayFromHex<kChaCha20NonceSize>(vector.nonce), data.data(), data.size());
  EXPECT_EQ(std::string(data.begin(), data.end()), vector.plaintext);
}

// RFC 8439 section 2.4.2 and appendix A.2. The lengths 114, 375 and 127 end in a
// partial block, and counters 1 and 42 check that the start counter is honoured.
const EncryptionVector kEncryptionVectors[] = {
    EncryptionVector{"Section242", kSequentialKey, 1, "000000000000004a00000000",
                     "Ladies and Gentlemen of the class of '99: If I could offer you only "
                     "one tip for the future, sunscreen would be it.",
                     "6e2e359a2568f98041ba0728dd0d6981 e97e7aec1d4360c20a27afccfd9fae0b"
                     "f91b65c5524733ab8f593dabcd62b357 1639d624e65152ab8f530c359f0861d8"
                     "07ca0dbf500d6a6156a38e088a22b65e 52bc514d16ccf806818ce91ab7793736"
                     "5af90bbf74a35be6b40b8eedf2785e42 874d"},
    EncryptionVector{"A2Test1", kZeroKey, 0, kZeroNonce, std::string(64, '\0'),
                     "76b8e0ada0f13d90405d6ae55386bd28 bdd219b8a08ded1aa836efcc8b770dc7"
                     "da41597c5157488d7724e03fb8d84a37 6a43b8f41518a11cc387b669b2ee6586"},
    EncryptionVector{
        "A2Test2", "00000000000000000000000000000000 00000000000000000000000000000001", 1,
        "000000000000000000000002",
        "Any submission to the IETF intended by the Contributor for publication as all or "
        "part of an IETF Internet-Draft or RFC and any statement made within the context "
        "of an IETF activity is considered an \"IETF Contribution\". Such statements "
        "include oral statements in IETF sessions, as well as written and electronic "
        "communications made at any time or place, which are addressed to",
        "a3fbf07df3fa2fde4f376ca23e827370 41605d9f4f4f57bd8cff2c1d4b7955ec"
        "2a97948bd3722915c8f3d337f7d37005 0e9e96d647b7c39f56e031ca5eb6250d"
        "4042e02785ececfa4b4bb5e8ead0440e 20b6e8db09d881a7c6132f420e527950"
        "42bdfa7773d8a9051447b3291ce1411c 680465552aa6c405b7764d5e87bea85a"
        "d00f8449ed8f72d0d662ab052691ca66 424bc86d2df80ea41f43abf937d3259d"
        "c4b2d0dfb48a6c9139ddd7f76966e928 e635553ba76c5c879d7b35d49eb2e62b"
        "0871cdac638939e25e8a1e0ef9d5280f a8ca328b351c3c765989cbcf3daa8b6c"
        "cc3aaf9f3979c92b3720fc88dc95ed84 a1be059c6499b9fda236e7e818b04b0b"
        "c39c1e876b193bfe5569753f88128cc0 8aaa9b63d1a16f80ef2554d7189c411f"
        "5869ca52c5b83fa36ff216b9c1d30062 bebcfd2dc5bce0911934fda79a86f6e6"
        "98ced759c3ff9b6477338f3da4f9cd85 14ea9982ccafb341b2384dd902f3d1ab"
        "7ac61dd29c6f21ba5b862f3730e37cfd c4fd806c22f221"},
    EncryptionVector{
        "A2Test3", "1c9240a5eb55d38af333888604f6b5f0 473917c1402b80099dca5cbc207075c0", 42,
        "000000000000000000000002",
        "'Twas brillig, and the slithy toves\nDid gyre and gimble in the wabe:\nAll mimsy "
        "were the borogoves,\nAnd the mome raths outgrabe.",
        "62e6347f95ed87a45ffae7426f27a1df 5fb69110044c0d73118effa95b01e5cf"
        "166d3df2d721caf9b21e5fb14c616871 fd84c54f9d65b283196c7fe4f60553eb"
        "f39c6402c42234e32a356b3e764312a6 1a5532055716ead6962568f87d3f3f77"
        "04c6a8d1bcd1bf4d50d6154b6da731b1 87b58dfd728afa36757a797ac188d1"}};

// Both tests above run on each vector, so the four vectors give eight tests, four in each
// direction.
INSTANTIATE_TEST_SUITE_P(Rfc8439, ChaCha20XorTest, testing::ValuesIn(kEncryptionVectors),
                         [](const testing::TestParamInfo<EncryptionVector>& info) {
                           return info.param.name;
                         });

TEST(ChaCha20XorEdgeTest, EmptyBufferIsLeftAlone) {
  // A null pointer with length 0 must be accepted. There is no output to compare; the test shows
  // that the call returns without touching the pointer.
  ChaCha20Xor(ArrayFromHex<kChaCha20KeySize>(kZeroKey), 0,
              ArrayFromHex<kChaCha20NonceSize>(kZeroNonce), nullptr, 0);
}

// The vector paths. Each test is forced onto one path; a path that this processor
// (or this build) cannot run is skipped with a message.
std::string PathTestName(ChaCha20Path path) {
  // There is no default label, so compilers that check switches over enums can warn when a path is
  // added without a name here.
  switch (path) {
    case ChaCha20Path::Scalar:
      return "Scalar";
    case ChaCha20Path::Lanes4:
      return "Lanes4";
    case ChaCha20Path::Avx2:
      return "Avx2";
    case ChaCha20Path::Avx512:
      return "Avx512";
  }
  return "Unknown";
}

void SkipUnlessSupported(ChaCha20Path path) {
  if (!ChaCha20PathSupported(path)) {
    GTEST_SKIP() << "this processor or build cannot run the " << ChaCha20PathName(path)
                 << " path, so it is not tested here";
  }
}

// Pairs each path with each published vector, so a failure names both the path and the vector.
class ChaCha20PathVectorTest
    : public testing::TestWithParam<std::tuple<ChaCha20Path, EncryptionVector>> {};

TEST_P(ChaCha20PathVectorTest, EnciphersToPublishedCiphertext) {
  const auto& [path, vector] = GetParam();
  SkipUnlessSupported(path);
  std::vector<std::uint8_t> data(vector.plaintext.begin(), vector.plaintext.end());
  // ChaCha20XorAt takes a byte position in the keystream, not a block counter, so the counter is
  // multiplied by the block size: counter 42 becomes position 42 * 64 = 2688. It is widened to 64
  // bits first, as the product can pass 32 bits.
  ChaCha20XorAt(path, ArrayFromHex<kChaCha20KeySize>(vector.key),
                ArrayFromHex<kChaCha20NonceSize>(vector.nonce),
                std::uint64_t{vector.counter} * kChaCha20BlockSize, data.data(), data.size());
  EXPECT_EQ(data, FromHex(vector.ciphertext));
}

INSTANTIATE_TEST_SUITE_P(
    Rfc8439, ChaCha20PathVectorTest,
    testing::Combine(testing::ValuesIn(kAllChaCha20Paths), testing::ValuesIn(kEncryptionVectors)),
    [](const testing::TestParamInfo<std::tuple<ChaCha20Path, EncryptionVector>>& info) {
      // Joins the two names with an underscore, as in Avx2_Section242, which keeps the name unique
      // for each pair and valid for gtest.
      return PathTestName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// The bytes that ChaCha20Xor gives for data standing at keystream byte position:
// the buffer is padded in front to the start of its first block.
std::vector<std::uint8_t> ReferenceXorAt(const ChaCha20Key& key, const ChaCha20Nonce& nonce,
                                         std::uint64_t position,
                                         const std::vector<std::uint8_t>& data) {
  // How far the position lies inside its block. Position 65 gives 1: one padding byte goes in
  // front and the cipher starts at block 1.
  const std::size_t skip = position % kChaCha20BlockSize;
  std::vector<std::uint8_t> padded(skip);
  padded.insert(padded.end(), data.begin(), data.end());
  // The counter has 32 bits, so positions must stay below 2^38 for the cast to keep the block
  // number whole. Position 2^38 - 5 gives block 2^32 - 1 with 59 bytes of padding; the first five
  // data bytes finish that block and the next ones use counter 0.
  ChaCha20Xor(key, static_cast<std::uint32_t>(position / kChaCha20BlockSize), nonce, padded.data(),
              padded.size());
  // Cuts the padding off again; its zero bytes have turned into bare keystream, which is not part
  // of the data.
  return {padded.begin() + static_cast<std::ptrdiff_t>(skip), padded.end()};
}

struct PositionCase {
  const char* name;
  // Counted in bytes from the start of block 0. The case that wraps after three blocks starts 17
  // bytes into block 2^32 - 3, so counter 0 is reached after 3 * 64 - 17 = 175 bytes of data.
  std::uint64_t position;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << c.name;
}

// Block starts and the bytes around them, and two places where the 32-bit block
// counter wraps to 0 inside the buffer, once mid-block.
constexpr PositionCase kPositions[] = {
    {"Start", 0},
    {"SecondByte", 1},
    {"LastByteOfBlock", 63},
    {"SecondBlock", 64},
    {"SecondBlockPlusOne", 65},
    {"MidBuffer", 1000},
    {"CounterWrapsAfterThreeBlocks", ((std::uint64_t{1} << 32) - 3) * 64 + 17},
    {"CounterWrapsMidBlock", (std::uint64_t{1} << 38) - 5},
};

// Pairs each path with each start position; the lengths are looped over inside the test, not made
// into parameters, which would give 1001 tests for each pair.
class ChaCha20PathLengthTest
    : public testing::TestWithParam<std::tuple<ChaCha20Path, PositionCase>> {};

// Every length from 0 to 1,000 at the position, the buffer at a changing alignment
// between guard bytes that must stay as they are.
TEST_P(ChaCha20PathLengthTest, EqualsScalarCodeForEveryLengthUpTo1000) {
  const auto& [path, position] = GetParam();
  SkipUnlessSupported(path);
  ChaCha20Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    // The step of 37 is odd, so the 32 key bytes all differ even after being cut to 8 bits, and a
    // path that mixes up key words cannot pass by chance.
    key[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  const ChaCha20Nonce nonce = {0x07, 0, 0, 0x4a, 0, 0, 0, 0, 0x91, 0x5c, 0xe4, 0x28};
  // Bytes kept on either side of the data to catch writes past its ends, such as a vector path
  // storing a full register for a partial block.
  constexpr std::size_t kGuard = 64;
  constexpr std::uint8_t kGuardByte = 0xa5;

  // Length 1000 is 15 whole blocks and 40 bytes, so the sweep passes through each possible
  // remainder and through runs of many blocks.
  for (std::size_t length = 0; length <= 1000; ++length) {
    std::vector<std::uint8_t> plain(length);
    for (std::size_t i = 0; i < length; ++i) {
      // The content depends on the length too, so each round enciphers different data.
      plain[i] = static_cast<std::uint8_t>(i * 7 + length);
    }
    // Runs through 0 to 60. As 61 and 64 share no factor, the alignment drifts against the block
    // size: lengths 64, 128 and 192 get 3, 6 and 9, so whole-block lengths are not tied to one
    // alignment.
    const std::size_t misalignment = length % 61;
    // Filled with the guard byte throughout; the data is then copied into the middle. For length
    // 100 the misalignment is 39, the storage has 267 bytes, the data starts at 103 and the rear
    // guard at 203.
    std::vector<std::uint8_t> storage(misalignment + length + 2 * kGuard, kGuardByte);
    std::uint8_t* data = storage.data() + kGuard + misalignment;
    std::copy(plain.begin(), plain.end(), data);

    ChaCha20XorAt(path, key, nonce, position.position, data, length);

    // Computed from the untouched copy, because the call above has already overwritten the buffer.
    const std::vector<std::uint8_t> expected = ReferenceXorAt(key, nonce, position.position, plain);
    // The front check also covers the misalignment bytes, so the guarded area reaches right up to
    // the first data byte; the rear one starts right after the last.
    const bool guardsIntact = std::all_of(storage.begin(), storage.begin() + kGuard + misalignment,
                                          [](std::uint8_t b) { return b == kGuardByte; }) &&
                              std::all_of(storage.end() - kGuard, storage.end(),
                                          [](std::uint8_t b) { return b == kGuardByte; });
    const bool bytesEqual = std::equal(expected.begin(), expected.end(), data);
    EXPECT_TRUE(guardsIntact) << "bytes outside the buffer changed at length " << length;
    EXPECT_TRUE(bytesEqual) << "keystream differs from the scalar code at length " << length;
    // Stops at the first length that fails, since a broken path would otherwise report the same
    // fault for up to a thousand more.
    if (!guardsIntact || !bytesEqual) {
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ChaCha20PathLengthTest,
    testing::Combine(testing::ValuesIn(kAllChaCha20Paths), testing::ValuesIn(kPositions)),
    [](const testing::TestParamInfo<std::tuple<ChaCha20Path, PositionCase>>& info) {
      // Gives names such as Scalar_CounterWrapsMidBlock, so the position's name follows the same
      // rule of letters, digits and underscores.
      return PathTestName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

TEST(ChaCha20PathTest, FastestPathIsTheWidestSupportedOne) {
  ChaCha20Path widest = ChaCha20Path::Scalar;
  for (const ChaCha20Path path : kAllChaCha20Paths) {
    if (ChaCha20PathSupported(path)) {
      // Keeps the last supported path, so the result is the widest only while kAllChaCha20Paths
      // lists the paths from narrowest to widest. A new path has to be put in its place in that
      // order.
      widest = path;
    }
  }
  // The message gives the name of the path that was chosen, as the enum values alone say little in
  // a failure report.
  EXPECT_EQ(ChaCha20FastestPath(), widest) << ChaCha20PathName(ChaCha20FastestPath());
}

}  // namespace
}  // namespace devicesieve
