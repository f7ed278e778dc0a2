// dsv's commands that compare and merge device lists: diff, and merge, which is
// written to serve as a version-control merge driver. The comparing and merging
// themselves are core/'s.
#pragma once

#include <filesystem>

#include "cli/commands.h"

namespace devicesieve {

class FileKey;

// Prints one line per difference between the lists by identity key: "+ RECORD"
// only in after, "- RECORD" only in before, "~ VID_PID: field a -> b, ..." for a
// record changed, and "order differs" when the lines both have stand in another
// order. Exits as diff does: Success when the same, Failure when they differ,
// Trouble when a file does not load.
ExitStatus DiffCommand(const Terminal& terminal, const std::filesystem::path& before,
                       const std::filesystem::path& after, const FileKey& key,
                       ListNames names = ListNames::Without);

// Merges ours and theirs, both descended from base, and saves the result as out
// (ours when out is empty). A conflict, or a line that is not a normal record or
// repeats a key, is reported on standard error and nothing is written.
ExitStatus MergeCommand(const Terminal& terminal, const std::filesystem::path& base,
                        const std::filesystem::path& ours, const std::filesystem::path& theirs,
                        const std::filesystem::path& out, const FileKey& key);

}  // namespace devicesieve
