#include "names/usb_ids.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace devicesieve {
namespace {

constexpr std::size_t kIdDigits = 4;
constexpr std::string_view kNameSeparator = "  ";

// The value of each byte as a hexadecimal digit, or -1.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 10; ++i) {
    values['0' + i] = static_cast<std::int8_t>(i);
  }
  for (int i = 0; i < 6; ++i) {
    values['a' + i] = static_cast<std::int8_t>(10 + i);
    values['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return values;
}();

bool IsUpperLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

// A line that opens one of the sections after the vendor list ("C 00  ...",
// "HID 22  ...", "BIAS 0  ...") starts with up to four upper-case letters and a
// blank. Four hexadecimal letters are a vendor line with its names badly
// separated, which is only skipped.
bool OpensAnotherSection(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == 0 || blank > kIdDigits || blank == std::string_view::npos) {
    return false;
  }
  const std::string_view keyword = line.substr(0, blank);
  if (!std::all_of(keyword.begin(), keyword.end(), IsUpperLetter)) {
    return false;
  }
  return !ParseUsbId(keyword).has_value();
}

// "pppp  Name" after the indentation: the id and where the name starts, or
// nothing when the id is not four hexadecimal digits, the separator is not two
// blanks or the name is empty.
struct IdLine {
  std::uint16_t id = 0;
  std::size_t nameStart = 0;
};

