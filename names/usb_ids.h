// The USB ID database: reading the text of a usb.ids file into a table of vendor
// and product names, and looking names up by a record's vid and pid texts. Plain
// logic on bytes; finding and reading the file is usb_ids_file.h's job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devicesieve {

// The names known for one vid and pid: empty when unknown. A product name is
// only ever given with its vendor's name.
struct UsbNames {
  std::string_view vendor;
  std::string_view product;

  friend bool operator==(const UsbNames&, const UsbNames&) = default;
};

// Four hexadecimal digits in either case give an id; any other text (fewer
// digits, a double-byte vid, a sign or a blank) gives none.
std::optional<std::uint16_t> ParseUsbId(std::string_view text);

class UsbIdDatabase {
 public:
  UsbIdDatabase() = default;

  // Reads vendor lines ("vvvv  Name") and the product lines under them
  // ("\tpppp  Name"), skipping interface lines (two tabs), comments and empty
  // lines. The vendor list ends at the first line that opens another section (a
  // short upper-case keyword and a blank, as "C 00  ..."); everything from there
  // on is ignored. A malformed line is skipped, an id given twice keeps its first
  // name, a tab inside a name becomes a blank and a CR before the LF is dropped.
  // The database keeps the text it is given and points into it.
  static UsbIdDatabase Parse(std::string text);

  // The views stay valid as long as the database does.
  UsbNames Find(std::uint16_t vid, std::optional<std::uint16_t> pid) const;
  UsbNames Find(std::string_view vid, std::string_view pid) const;

  // The ids whose names contain the text, ASCII letters in either case: the
  // vendors by their vid, the products by their vid in the upper and their pid in
  // the lower 16 bits, each in the file's order. An empty text is in no name.
  struct NamedIds {
    std::vector<std::uint16_t> vendors;
    std::vector<std::uint32_t> products;
  };
  NamedIds IdsNamed(std::string_view text) const;

  std::size_t VendorCount() const { return m_vendors.entries.size(); }
  std::size_t ProductCount() const { return m_products.entries.size(); }

 private:
  // Where a name stands in m_text.
  struct Name {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  struct Entry {
    // A vendor's key is its vid; a product's is its vid in the upper and its pid
    // in the lower 16 bits.
    std::uint32_t key = 0;
    Name name;
  };
  // An open-addressing hash table of 1 + a place in its entries (0 for a free
  // slot), at most three quarters full, so that a look-up takes about one step.
  struct Table {
    std::vector<Entry> entries;
    std::vector<std::uint32_t> buckets;
    int bits = 0;

    void Index();
    const Entry* Find(std::uint32_t key) const;
  };

  std::string_view View(Name name) const { return {m_text.data() + name.offset, name.length}; }

  std::string m_text;
  Table m_vendors;
  Table m_products;
};

}  // namespace devicesieve
