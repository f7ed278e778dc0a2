// Finding lines by what they say: a query as the user types it (an identity key
// in any usual spelling, four hexadecimal digits for a VID or PID, or any other
// text), which lines match it, and the next or previous matching line from a
// starting line, wrapping at the ends. Names from the USB ID database come in as
// the set of ids whose names matched; reading the database and converting the
// typed text to code page 936 are left to others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_lines.h"

namespace devicesieve {

// The vendor ids and the vendor-and-product ids whose names matched a query.
class UsbIdSet {
 public:
  UsbIdSet() = default;
  // A product's id is its vid in the upper and its pid in the lower 16 bits.
  UsbIdSet(const std::vector<std::uint16_t>& vendors, std::vector<std::uint32_t> products);

  bool Empty() const { return m_empty; }
  // True when the vendor's name matched, or the product's (a pid is given).
  bool Contains(std::uint16_t vid, std::optional<std::uint16_t> pid) const;
  // The same for a line's vid and pid, read as hexadecimal digits at their places.
  bool ContainsLine(std::string_view line) const;

 private:
  // Up to this many vids are looked for by their four bytes, before any digit of
  // a line is read.
  static constexpr std::size_t kMaxVidTexts = 16;

  static bool Has(const std::vector<std::uint64_t>& bits, std::uint16_t id) {
    return (bits[id >> 6] >> (id & 63) & 1) != 0;
  }

  bool m_empty = true;
  // One bit per vid: the vendor's own name matched; some product of it matched.
  std::vector<std::uint64_t> m_vendorBits;
  std::vector<std::uint64_t> m_productVendorBits;
  std::vector<std::uint32_t> m_products;  // sorted
  // The vids of both kinds as four lower-case digits, when there are few of them.
  std::vector<std::uint32_t> m_vidTexts;
};

enum class LineQueryKind {
  // Nothing left after trimming: no line matches.
  kEmpty,
  // vvvv:pppp, vvvv_pppp, vvvv pppp or vvvvpppp, hexadecimal digits.
  kIdentityKey,
  // Four hexadecimal digits alone: the VID or the PID.
  kUsbId,
  // Anything else: the line's text, or the names of its ids, contain it.
  kText,
};

struct LineQuery {
  LineQueryKind kind = LineQueryKind::kEmpty;
  // kIdentityKey: "vvvv_pppp"; kUsbId: "vvvv"; in lower case.
  std::string key;
  // kText: the query in code page 936; nothing when it does not convert, and then
  // no line's text matches.
  std::optional<std::string> text;
  // kText: the ids whose names contain the query.
  UsbIdSet names;
};

// The query without the blanks, tabs and line breaks around it.
std::string_view TrimQuery(std::string_view query);

// The kind and key of a trimmed query; a kText query still needs its text and
// names filled in.
LineQuery ClassifyQuery(std::string_view trimmed);

// ASCII letters match in either case, and a text matches only where a character
// of code page 936 starts, so a query never matches the trail byte of another
// character.
bool LineMatches(const LineQuery& query, std::string_view line);

enum class SearchDirection { kNext, kPrevious };

// The first matching line after `from` (kNext) or before it (kPrevious), going
// round past the end or the start and ending with `from` itself. Without `from`,
// kNext starts at the first line and kPrevious at the last. Nothing when no line
// matches or `from` is outside the lines.
std::optional<std::size_t> FindMatchingLine(const DeviceLines& lines, const LineQuery& query,
                                            std::optional<std::size_t> from,
                                            SearchDirection direction);

}  // namespace devicesieve
