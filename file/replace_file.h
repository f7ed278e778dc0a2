// Puts new contents in place of a file so that a failed save never destroys the
// previous one, and so that the file keeps what makes it the same file to its
// users: owner, group, permissions, attributes and links. What to write, and how
// to tell the user about the outcome, is left to the callers.
#pragma once

#include <filesystem>
#include <span>

#include "file/save_contents.h"

namespace devicesieve {

// CreateFailed: nothing was touched, because the target is not a writable
// regular file (a read-only one included, or one with no name left), the path
// leads through a link that is not trusted, or neither a temporary file nor the
// file itself could be prepared. WriteFailed: writing, flushing or renaming
// failed, or the file-size limit was reached; whatever was made for the save is
// gone and the target is as it was, unless putting the previous contents back
// failed too (then their copy is kept, see below). Once a rename has put the new
// file in place the save is Replaced, whatever the flush of the folder reports.
enum class ReplaceOutcome { Replaced, CreateFailed, WriteFailed };

// Replaces the contents of target, or creates it when missing; the path is
// handed to the system in its own form, wide characters on Windows.
//
// On POSIX systems the path is resolved one name at a time (see
// path_resolution.h): a link in a sticky folder that anyone may write is
// followed only when it belongs to this process's user or to the folder's owner,
// and a file there with more than one link is refused, as is a new file in an
// append-only or immutable folder. A link of /proc that leads to a file
// (/dev/fd/N) has that file written in place, without a copy. Otherwise the file
// at the end of the path is replaced through a temporary file renamed over it
// when it has one link, its folder is neither append-only nor immutable, and the
// temporary file can be given its inode flags (those its owner may change),
// owner, group, extended attributes (ACLs included) and permission bits. Else it
// is written in place: a copy of the previous contents goes to
// ".NAME.previous.XXXXXXXX" beside it where the folder allows one to be made and
// removed, and any failure writes the previous contents back. When even that
// fails, keptCopy (if given) receives the path of the copy, which stays. A new
// file gets 0666 less the umask. A file without any write permission bit counts
// as read-only even for the superuser.
//
// On Windows the save goes to the file at the end of any links, which stay
// links. A file with more than one name, or in a folder that takes no new files,
// is written in place in the same way, the copy included; otherwise a temporary
// file takes its place through the system's replacement, which keeps its
// security settings, attributes, creation time and named streams. A file with
// the read-only attribute is refused.
// The contents are written in pieces as they are made (see save_contents.h).
ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   const SaveContents& contents,
                                   std::filesystem::path* keptCopy = nullptr);
ReplaceOutcome ReplaceFileContents(const std::filesystem::path& target,
                                   std::span<const unsigned char> contents,
                                   std::filesystem::path* keptCopy = nullptr);

// What a save does about signals that would end the process part-way.
enum class SaveSignals {
  // Delivered as they come.
  Delivered,
  // SIGINT, SIGTERM and SIGHUP wait from the moment a save has made a file of
  // its own until that file is renamed or removed, and then take effect.
  HeldDuringSave,
};

// Called once at start-up, before any other thread exists. It also ignores the
// signal for going over the file-size limit, so that such a save fails with
// WriteFailed and cleans up instead of ending the process. Does nothing on
// Windows.
void PrepareProcessForSaves(SaveSignals handling);

}  // namespace devicesieve
