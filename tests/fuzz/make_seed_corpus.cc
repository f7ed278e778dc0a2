// Writes the seed corpus of each fuzz target, made with the project's own code,
// into <directory>/<target>/: plain file images for fuzz_load, records and
// near-records for fuzz_parse_record, line lists for fuzz_sort, keys,
// positions and buffers for fuzz_chacha20, small databases for fuzz_usb_ids
// device ids for fuzz_usb_hardware_id, and CSV and JSON texts for
// fuzz_csv_import and fuzz_json_import. Usage:
//   make_seed_corpus <directory>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/device_record.h"
#include "file/device_list_file.h"
#include "file/file_key.h"
#include "tv/tv.h"

namespace devicesieve {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Any key does: the images are deciphered again right after they are written.
const FileKey kSeedKey = *ParseFileKey("0f1e2d3c4b5a6978");

// Binary mode keeps line feeds and zero bytes as they are, and trunc replaces a seed of the same
// name from an earlier run. If the file cannot be opened, the stream is already in a failed state,
// the write does nothing and the result is false.
bool WriteSeed(const fs::path& dir, std::string_view name, std::string_view bytes) {
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The plain image that EncodeDeviceListFile enciphers, which is what fuzz_load
// takes as input.
std::string CurrentImage(const std::vector<std::string>& records) {
  std::vector<unsigned char> bytes = EncodeDeviceListFile(records, kSeedKey);
  FileKey::Bytes key = kSeedKey.KeyBytes();
  // Deciphers in place with the key used for encoding, which leaves the signature and slots in the
  // clear.
  tvDecrypt(bytes.data(), static_cast<std::uint32_t>(bytes.size()), key.data());
  return {bytes.begin(), bytes.end()};
}

// A legacy slot: 4 bytes of its own, vid, 4 more bytes, pid.
std::string LegacySlot(std::string_view vid, std::string_view pid) {
  // With 4-byte ids the slot is 16 bytes, the vid at 4 and the pid at 12, where fuzz_load looks
  // for them. An id of another length would shift whatever follows it.
  return "\x01\x02\x03\x04"s.append(vid).append("\x05\x06\x07\x08").append(pid);
}

std::string Record(std::string_view vid, std::string_view pid, std::int32_t width,
                   std::int32_t height, std::int32_t assist, std::int32_t sdk, std::int32_t custom,
                   std::int32_t reserve) {
  // The values fill the fields by position, and the six numbers share one type, so a swapped pair
  // would still compile. Nothing is checked here, which lets seeds pass ids and numbers too wide
  // for their parts.
  return FormatDeviceRecord(
      {std::string(vid), std::string(pid), width, height, assist, sdk, custom, reserve});
}

// The name becomes the file name within the target's directory, so it must be unique in its list
// or a later seed overwrites an earlier one. The bytes may include zeros, which is why they are a
// std::string.
struct Seed {
  std::string name;
  std::string bytes;
};

std::vector<Seed> LoadSeeds() {
  const std::string one = Record("ab12", "cd34", 1920, 1080, 1, 2, 3, 4);
  const std::string two = Record("EF56", "gh78", 640, 480, 0, 0, 0, 0);
  const std::string three = Record("0001", "0002", 9999, 9999, 99, 99, 99, 99);
  // The third slot's vid is the four bytes "00", zero, "1", so its record is expected to end after
  // "00".
  const std::string legacyThree = std::string(kLegacySignature) + LegacySlot("ab12", "cd34") +
                                  LegacySlot("EF56", "gh78") +
                                  LegacySlot("00"s + '\0' + "1", "0002");
  // Both layouts appear empty, with several records, cut short by substr and with stray bytes at
  // the end. Two more seeds have no full signature. The s suffix on the record with a zero inside
  // keeps the bytes after that zero.
  return {
      {"current_empty", CurrentImage({})},
      {"current_one", CurrentImage({one})},
      {"current_three", CurrentImage({one, two, three})},
      {"current_short_and_zero", CurrentImage({"ab12", "ef56\0gh78"s, ""})},
      {"current_long_record", CurrentImage({one + "overlong"})},
      {"current_partial_slot", CurrentImage({one, two}).substr(0, 64)},
      {"current_odd_length", CurrentImage({one}) + "\xB0\xA1z"},
      {"legacy_empty", std::string(kLegacySignature)},
      {"legacy_three", legacyThree},
      {"legacy_partial_slot", legacyThree.substr(0, 51)},
      {"legacy_odd_length", legacyThree + "x"},
      {"signature_only_part", std::string(kCurrentSignature.substr(0, 16))},
      {"no_signature", std::string(32, 'A')},
  };
}

std::vector<Seed> ParseRecordSeeds() {
  // In signs_and_spaces the number parts are "+123", " -45", " 7", "+1", "-_" and a lone tab,
  // which strtol reads as 123, -45, 7, 1, 0 and 0. The negative seed has -999 and -9, the lowest
  // values that fit 4 and 2 bytes. In split_same_key the leading tab is byte 9, so the target
  // splits the rest into "AB12_CD34" and "ab12_cd34_9999", whose first nine bytes match once
  // lowered.
  return {
      {"normal", Record("ab12", "cd34", 1920, 1080, 1, 2, 3, 4)},
      {"largest", Record("FFFF", "ffff", 9999, 9999, 99, 99, 99, 99)},
      {"negative", Record("0000", "0000", -999, -1, -9, -1, 0, -5)},
      {"signs_and_spaces", "ab12_cd34_+123_ -45_ 7_+1_-_ \t"},
      {"short", "ab12_cd"},
      {"ids_only", "ab12_cd34"},
      {"wide_ids", Record("abcde", "fghij", 1, 2, 3, 4, 5, 6)},
      {"overflowing_numbers", Record("ab12", "cd34", 123456, -2147483647, 100, 1000, -10, 7)},
      {"zero_inside", "ab"s + '\0' + "2_cd34_1920_1080_01_02_03_04"},
      {"double_byte", "\xB0\xA1\xB0\xA1_\xC4\xE3\xBA\xC3_0800_0600_00_00_00_00"},
      {"split_same_key", "\tAB12_CD34ab12_cd34_9999"},
  };
}

std::string SortInput(std::string_view codePageByte, std::vector<std::string> lines) {
  std::string text(codePageByte);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The line feed goes between lines and not after the last, because fuzz_sort starts a new line
    // at each one and would see an extra empty line. The first line follows the code page byte
    // directly.
    text += (i == 0 ? "" : "\n") + lines[i];
  }
  return text;
}

std::vector<Seed> SortSeeds() {
  // The first byte picks the code page: even for 936, odd for 1252.
  const std::string cp936(1, '\0');
  const std::string cp1252(1, '\x01');
  // The ids differ in letter case alone in one pair and in the last pid digit in another.
  const std::vector<std::string> records = {
      Record("ab12", "cd34", 1920, 1080, 1, 2, 3, 4), Record("AB12", "cd34", 1, 1, 1, 1, 1, 1),
      Record("0001", "0002", 0, 0, 0, 0, 0, 0), Record("ab12", "cd33", 1920, 1080, 1, 2, 3, 4)};
  // Lead bytes of code page 936 run from 0x81 to 0xFE, so 0x80 and 0xFF lie just outside. Several
  // lines end in a lead byte with no trail byte, and "b" occurs twice to give an equal pair.
  const std::vector<std::string> leadBytes = {"b\x81", "b",         "a",        "b\xFE",
                                              "b",     "a\xB0\xA1", "\xB0\xA1", "\x81\x81",
                                              "\xFF",  "\x80",      "abc\x81"};
  const std::vector<std::string> cases = {"abc", "ABC", "aBc", "Abc", "abC", "abc", "", "ab"};
  // Each list has far fewer than 64 lines, so fuzz_sort also compares the result with its exchange
  // sort. Most lists run under both code pages, because the same bytes can order differently in
  // each.
  return {
      {"records_936", SortInput(cp936, records)},
      {"records_1252", SortInput(cp1252, records)},
      {"lead_bytes_936", SortInput(cp936, leadBytes)},
      {"lead_bytes_1252", SortInput(cp1252, leadBytes)},
      {"letter_case_936", SortInput(cp936, cases)},
      {"letter_case_1252", SortInput(cp1252, cases)},
      {"empty_lines", SortInput(cp936, {"", "", "\x81", ""})},
  };
}

// fuzz_chacha20's input: 32 key bytes, 12 nonce bytes, the keystream position
// (8 bytes) and the cut (2 bytes), each low byte first, then length data bytes.
std::string CipherInput(std::uint64_t position, std::uint16_t cut, std::size_t length) {
  std::string input;
  // Fills the key and nonce, 32 + 12 = 44 bytes. The step of 29 is odd, so no two of these bytes
  // are equal and a misplaced one shows.
  for (int i = 0; i < 44; ++i) {
    input.push_back(static_cast<char>(i * 29 + 5));
  }
  // Shifting by 8 bits per step writes the low byte first, as LittleEndian in the target expects.
  for (int i = 0; i < 8; ++i) {
    input.push_back(static_cast<char>(position >> (8 * i)));
  }
  input.push_back(static_cast<char>(cut));
  input.push_back(static_cast<char>(cut >> 8));
  for (std::size_t i = 0; i < length; ++i) {
    input.push_back(static_cast<char>(i * 7));
  }
  return input;
}

std::vector<Seed> CipherSeeds() {
  // Position 1000 is byte 40 of block 15, and its cut of 700 starts the second piece at 1700, byte
  // 36 of block 26, so both pieces begin inside a block. In counter_wrap the data starts at byte 5
  // of block 2^32 - 2; with those 5 bytes its 300 span five blocks, so the 32-bit counter passes
  // from its highest value to 0.
  return {
      {"empty", ""},
      {"one_block", CipherInput(0, 10, 64)},
      {"mid_block", CipherInput(1000, 700, 2000)},
      {"counter_wrap", CipherInput(((std::uint64_t{1} << 32) - 2) * 64 + 5, 100, 300)},
  };
}

std::vector<Seed> UsbHardwareIdSeeds() {
  // The lower_case id is exactly 21 bytes, the length at which the target allows nothing to
  // follow, while device and interface go on with '&'. In the two class ids the '&' stands at byte
  // 12. The composite and short_pid seeds lack a full vid and pid pair.
  return {
      {"device", "USB\\VID_046D&PID_0825&REV_0012"},
      {"interface", "USB\\VID_1A2B&PID_3C4D&REV_0100&MI_02"},
      {"lower_case", "usb\\vid_abcd&pid_ef01"},
      {"video_class", "USB\\Class_0E&SubClass_01&Prot_00"},
      {"storage_class", "USB\\Class_08&SubClass_06&Prot_50"},
      {"composite", "USB\\COMPOSITE"},
      {"short_pid", "USB\\VID_046D&PID_08"},
  };
}

std::vector<Seed> UsbIdsSeeds() {
  // The target looks up the first four bytes of each line that has no leading tab, so the comment,
  // the bad hex and the class line are tried as vendors too. The repeated ids, one in the other
  // letter case, test which entry is found, and the name with a tab aims at the check that names
  // hold none.
  const std::string database =
      "# comment\n"
      "\n"
      "0403  Future Technology Devices International, Ltd\n"
      "\t6001  FT232 Serial (UART) IC\n"
      "\t\t00  Interface\n"
      "046d  Logitech, Inc.\n"
      "\t0825  Webcam C270\n"
      "\t0825  Repeated product\n"
      "046D  Repeated vendor\n"
      "\t0826  Name\twith a tab\n"
      "12g4  Bad hex\n"
      "\t0001  Product of a bad vendor\n"
      "C 00  (Defined at Interface level)\n"
      "\t01  Audio\n"
      "ffff  After the vendor list\n";
  // The target skips its own CR LF comparison for input that already holds a CR, so this seed is
  // what brings such line ends to the main parse.
  std::string crLf;
  for (const char c : database) {
    crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  // The vendor_only text stops without a line end.
  return {{"database", database}, {"database_crlf", crLf}, {"vendor_only", "0b05  AT&T"}};
}

// A CSV seed's first byte chooses the encoding: even UTF-8, odd code page 936.
std::vector<Seed> CsvImportSeeds() {
  const std::string header = "vid,pid,width,height,assist,sdk,custom,reserve\r\n";
  // The s suffix keeps the leading zero byte, which would otherwise end the literal. The Chinese
  // id is split into two literals because the digits after \x8A would be read as part of that
  // escape. That id is the same character and "01" in both encodings: E5 95 8A in UTF-8, B0 A1 in
  // code page 936. The quoted field stands for the text a, "b", and its header puts pid before
  // vid.
  return {
      {"utf8_rows", "\0"s + header + "046d,0825,1280,720,2,0,1,0\r\nab12,CD34,640,480,1,0,2,0\r\n"},
      {"utf8_bom_lf_quoted", "\0\xEF\xBB\xBF"s +
                                 "vendor,pid,vid,width,height,assist,sdk,custom,reserve\n"
                                 "\"a, \"\"b\"\"\",\"0825\",046d,1,2,3,4,5,6\n"},
      {"utf8_chinese", "\0"s + header +
                           "\xE5\x95\x8A"
                           "01,0002,0,0,0,0,0,0\r\n"},
      {"cp936_chinese", "\1"s + header + "\xB0\xA1\x30\x31,0002,0,0,0,0,0,0\r\n"},
      {"semicolons", "\0vid;pid;width;height;assist;sdk;custom;reserve\r\n"s},
      {"duplicate", "\0"s + header + "046d,0825,1,1,1,1,1,1\r\n046D,0825,1,1,1,1,1,1\r\n"},
      {"short_id", "\0"s + header + "46d,825,1,1,1,1,1,1\r\n"},
      {"unclosed_quote", "\0"s + header + "\"046d,0825\r\n"},
  };
}

std::vector<Seed> JsonImportSeeds() {
  const std::string object =
      R"({"vid": "046d", "pid": "0825", "width": 1280, "height": 720, "assist": 2, "sdk": 0, )"
      R"("custom": 1, "reserve": 0})";
  return {
      {"empty", "[]"},
      {"one", "[" + object + "]"},
      {"names", R"([{"vid": "\u554a01", "pid": "0002", "width": 0, "height": 0, "assist": 0, )"
                R"("sdk": 0, "custom": 0, "reserve": 0, "vendor": "V", "product": null}])"},
      {"duplicate", "[" + object + ", " + object + "]"},
      {"exponent", R"([{"vid": "046d", "pid": "0825", "width": 1e3}])"},
      {"unknown_key", R"([{"colour": 1}])"},
  };
}

bool WriteTarget(const fs::path& root, std::string_view target, const std::vector<Seed>& seeds) {
  const fs::path dir = root / target;
  std::error_code error;
  // With an error code the call does not throw, and a directory that already exists is no error,
  // so the tool can run again over an old corpus. Files there under other names stay.
  fs::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "make_seed_corpus: cannot create %s: %s\n", dir.c_str(),
                 error.message().c_str());
    return false;
  }
  for (const Seed& seed : seeds) {
    if (!WriteSeed(dir, seed.name, seed.bytes)) {
      std::fprintf(stderr, "make_seed_corpus: cannot write %s\n", (dir / seed.name).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace devicesieve

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // Each && stops at the first target that fails, so later directories are then not written.
  // WriteTarget has already printed the reason, and the exit code is 1, against 2 for wrong usage.
  const bool written =
      devicesieve::WriteTarget(root, "fuzz_load", devicesieve::LoadSeeds()) &&
      devicesieve::WriteTarget(root, "fuzz_parse_record", devicesieve::ParseRecordSeeds()) &&
      devicesieve::WriteTarget(root, "fuzz_sort", devicesieve::SortSeeds()) &&
      devicesieve::WriteTarget(root, "fuzz_chacha20", devicesieve::CipherSeeds()) &&
      devicesieve::WriteTarget(root, "fuzz_usb_ids", devicesieve::UsbIdsSeeds()) &&
      devicesieve::WriteTarget(root, "fuzz_usb_hardware_id", devicesieve::UsbHardwareIdSeeds()) &&
      devicesieve::WriteTarget(root, "fuzz_csv_import", devicesieve::CsvImportSeeds()) &&
      devicesieve::WriteTarget(root, "fuzz_json_import", devicesieve::JsonImportSeeds());
  return written ? 0 : 1;
}
