/*
 * Checks how USB ID text becomes vendor and product names, working on strings in memory and no
 * files. Parse turns a text into a database, Find looks up a pair of hex ids given as text, and
 * ParseUsbId decides which texts count as an id. One shared sample text mixes good lines with
 * broken ones, and the cases look up ids on both sides of each fault, to show that a bad line
 * neither yields a name nor spoils its neighbours.
 */
#include "names/usb_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace devicesieve {
namespace {

// A small database in the file's own shape, with each kind of line the reader
// meets and each fault it must ride over.
const std::string kDatabase =
    "#\tList of USB ID's\n"
    "# Version: 2026.01.01\n"
    "\n"
    "0001  Fry's Electronics\n"
    "\t7778  Counterfeit flash drive [Kingston]\n"
    "0403  Future Technology Devices International, Ltd\n"
    "\t6001  FT232 Serial (UART) IC\n"
    "\t\t6002  Interface line, not a product\n"
    "\t6010  FT2232C/D/H Dual UART/FIFO IC\n"
    "# a comment between products\n"
    "\t6011  FT4232H Quad HS USB-UART/FIFO IC\n"
    "046d  Logitech, Inc.\r\n"
    "\t0825  Webcam C270\r\n"
    "\t0825  Second name of the same product\n"
    "\t082D  HD Pro Webcam C920\n"
    "\t082d  Same product in lower case\n"
    "046D  Same vendor in upper case\n"
    "\t0826  Product under the repeated vendor\n"
    "0b05  AT&T\n"
    "\t1234  USB->COM <bridge>\n"
    "\t5678  Name\twith a tab\n"
    "12g4  Bad hex vendor\n"
    "\t0001  Product of the bad vendor\n"
    "1a2b  Good vendor\n"
    "\t00g1  Bad hex product\n"
    "\t001  Short product id\n"
    "    0002  Product indented with blanks\n"
    "\t0003 One blank only\n"
    "\t0004  \n"
    "\t0005  Product after the broken ones\n"
    "1c2d One blank only\n"
    "2e3f  \xE4\xB8\xAD\xE6\x96\x87 vendor\n"
    "\t0001  \xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4\n"
    "\n"
    "# List of known device classes, subclasses and protocols\n"
    "C 00  (Defined at Interface level)\n"
    "\t0e  Video\n"
    "\t0002  Class line shaped like a product\n"
    "AT 0001  Audio terminal\n"
    "ffff  Vendor after the class section\n"
    "\t0001  Product after the class section\n";

TEST(UsbIdDatabase, ReadsVendorsAndProducts) {
  // One parse serves all the cases, so they also show that the faults in the text do not disturb
  // the entries around them.
  const UsbIdDatabase database = UsbIdDatabase::Parse(kDatabase);
  const struct {
    const char* name;
    // Ids are passed as text, not numbers, so that malformed ones such as "46d", "0046d" and
    // "+46d" can be looked up too; they must find nothing.
    const char* vid;
    const char* pid;
    // An empty product beside a vendor name means that only the vendor was found; {} means that
    // neither was, since a product is not reported without its vendor.
    UsbNames names;
  } kCases[] = {
      {"vendor and product",
       "0403",
       "6001",
       {"Future Technology Devices International, Ltd", "FT232 Serial (UART) IC"}},
      {"upper-case ids", "046D", "0825", {"Logitech, Inc.", "Webcam C270"}},
      {"first vendor and product of the file",
       "0001",
       "7778",
       {"Fry's Electronics", "Counterfeit flash drive [Kingston]"}},
      {"product after an interface line",
       "0403",
       "6010",
       {"Future Technology Devices International, Ltd", "FT2232C/D/H Dual UART/FIFO IC"}},
      {"product after a comment",
       "0403",
       "6011",
       {"Future Technology Devices International, Ltd", "FT4232H Quad HS USB-UART/FIFO IC"}},
      {"interface line is no product",
       "0403",
       "6002",
       {"Future Technology Devices International, Ltd", ""}},
      {"CR before LF dropped, duplicate keeps its first name",
       "046d",
       "0825",
       {"Logitech, Inc.", "Webcam C270"}},
      {"duplicate in the other case keeps its first name",
       "046d",
       "082d",
       {"Logitech, Inc.", "HD Pro Webcam C920"}},
      {"repeated vendor keeps its first name and adds products",
       "046d",
       "0826",
       {"Logitech, Inc.", "Product under the repeated vendor"}},
      {"unknown product gives the vendor alone", "046d", "ffff", {"Logitech, Inc.", ""}},
      {"pid that is not hex gives the vendor alone", "046d", "08z5", {"Logitech, Inc.", ""}},
      {"short pid gives the vendor alone", "046d", "825", {"Logitech, Inc.", ""}},
      {"characters kept as they are", "0b05", "1234", {"AT&T", "USB->COM <bridge>"}},
      {"tab inside a name becomes a blank", "0b05", "5678", {"AT&T", "Name with a tab"}},
      {"vendor with bad hex skipped with its products", "12g4", "0001", {}},
      {"product of a skipped vendor not given to the one before", "0b05", "0001", {"AT&T", ""}},
      {"product after broken product lines",
       "1a2b",
       "0005",
       {"Good vendor", "Product after the broken ones"}},
      {"product indented with blanks skipped", "1a2b", "0002", {"Good vendor", ""}},
      {"product with one blank skipped", "1a2b", "0003", {"Good vendor", ""}},
      {"product without a name skipped", "1a2b", "0004", {"Good vendor", ""}},
      {"vendor with one blank skipped", "1c2d", "0000", {}},
      {"UTF-8 names",
       "2E3F",
       "0001",
       {"\xE4\xB8\xAD\xE6\x96\x87 vendor", "\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4"}},
      {"vendor after the class section ignored", "ffff", "0001", {}},
      {"class section lines are no products",
       "2e3f",
       "0002",
       {"\xE4\xB8\xAD\xE6\x96\x87 vendor", ""}},
      {"unknown vendor", "abcd", "0001", {}},
      {"vid that is not hex", "\xB4\xF2\xBF\xAA", "0001", {}},
      {"short vid", "46d", "0825", {}},
      {"long vid", "0046d", "0825", {}},
      {"signed vid", "+46d", "0825", {}},
      {"empty ids", "", "", {}},
  };
  for (const auto& c : kCases) {
    // A product line belongs to the vendor line above it, even a rejected one. The bad vendor 12g4
    // follows 0b05, so its product 0001 must be dropped; attached to the last good vendor, it
    // would wrongly appear as 0b05:0001. In the same way the tabbed 0002 line after "C 00" must
    // not become a product of 2e3f.
    EXPECT_EQ(database.Find(c.vid, c.pid), c.names) << c.name;
  }
  // The six are 0001, 0403, 046d, 0b05, 1a2b and 2e3f. The repeated 046D adds no second entry,
  // 12g4 and 1c2d are malformed, and ffff comes after the class section.
  EXPECT_EQ(database.VendorCount(), 6u);
}

TEST(UsbIdDatabase, GivesNoNamesForTextsThatAreNoDatabase) {
  const struct {
    const char* name;
    // A std::string, because the case of 64 zero bytes would end at its first byte if held as a C
    // string.
    std::string text;
  } kCases[] = {
      {"empty", ""},
      {"comments only", "# nothing\n#\n"},
      {"class section first", "C 00  (Defined at Interface level)\n0403  After\n"},
      {"products before any vendor", "\t0403  Product\n\t\t00  Interface\n"},
      {"zero bytes", std::string(64, '\0')},
      {"no line end", "0403"},
  };
  for (const auto& c : kCases) {
    const UsbIdDatabase database = UsbIdDatabase::Parse(c.text);
    EXPECT_EQ(database.VendorCount(), 0u) << c.name;
    EXPECT_EQ(database.ProductCount(), 0u) << c.name;
    // 0403 stands in three of the texts, but after the class section, as a product without a
    // vendor, or as a bare id without a name, so none of them may make it a vendor.
    EXPECT_EQ(database.Find("0403", "0000"), UsbNames{}) << c.name;
  }
  // A database that was never filled must answer lookups as well, with empty names.
  EXPECT_EQ(UsbIdDatabase().Find("0403", "6001"), UsbNames{});
}

TEST(UsbIdDatabase, LastLineWithoutLineEnd) {
  // The CR goes both before an LF and at the very end of the text; if it were kept, the last name
  // would be "Product\r".
  const UsbIdDatabase database = UsbIdDatabase::Parse("0403  Vendor\r\n\t6001  Product\r");
  EXPECT_EQ(database.Find("0403", "6001"), (UsbNames{"Vendor", "Product"}));
}

TEST(ParseUsbId, TakesFourHexDigitsInEitherCase) {
  const struct {
    const char* text;
    // An optional keeps a refused text apart from the valid id 0, which "0000" gives.
    std::optional<std::uint16_t> id;
  } kCases[] = {
      {"0000", 0x0000},        {"ffff", 0xffff},       {"FFFF", 0xffff},
      {"aB9c", 0xab9c},        {"", std::nullopt},     {"fff", std::nullopt},
      {"0ffff", std::nullopt}, {"0x1f", std::nullopt}, {" 123", std::nullopt},
      {"12g4", std::nullopt},  {"-123", std::nullopt}, {"\xB4\xF2\xBF\xAA", std::nullopt},
  };
  for (const auto& c : kCases) {
    // The length must be exactly four and each character a hex digit. The C library's strtoul
    // would take "0x1f", " 123" and "-123", with their prefix, blank and sign, so these guard
    // against a switch to such a parser.
    EXPECT_EQ(ParseUsbId(c.text), c.id) << c.text;
  }
}

}  // namespace
}  // namespace devicesieve
