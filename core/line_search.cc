#include "core/line_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ranges>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/code_page.h"

namespace devicesieve {
namespace {

constexpr std::size_t kIdDigits = 4;
constexpr std::size_t kKeyLength = 9;
constexpr std::size_t kPidPosition = 5;

// Each byte with A to Z made a to z; every other byte as it is.
constexpr std::array<unsigned char, 256> kFolded = [] {
  std::array<unsigned char, 256> folded{};
  for (int c = 0; c < 256; ++c)
    folded[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  return folded;
}();

// The value of each byte as a hexadecimal digit, or -1.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 10; ++i)
    values['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    values['a' + i] = static_cast<std::int8_t>(10 + i);
    values['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return values;
}();

unsigned char Folded(char c) {
  return kFolded[static_cast<unsigned char>(c)];
}

bool IsHexDigits(std::string_view text) {
  return std::ranges::all_of(text,
                             [](char c) { return kHexValues[static_cast<unsigned char>(c)] >= 0; });
}

std::optional<std::uint16_t> HexId(std::string_view line, std::size_t position) {
  if (line.size() < position + kIdDigits)
    return std::nullopt;
  int value = 0;
  int invalid = 0;
  for (std::size_t i = position; i < position + kIdDigits; ++i) {
    const int digit = kHexValues[static_cast<unsigned char>(line[i])];
    invalid |= digit;
    value = value * 16 + digit;
  }
  if (invalid < 0)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    c = static_cast<char>(Folded(c));
  return lowered;
}

// The text at `at` equals the key (lower case), ASCII letters in either case.
bool FoldedEqualAt(std::string_view line, std::size_t at, std::string_view key) {
  if (line.size() < at + key.size())
    return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (Folded(line[at + i]) != static_cast<unsigned char>(key[i]))
      return false;
  }
  return true;
}

std::size_t CharacterLength(std::string_view text, std::size_t at) {
  return IsCodePage936LeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2
                                                                                             : 1;
}

// The needle's characters at p: a double-byte character exactly, a single byte
// with ASCII letters in either case. Since both start at a character, their
// characters line up as long as they match.
bool TextAt(const char* p, std::string_view needle) {
  for (std::size_t j = 0; j < needle.size();) {
    const std::size_t length = CharacterLength(needle, j);
    if (length == 2) {
      if (p[j] != needle[j] || p[j + 1] != needle[j + 1])
        return false;
    } else if (Folded(p[j]) != Folded(needle[j])) {
      return false;
    }
    j += length;
  }
  return true;
}

bool ContainsText(std::string_view line, std::string_view needle) {
  if (needle.size() > line.size())
    return false;
  const std::size_t last = line.size() - needle.size();
  for (std::size_t at = 0; at <= last; at += CharacterLength(line, at)) {
    if (TextAt(line.data() + at, needle))
      return true;
  }
  return false;
}

bool FoldedEqual(const unsigned char* p, const unsigned char* folded, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (kFolded[p[i]] != folded[i])
      return false;
  }
  return true;
}

// Where the needle may stand in the bytes: the first place where every byte
// matches, letters in either case and character starts not looked at, so every
// true match is among the places found. `folded` is the needle with its letters
// lowered. Whole blocks of 16 places are tried at once on the needle's first and
// last bytes.
std::size_t FindCandidate(std::string_view bytes, std::string_view folded) {
  const std::size_t m = folded.size();
  const std::size_t n = bytes.size();
  if (m == 0 || m > n)
    return std::string_view::npos;
  const auto* hay = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* needle = reinterpret_cast<const unsigned char*>(folded.data());
  std::size_t at = 0;
#if defined(__SSE2__)
  // A letter's byte with bit 5 set is its lower case; other bytes that the bit
  // turns into the letter only add places that the full check drops. The second
  // byte is tried too, as the first and last are often a separator.
  const auto caseBit = [](unsigned char c) {
    return _mm_set1_epi8(static_cast<char>(c >= 'a' && c <= 'z' ? 0x20 : 0));
  };
  const std::size_t second = m >= 3 ? 1 : 0;
  const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
  const __m128i next = _mm_set1_epi8(static_cast<char>(needle[second]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(needle[m - 1]));
  const __m128i firstCase = caseBit(needle[0]);
  const __m128i nextCase = caseBit(needle[second]);
  const __m128i lastCase = caseBit(needle[m - 1]);
  const auto matching = [](const unsigned char* p, __m128i wanted, __m128i caseBits) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, caseBits), wanted);
  };
  for (; at + m - 1 + 16 <= n; at += 16) {
    const __m128i both = _mm_and_si128(matching(hay + at, first, firstCase),
                                       matching(hay + at + m - 1, last, lastCase));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(both, matching(hay + at + second, next, nextCase))));
    while (mask != 0) {
      const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (FoldedEqual(hay + place, needle, m))
        return place;
      mask &= mask - 1;
    }
  }