std::optional<IdLine> ParseIdLine(std::string_view line, std::size_t start) {
  if (line.size() <= start + kIdDigits + kNameSeparator.size()) {
    return std::nullopt;
  }
  const std::optional<std::uint16_t> id = ParseUsbId(line.substr(start, kIdDigits));
  if (!id || line.substr(start + kIdDigits, kNameSeparator.size()) != kNameSeparator) {
    return std::nullopt;
  }
  return IdLine{*id, start + kIdDigits + kNameSeparator.size()};
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// The lowered text in the name, letters in either case: each place is first
// tried on one byte alone.
bool ContainsIgnoringAsciiCase(std::string_view name, std::string_view lowered) {
  if (lowered.size() > name.size()) {
    return false;
  }
  const std::size_t last = name.size() - lowered.size();
  const char first = lowered.front();
  for (std::size_t at = 0; at <= last; ++at) {
    if (LowerAscii(name[at]) != first) {
      continue;
    }
    std::size_t i = 1;
    while (i < lowered.size() && LowerAscii(name[at + i]) == lowered[i]) {
      ++i;
    }
    if (i == lowered.size()) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::uint16_t> ParseUsbId(std::string_view text) {
  if (text.size() != kIdDigits) {
    return std::nullopt;
  }
  int value = 0;
  int invalid = 0;
  for (const char c : text) {
    const int digit = kHexValues[static_cast<unsigned char>(c)];
    invalid |= digit;
    value = value * 16 + digit;
  }
  // A digit of -1 sets the sign bit of the or-ed digits.
  if (invalid < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

UsbIdDatabase UsbIdDatabase::Parse(std::string text) {
  UsbIdDatabase database;
  // Offsets are 32-bit; a database that large is not a database.
  if (text.size() > UINT32_MAX) {
    return database;
  }
  database.m_text = std::move(text);
  std::string& bytes = database.m_text;
  // Each name takes a line of its own: room for one entry a line spares the
  // lists from growing, which would copy them.
  const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  database.m_products.entries.reserve(lines);

  // The vendor whose products follow, if any: none before the first vendor line.
  bool underVendor = false;
  std::uint16_t vendor = 0;
  std::size_t lineStart = 0;
  while (lineStart < bytes.size()) {
    const char* newline = static_cast<const char*>(
        std::memchr(bytes.data() + lineStart, '\n', bytes.size() - lineStart));
    const std::size_t lineEnd =
        newline != nullptr ? static_cast<std::size_t>(newline - bytes.data()) : bytes.size();
    std::string_view line(bytes.data() + lineStart, lineEnd - lineStart);
    const std::size_t offset = lineStart;
    lineStart = lineEnd + 1;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#' || line.starts_with("\t\t")) {
      continue;
    }
    const bool isProduct = line.front() == '\t';
    if (!isProduct && OpensAnotherSection(line)) {
      break;
    }
    const std::optional<IdLine> parsed = ParseIdLine(line, isProduct ? 1 : 0);
    if (!parsed) {
      // The products after a broken vendor line are not that vendor's; a line
      // indented with blanks is a broken product line.
      if (!isProduct && line.front() != ' ') {
        underVendor = false;
      }
      continue;
    }
    // A tab inside a name would split it where names are printed between tabs.
    char* nameBegin = bytes.data() + offset + parsed->nameStart;
    std::replace(nameBegin, nameBegin + (line.size() - parsed->nameStart), '\t', ' ');
    const Name name{static_cast<std::uint32_t>(offset + parsed->nameStart),
                    static_cast<std::uint32_t>(line.size() - parsed->nameStart)};
    if (!isProduct) {
      underVendor = true;
      vendor = parsed->id;
      database.m_vendors.entries.push_back({parsed->id, name});
      continue;
    }
    if (underVendor) {
      database.m_products.entries.push_back(
          {static_cast<std::uint32_t>(vendor) << 16 | parsed->id, name});
    }
  }
  database.m_vendors.Index();
  database.m_products.Index();
  return database;
}

namespace {

std::uint32_t HashSlot(std::uint32_t key, int bits) {
  return (key * 0x9E3779B1u) >> (32 - bits);
}

}  // namespace

// Keeps the first entry of each key, then fills the buckets. The file lists ids
// in order, so sorting is rarely needed; a stable sort keeps the first of two
// equal keys first.
void UsbIdDatabase::Table::Index() {
  const auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  if (!std::is_sorted(entries.begin(), entries.end(), byKey)) {
    std::stable_sort(entries.begin(), entries.end(), byKey);
  }
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.key == b.key; }),
                entries.end());

  bits = 4;
  while ((std::size_t{1} << bits) * 3 < 4 * entries.size()) {
    ++bits;
  }
  buckets.assign(std::size_t{1} << bits, 0);
  const auto mask = static_cast<std::uint32_t>(buckets.size() - 1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint32_t slot = HashSlot(entries[i].key, bits);
    while (buckets[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    buckets[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

const UsbIdDatabase::Entry* UsbIdDatabase::Table::Find(std::uint32_t key) const {
  if (buckets.empty()) {
    return nullptr;
  }
  const auto mask = static_cast<std::uint32_t>(buckets.size() - 1);
  for (std::uint32_t slot = HashSlot(key, bits); buckets[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& entry = entries[buckets[slot] - 1];
    if (entry.key == key) {
      return &entry;
    }
  }
  return nullptr;
}

UsbNames UsbIdDatabase::Find(std::uint16_t vid, std::optional<std::uint16_t> pid) const {
  const Entry* vendor = m_vendors.Find(vid);
  if (vendor == nullptr) {
    return {};
  }
  UsbNames names{View(vendor->name), {}};
  if (!pid) {
    return names;
  }
  if (const Entry* product = m_products.Find(static_cast<std::uint32_t>(vid) << 16 | *pid)) {
    names.product = View(product->name);
  }
  return names;
}

UsbIdDatabase::NamedIds UsbIdDatabase::IdsNamed(std::string_view text) const {
  NamedIds named;
  if (text.empty()) {
    return named;
  }
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
  for (const Entry& vendor : m_vendors.entries) {
    if (ContainsIgnoringAsciiCase(View(vendor.name), lowered)) {
      named.vendors.push_back(static_cast<std::uint16_t>(vendor.key));
    }
  }
  for (const Entry& product : m_products.entries) {
    if (ContainsIgnoringAsciiCase(View(product.name), lowered)) {
      named.products.push_back(product.key);
    }
  }
  return named;
}

UsbNames UsbIdDatabase::Find(std::string_view vid, std::string_view pid) const {
  const std::optional<std::uint16_t> vendorId = ParseUsbId(vid);
  if (!vendorId) {
    return {};
  }
  return Find(*vendorId, ParseUsbId(pid));
}

}  // namespace devicesieve
