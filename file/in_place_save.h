// Writes new contents over a file's own storage, so that the file stays the same
// file (its links, owner and security settings untouched), and puts the previous
// contents back when that fails. The steps on the file and on the copy of its
// previous contents are each platform's own, behind InPlaceFile; choosing
// between this and a replacement through a temporary file is left to callers.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "file/replace_file.h"
#include "file/save_contents.h"

namespace devicesieve {

// One open, writable file and the folder it is in.
class InPlaceFile {
 public:
  // Made: the copy is on disk, flushed with its name. FolderNotWritable: the
  // folder takes no new files (or none that could be removed again), so the
  // contents in memory are all there is. OverSizeLimit: the previous contents
  // are longer than the process may write, and nothing is left of the attempt.
  // Failed: anything else, and nothing is left of the attempt.
  enum class CopyOutcome { Made, FolderNotWritable, OverSizeLimit, Failed };

  virtual ~InPlaceFile() = default;

  // The file's whole current contents, or nothing when they cannot be read whole.
  virtual std::optional<std::vector<unsigned char>> ReadContents() = 0;
  // Writes the previous contents to a new file beside this one.
  virtual CopyOutcome MakePreviousCopy(std::span<const unsigned char> previous) = 0;
  // Puts the bytes over the file from its start, cuts it to their length and
  // flushes it; false when any of that fails.
  virtual bool WriteOver(const SaveContents& contents) = 0;
  // Removes the copy, once the file holds complete contents again.
  virtual void RemovePreviousCopy() = 0;
  // Leaves the copy where it is, for the user, and gives its path.
  virtual std::filesystem::path KeepPreviousCopy() = 0;
};

// The previous contents are read first; if they cannot be, or a copy of them
// cannot be made where the folder allows one, the save is CreateFailed and the
// file untouched; WriteFailed, untouched too, when the copy goes over the
// file-size limit, as a save of that size through a temporary file would. A failed write is
// WriteFailed: the previous contents are written back, and when even that fails the copy stays and
// keptCopy (if given) receives its path.
ReplaceOutcome WriteInPlace(InPlaceFile& file, const SaveContents& contents,
                            std::filesystem::path* keptCopy);

}  // namespace devicesieve