#endif
  for (; at + m <= n; ++at) {
    if (kFolded[hay[at]] == needle[0] && FoldedEqual(hay + at, needle, m))
      return at;
  }
  return std::string_view::npos;
}

bool NamesMatch(const UsbIdSet& names, std::string_view line) {
  return names.ContainsLine(line);
}

// Hexadecimal digits with bit 5 set are the lower-case ones; other bytes that it
// changes only let a line through to the full check.
constexpr std::uint32_t kDigitCaseBits = 0x20202020;

std::uint32_t FourBytes(const char* p) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// Where a line's text starts in the lines' buffer.
std::size_t OffsetOf(const DeviceLines& lines, std::size_t index) {
  return static_cast<std::size_t>(lines[index].data() - lines.Bytes().data());
}

// The last line of [begin, end) that starts at or before the offset; the first
// line of the range must start there or earlier. A plain binary search: clang's
// ranges over libstdc++ 12 take no iota view in partition_point.
std::size_t LastLineStartingAtOrBefore(const DeviceLines& lines, std::size_t begin, std::size_t end,
                                       std::size_t offset) {
  std::size_t low = begin + 1;
  std::size_t high = end;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (OffsetOf(lines, middle) <= offset)
      low = middle + 1;
    else
      high = middle;
  }
  return low - 1;
}

// The first line of [begin, end) whose text holds the needle, found with one
// pass over the bytes of those lines, which lie in order in the buffer.
std::optional<std::size_t> FirstTextInBuffer(const DeviceLines& lines, std::string_view needle,
                                             const std::string& folded, std::size_t begin,
                                             std::size_t end) {
  const std::string_view bytes = lines.Bytes();
  std::size_t at = OffsetOf(lines, begin);
  const std::size_t stop = OffsetOf(lines, end - 1) + lines[end - 1].size();
  while (at < stop) {
    const std::size_t found = FindCandidate(bytes.substr(at, stop - at), folded);
    if (found == std::string_view::npos)
      return std::nullopt;
    const std::size_t place = at + found;
    // The last line that starts at or before the place holds it, or the place lies
    // in the bytes after that line.
    const std::size_t line = LastLineStartingAtOrBefore(lines, begin, end, place);
    if (ContainsText(lines[line], needle))
      return line;
    if (line + 1 == end)
      return std::nullopt;
    at = OffsetOf(lines, line + 1);
  }
  return std::nullopt;
}

