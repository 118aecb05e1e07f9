// Swapping files of the installed program for new ones.
//
// A swap writes the new bytes to "." + name + ".new" beside the file, sets the installed file aside as
// "." + name + ".old" (on Linux a second name of the same file, so the name itself is never missing) and renames
// ".new" into place, so at every moment the file's name holds either the whole old content or the whole new
// content. `ReplaceInstalled` swaps the executable and the extra files (the node library) as one unit: every
// ".new" file is written and flushed first, then a journal beside the executable (".<name>.update") records the
// files and the digests of their new content, and only then are the names swapped one after the other. When a
// swap fails all are put back, so the program and its library are either both old or both new.
//
// A crash can still stop the process between two renames. The journal then outlives it, and the next start calls
// `RecoverInterruptedUpdate` before anything else, which decides by one rule: when every file of the journal
// already holds its new content or has a complete ".new" file (its digest matches the journal), the update is
// rolled forward; otherwise every file that holds new content (or is missing) is rolled back from its ".old"
// (or, for an extra file, its ".backup"). Either way the journal is removed last, so a crash during the recovery
// itself is recovered the same way at the start after. The journal is plain text and names files relative to
// the executable's folder, so the same rule works where files are renamed aside rather than linked.
//
// All file access goes through the given `FileOps`. Callers serialise swaps of the same folder; nothing here
// takes locks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/selfupdate/file_ops.h"
#include "base/error.h"
#include "base/mutex.h"

namespace velmo::selfupdate {

// "<dir>/.<name>.new" and "<dir>/.<name>.old" for `path` = "<dir>/<name>".
std::string NewPathFor(const std::string& path);
std::string OldPathFor(const std::string& path);
// "<dir>/.<name>.update" for the executable `exe_path` = "<dir>/<name>": the journal of an update in progress.
std::string JournalPathFor(const std::string& exe_path);

// The journal's content: the files of one update, the executable first, each with the SHA-256 digest of its new
// content. As text: the line "velmo update journal 1", then per file one line of the digest in lower-case hex, a
// space and the file's name in the executable's folder.
struct UpdateJournal {
  struct File {
    std::string name;
    std::string sha256;  // raw digest
  };
  std::vector<File> files;
};
std::string FormatJournal(const UpdateJournal& journal);
// Errors: "bad update journal: <why>".
[[nodiscard]] base::Result<UpdateJournal> ParseJournal(std::string_view text);

// Finishes or undoes the update of the files beside `exe_path` that a crash cut short (see the rule above), and
// removes its journal. Returns whether any file's name now holds other content than before; false at once when
// there is no journal. A journal that cannot be read or parsed is an error and is left where it is, with all
// files untouched.
[[nodiscard]] base::Result<bool> RecoverInterruptedUpdate(FileOps& ops, const std::string& exe_path);

// Removes the ".old" files that an earlier update left beside the executable `exe_path` and beside each of
// `extras` (names in the executable's folder) because they were in use when it ended: where a file in use is set
// aside by renaming it, the old program and library stay as ".old" while the old program runs. Nothing is removed
// while a journal is there, as an interrupted update may still need them. A file that cannot be removed (a copy
// of the old program still runs) is hidden and left for the next start.
void RemoveLeftOldFiles(FileOps& ops, const std::string& exe_path, const std::vector<std::string>& extras);

// Puts `data` in place of `dest`, leaving the previous content set aside as ".old". Errors: those of writing
// ".new" (dest untouched), of setting dest aside (nothing changed), of renaming ".new" into place (dest restored
// from ".old" where it had been renamed aside), or "update and recovery errors: %q %q" when even the restore
// failed. A single file needs no journal: its name always holds one whole version.
[[nodiscard]] base::Status SwapIn(FileOps& ops, std::string_view data, const std::string& dest);
// Deletes the ".old" left by a successful `SwapIn`; when that fails the file is hidden instead.
void DropOld(FileOps& ops, const std::string& dest);
// Undoes a successful `SwapIn`: renames ".old" back onto `dest`.
[[nodiscard]] base::Status RestoreOld(FileOps& ops, const std::string& dest);

// The whole swap of one file by another: read `src`, `SwapIn`, `DropOld`. A read failure gives
// "cannot read file before replace : <src>".
[[nodiscard]] base::Status ReplaceFile(FileOps& ops, const std::string& src, const std::string& dest);

// Replaces the executable at `exe_path` with `new_exe` and every file of `extras` beside it with the file of the
// same name in `source_dir`, under the journal. Existing extra files are first copied to "<file>.backup". Errors:
//   "cannot replaceFileFromStream. Err: %s, File: %s"   the executable could not be swapped, or the journal not
//                                                        written; nothing changed
//   "failed to create backup for %s: %w"                 nothing changed
//   "failed to replace %s: %w"                           the extras and the executable were put back
// When putting back fails as well, the error also holds that failure ("update and recovery errors: %q %q") and
// the journal stays for the next start.
[[nodiscard]] base::Status ReplaceInstalled(FileOps& ops,
                                            const std::string& new_exe,
                                            const std::string& exe_path,
                                            const std::string& source_dir,
                                            const std::vector<std::string>& extras);

// Held for the whole of every `ReplaceInstalled` and single-file swap in this process. The program takes it
// before it ends (`WaitForSwaps`), so quitting while an update is being put in place never leaves the program
// and its library from different versions.
base::Mutex& SwapMutex();
// Returns once no swap is running; swaps started afterwards are not waited for.
void WaitForSwaps();

}  // namespace velmo::selfupdate
