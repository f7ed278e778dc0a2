// dsv export and dsv import: a device-list file as CSV or JSON on the standard
// streams, for spreadsheets and scripts. The formats and the rules for each row
// are exchange/'s; these commands load and save the file and say in terminal
// words what a refused row needs.
#pragma once

#include <filesystem>

#include "cli/commands.h"
#include "exchange/device_exchange.h"

namespace devicesieve {

struct ExportChoices {
  ExchangeFormat format = ExchangeFormat::kCsv;
  ExchangeEncoding encoding = ExchangeEncoding::kUtf8;
  ByteOrderMark byteOrderMark = ByteOrderMark::kWithout;
  ListNames names = ListNames::Without;
};

// Writes every record of FILE to standard output. Refuses, before writing
// anything, a line that is not a normal record or whose ids do not convert.
ExitStatus ExportCommand(const Terminal& terminal, const std::filesystem::path& file,
                         const FileKey& key, const ExportChoices& choices);

// Replaces FILE's records (creating FILE) with the devices read from standard
// input; the first problem is named and nothing is written.
ExitStatus ImportCommand(const Terminal& terminal, const std::filesystem::path& file,
                         const FileKey& key, ExchangeFormat format, ExchangeEncoding encoding);

}  // namespace devicesieve
