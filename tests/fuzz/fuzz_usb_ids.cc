// Fuzzes reading a USB ID database from any bytes. Every name found must be a
// name (not empty, no tab or line end), found alike for either letter case of
// its ids, and the same when every line ends in CR LF instead of LF.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "names/usb_ids.h"

namespace devicesieve {
namespace {

constexpr std::size_t kMaxProbes = 64;

void Require(bool condition, const char* what) {
  if (condition) {
    return;
  }
  std::fprintf(stderr, "fuzz_usb_ids: %s\n", what);
  std::abort();
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

void CheckName(std::string_view name) {
  Require(name.find_first_of("\t\n") == std::string_view::npos, "name holds a tab or a line end");
}

// The vid and pid pairs to look up: the four bytes at the start of each line as
// a vid, with the four after a tab on the lines below it as its pids.
std::vector<std::pair<std::string, std::string>> Probes(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> probes;
  std::string vid;
  std::size_t start = 0;
  while (start < text.size() && probes.size() < kMaxProbes) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.front() == '\t') {
      probes.emplace_back(vid, std::string(line.substr(1, 4)));
      continue;
    }
    vid = line.substr(0, 4);
    probes.emplace_back(vid, "");
  }
  return probes;
}

std::string WithCrLf(std::string_view text) {
  std::string converted;
  for (const char c : text) {
    if (c == '\n') {
      converted += '\r';
    }
    converted += c;
  }
  return converted;
}

}  // namespace
}  // namespace devicesieve

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devicesieve;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const UsbIdDatabase database = UsbIdDatabase::Parse(std::string(text));
  // A CR of the input's own would be doubled, which is not the same file.
  const bool hasCr = text.find('\r') != std::string_view::npos;
  const UsbIdDatabase crLf = UsbIdDatabase::Parse(hasCr ? std::string() : WithCrLf(text));
  for (const auto& [vid, pid] : Probes(text)) {
    const UsbNames names = database.Find(vid, pid);
    CheckName(names.vendor);
    CheckName(names.product);
    Require(names.product.empty() || !names.vendor.empty(), "product named without its vendor");
    Require(names.vendor.empty() || ParseUsbId(vid).has_value(), "name for an id that is not hex");
    Require(database.Find(Upper(vid), Upper(pid)) == names, "names depend on letter case");
    if (!hasCr) {
      Require(crLf.Find(vid, pid) == names, "names differ with CR LF line ends");
    }
  }
  return 0;
}
