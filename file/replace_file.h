// Puts new contents in place of a file so that a failed save never destroys the
// previous one: the bytes go to a temporary file beside the target, which is
// flushed and then put in the target's place in one step. What to write, and how
// to tell the user about the outcome, is left to the callers.
#pragma once

#include <filesystem>
#include <span>

namespace devicesieve {

// CreateFailed: nothing was touched, because the target is not a writable
// regular file (a read-only one included) or no temporary file could be made
// beside it. WriteFailed: writing, flushing or renaming failed; the temporary
// file is gone and, unless only the final flush of the directory failed (on
// POSIX systems), the target is as it was.
enum class ReplaceOutcome { Replaced, CreateFailed, WriteFailed };

// Replaces the contents of target, or creates it when missing; the path is
// handed to the system in its own form, wide characters on Windows.
//
// On POSIX systems a symbolic link is followed (through a chain of links,
// relative ones from the link's own directory) and the file it points to is
// replaced, or created when missing; the link stays as it is. An existing file
// keeps its permission bits; a new one gets 0666 less the umask. A file without
// any write permission bit counts as read-only even for the superuser.
//
// On Windows an existing file keeps its hidden, system, archive and indexing
// attributes, while its security settings become those that the folder gives a
// new file; one with the read-only attribute is refused.
ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents);

}  // namespace devicesieve