template <class Predicate>
std::optional<std::size_t> FirstWhere(const DeviceLines& lines, std::size_t begin, std::size_t end,
                                      Predicate matches) {
  for (std::size_t i = begin; i < end; ++i) {
    if (matches(lines[i]))
      return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> FirstMatch(const DeviceLines& lines, const LineQuery& query,
                                      std::size_t begin, std::size_t end) {
  if (begin >= end)
    return std::nullopt;
  switch (query.kind) {
    case LineQueryKind::kEmpty:
      return std::nullopt;
    case LineQueryKind::kIdentityKey:
    case LineQueryKind::kUsbId:
      return FirstWhere(lines, begin, end,
                        [&](std::string_view line) { return LineMatches(query, line); });
    case LineQueryKind::kText:
      break;
  }
  std::optional<std::size_t> found;
  if (query.text && !query.text->empty()) {
    if (lines.InBufferOrder()) {
      found = FirstTextInBuffer(lines, *query.text, Lowered(*query.text), begin, end);
    } else {
      found = FirstWhere(lines, begin, end,
                         [&](std::string_view line) { return ContainsText(line, *query.text); });
    }
  }
  if (query.names.Empty())
    return found;
  // A name can only make an earlier line match.
  const std::optional<std::size_t> named =
      FirstWhere(lines, begin, found.value_or(end),
                 [&](std::string_view line) { return NamesMatch(query.names, line); });
  return named ? named : found;
}

// The last match of [begin, end): the bytes are searched forwards, one match
// after the other.
std::optional<std::size_t> LastMatch(const DeviceLines& lines, const LineQuery& query,
                                     std::size_t begin, std::size_t end) {
  std::optional<std::size_t> last;
  for (std::optional<std::size_t> found = FirstMatch(lines, query, begin, end); found;
       found = FirstMatch(lines, query, *found + 1, end)) {
    last = found;
  }
  return last;
}

}  // namespace

UsbIdSet::UsbIdSet(const std::vector<std::uint16_t>& vendors, std::vector<std::uint32_t> products)
    : m_empty(vendors.empty() && products.empty()),
      m_vendorBits(1024),
      m_productVendorBits(1024),
      m_products(std::move(products)) {
  for (const std::uint16_t vid : vendors)
    m_vendorBits[vid >> 6] |= std::uint64_t{1} << (vid & 63);
  for (const std::uint32_t product : m_products) {
    const auto vid = static_cast<std::uint16_t>(product >> 16);
    m_productVendorBits[vid >> 6] |= std::uint64_t{1} << (vid & 63);
  }
  std::ranges::sort(m_products);
  for (int vid = 0; vid < 0x10000; ++vid) {
    const auto id = static_cast<std::uint16_t>(vid);
    if (!Has(m_vendorBits, id) && !Has(m_productVendorBits, id))
      continue;
    if (m_vidTexts.size() == kMaxVidTexts) {
      m_vidTexts.clear();
      return;
    }
    char text[kIdDigits];
    for (std::size_t i = 0; i < kIdDigits; ++i)
      text[i] = "0123456789abcdef"[(vid >> (4 * (kIdDigits - 1 - i))) & 0xF];
    m_vidTexts.push_back(FourBytes(text));
  }
}

bool UsbIdSet::ContainsLine(std::string_view line) const {
  if (m_empty || line.size() < kIdDigits)
    return false;
  if (!m_vidTexts.empty()) {
    const std::uint32_t vid = FourBytes(line.data()) | kDigitCaseBits;
    if (std::ranges::find(m_vidTexts, vid) == m_vidTexts.end())
      return false;
  }
  const std::optional<std::uint16_t> vid = HexId(line, 0);
  return vid && Contains(*vid, HexId(line, kPidPosition));
}

bool UsbIdSet::Contains(std::uint16_t vid, std::optional<std::uint16_t> pid) const {
  if (m_empty)
    return false;
  if (Has(m_vendorBits, vid))
    return true;
  if (!pid || !Has(m_productVendorBits, vid))
    return false;
  return std::ranges::binary_search(m_products, std::uint32_t{vid} << 16 | *pid);
}

std::string_view TrimQuery(std::string_view query) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const std::size_t first = query.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return query.substr(first, query.find_last_not_of(kBlanks) - first + 1);
}

LineQuery ClassifyQuery(std::string_view trimmed) {
  LineQuery query;
  if (trimmed.empty())
    return query;
  if (trimmed.size() == kIdDigits && IsHexDigits(trimmed)) {
    query.kind = LineQueryKind::kUsbId;
    query.key = Lowered(trimmed);
    return query;
  }
  const bool joined = trimmed.size() == 2 * kIdDigits;
  const bool separated = trimmed.size() == kKeyLength &&
                         std::string_view(":_ ").find(trimmed[kIdDigits]) != std::string_view::npos;
  if (joined || separated) {
    const std::string_view vid = trimmed.substr(0, kIdDigits);
    const std::string_view pid = trimmed.substr(trimmed.size() - kIdDigits);
    if (IsHexDigits(vid) && IsHexDigits(pid)) {
      query.kind = LineQueryKind::kIdentityKey;
      query.key = Lowered(vid) + "_" + Lowered(pid);
      return query;
    }
  }
  query.kind = LineQueryKind::kText;
  return query;
}

bool LineMatches(const LineQuery& query, std::string_view line) {
  switch (query.kind) {
    case LineQueryKind::kEmpty:
      return false;
    case LineQueryKind::kIdentityKey:
      return FoldedEqualAt(line, 0, query.key);
    case LineQueryKind::kUsbId:
      return FoldedEqualAt(line, 0, query.key) || FoldedEqualAt(line, kPidPosition, query.key);
    case LineQueryKind::kText:
      return (query.text && !query.text->empty() && ContainsText(line, *query.text)) ||
             NamesMatch(query.names, line);
  }
  return false;
}

std::optional<std::size_t> FindMatchingLine(const DeviceLines& lines, const LineQuery& query,
                                            std::optional<std::size_t> from,
                                            SearchDirection direction) {
  const std::size_t count = lines.size();
  if (from && *from >= count)
    return std::nullopt;
  switch (direction) {
    case SearchDirection::kNext: {
      const std::size_t start = from ? *from + 1 : 0;
      if (const auto found = FirstMatch(lines, query, start, count))
        return found;
      return FirstMatch(lines, query, 0, std::min(start, count));
    }
    case SearchDirection::kPrevious: {
      const std::size_t end = from ? *from : count;
      if (const auto found = LastMatch(lines, query, 0, end))
        return found;
      return LastMatch(lines, query, end, count);
    }
  }
  return std::nullopt;
}

}  // namespace devicesieve
