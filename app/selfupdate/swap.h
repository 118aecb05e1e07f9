// Swapping files of the installed program for new ones.
//
// A swap writes the new bytes to "." + name + ".new" beside the file, sets the installed file aside as
// "." + name + ".old" and renames ".new" into place, so at every moment the file's name holds either the whole old
// content or the whole new content. `ReplaceInstalled` swaps the executable and the extra files (the node
// library) as one unit: when any of them cannot be replaced, all are put back, so the program and its library
// are either both old or both new. All file access goes through the given `FileOps`. Callers serialise swaps of
// the same folder; nothing here takes locks.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/selfupdate/file_ops.h"
#include "base/error.h"

namespace velmo::selfupdate {

// "<dir>/.<name>.new" and "<dir>/.<name>.old" for `path` = "<dir>/<name>".
std::string NewPathFor(const std::string& path);
std::string OldPathFor(const std::string& path);

// Puts `data` in place of `dest`, leaving the previous content set aside as ".old". Errors: those of writing
// ".new" (dest untouched), of setting dest aside (nothing changed), of renaming ".new" into place (dest restored
// from ".old"), or "update and recovery errors: %q %q" when even the restore failed.
[[nodiscard]] base::Status SwapIn(FileOps& ops, std::string_view data, const std::string& dest);
// Deletes the ".old" left by a successful `SwapIn`; when that fails the file is hidden instead.
void DropOld(FileOps& ops, const std::string& dest);
// Undoes a successful `SwapIn`: renames ".old" back onto `dest`.
[[nodiscard]] base::Status RestoreOld(FileOps& ops, const std::string& dest);

// The whole swap of one file by another: read `src`, `SwapIn`, `DropOld`. A read failure gives
// "cannot read file before replace : <src>".
[[nodiscard]] base::Status ReplaceFile(FileOps& ops, const std::string& src, const std::string& dest);

// Replaces the executable at `exe_path` with `new_exe` and every file of `extras` beside it with the file of the
// same name in `source_dir`. Existing extra files are first copied to "<file>.backup". Errors:
//   "cannot replaceFileFromStream. Err: %s, File: %s"   the executable could not be swapped; nothing changed
//   "failed to create backup for %s: %w"                 nothing changed
//   "failed to replace %s: %w"                           the extras and the executable were put back
[[nodiscard]] base::Status ReplaceInstalled(FileOps& ops,
                                            const std::string& new_exe,
                                            const std::string& exe_path,
                                            const std::string& source_dir,
                                            const std::vector<std::string>& extras);

// Held for the whole of every `ReplaceInstalled` and single-file swap in this process. The program takes it
// before it ends (`WaitForSwaps`), so quitting while an update is being put in place never leaves the program
// and its library from different versions.
std::mutex& SwapMutex();
// Returns once no swap is running; swaps started afterwards are not waited for.
void WaitForSwaps();

}  // namespace velmo::selfupdate
