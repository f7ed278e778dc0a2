/*
 * Overwrites a file while its old contents are held in memory and, where the folder allows, in a
 * copy beside it. Reading and copying must come before the first WriteOver, which may destroy what
 * an undo needs.
 */
#include "file/in_place_save.h"

namespace devicesieve {

ReplaceOutcome WriteInPlace(InPlaceFile& file, const SaveContents& contents,
                            std::filesystem::path* keptCopy) {
  const std::optional<std::vector<unsigned char>> previous = file.ReadContents();
  if (!previous) {
    return ReplaceOutcome::CreateFailed;
  }
  bool haveCopy = false;
  switch (file.MakePreviousCopy(*previous)) {
    case InPlaceFile::CopyOutcome::Made:
      haveCopy = true;
      break;
    case InPlaceFile::CopyOutcome::FolderNotWritable:
      // The contents in memory are all there is to undo a failure with.
      break;
    case InPlaceFile::CopyOutcome::OverSizeLimit:
      return ReplaceOutcome::WriteFailed;
    case InPlaceFile::CopyOutcome::Failed:
      return ReplaceOutcome::CreateFailed;
  }

  if (file.WriteOver(contents)) {
    if (haveCopy) {
      file.RemovePreviousCopy();
    }
    return ReplaceOutcome::Replaced;
  }
  // The undo writes from memory, so it needs no copy; its success still reports WriteFailed.
  if (file.WriteOver(SaveContents(*previous))) {
    if (haveCopy) {
      file.RemovePreviousCopy();
    }
    return ReplaceOutcome::WriteFailed;
  }
  if (haveCopy) {
    // Both writes failed, so the copy must outlive the call.
    const std::filesystem::path kept = file.KeepPreviousCopy();
    if (keptCopy != nullptr) {
      *keptCopy = kept;
    }
  }
  return ReplaceOutcome::WriteFailed;
}

}  // namespace devicesieve
