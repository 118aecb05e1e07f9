#include "app/selfupdate/swap.h"

#include <optional>
#include <utility>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/url.h"
#include "base/crypto.h"
#include "base/strings.h"

namespace velmo::selfupdate {
namespace {

constexpr std::string_view kJournalMagic = "velmo update journal 1";

std::pair<std::string, std::string> SplitDirName(const std::string& path) {
  size_t slash = path.find_last_of(kPathSeparator == '/' ? "/" : "/\\");
  if (slash == std::string::npos)
    return {".", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string SidePath(const std::string& path, std::string_view suffix) {
  auto [dir, name] = SplitDirName(path);
  return dir + kPathSeparator + "." + name + std::string(suffix);
}

std::string BackupPathFor(const std::string& path) {
  return path + ".backup";
}

base::Error RecoveryError(const base::Error& err, const base::Error& recovery) {
  return base::Error::WithCause(
      "update and recovery errors: " + base::Quote(err.message()) + " " + base::Quote(recovery.message()), err);
}

struct Backup {
  std::string dest;
  std::string backup;
};

base::Status CopyForBackup(FileOps& ops, const std::string& from, const std::string& to) {
  std::string data = TRY(ops.ReadFile(from));
  FileMode mode = TRY(ops.Mode(from));
  TRY(ops.WriteFile(to, data, mode));
  // An existing backup keeps its permissions through the truncation; give it the original's.
  TRY(ops.Chmod(to, mode));
  return base::Ok();
}

void RestoreBackups(FileOps& ops, const std::vector<Backup>& backups) {
  for (const Backup& b : backups) {
    if (ops.Exists(b.backup))
      (void)ops.Rename(b.backup, b.dest);  // best-effort
  }
}

// Whether the file at `path` has the SHA-256 digest `digest`: false when it is missing, an error when it cannot be
// read (what it holds is then unknown, and no decision may rest on it).
base::Result<bool> Holds(FileOps& ops, const std::string& path, const std::string& digest) {
  if (!ops.Exists(path))
    return false;
  const std::string data = TRY(ops.ReadFile(path));
  return base::Sha256(data) == digest;
}

// The journal appears whole or not at all: written under another name, flushed, renamed into place, and the
// folder flushed so that the journal is on disk before any name of the update changes.
base::Status WriteJournal(FileOps& ops, const std::string& exe_path, const UpdateJournal& journal) {
  const std::string path = JournalPathFor(exe_path);
  const std::string tmp = path + ".tmp";
  TRY(ops.WriteFile(tmp, FormatJournal(journal), 0644));
  TRY(ops.Rename(tmp, path));
  TRY(ops.SyncDir(SplitDirName(exe_path).first));
  return base::Ok();
}

// Sets `dest` aside as ".old" and renames its ".new" over it.
base::Status SwapName(FileOps& ops, const std::string& dest) {
  const std::string old_path = OldPathFor(dest);
  // A set-aside copy from an earlier update.
  if (ops.Exists(old_path))
    (void)ops.Remove(old_path);  // best-effort
  TRY(ops.SetAside(dest, old_path));
  TRY(ops.Rename(NewPathFor(dest), dest));
  return base::Ok();
}

// Before the old content is renamed back onto `dest`, which holds the new content: where a file in use cannot be
// replaced under its name (Windows, where the program that recovers may run from `dest` or have it loaded), the new
// file is set aside as its ".new" first, in place of a ".new" that was not whole or not used. A crash in between
// leaves a whole ".new" and the journal, and the next start decides again by the same rule.
base::Status MakeRoomFor(FileOps& ops, const std::string& dest) {
  if (!ops.Exists(dest))
    return base::Ok();
  const std::string new_path = NewPathFor(dest);
  if (ops.Exists(new_path))
    TRY(ops.Remove(new_path));
  return ops.SetAside(dest, new_path);
}

// Puts back the old content of every file of `journal` whose name holds the new content or is missing, from its
// ".old" or else its ".backup". A file whose name holds other content was not swapped and is left alone. Returns
// whether anything was put back; the first failure is returned after every file was tried.
base::Result<bool> RollBack(FileOps& ops, const std::string& dir, const UpdateJournal& journal) {
  bool changed = false;
  std::optional<base::Error> failure;
  for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
    const std::string dest = JoinPath(dir, it->name);
    auto is_new = Holds(ops, dest, it->sha256);
    if (!is_new) {
      if (!failure)
        failure = is_new.error();
      continue;
    }
    if (ops.Exists(dest) && !*is_new)
      continue;
    std::string source = OldPathFor(dest);
    if (!ops.Exists(source))
      source = BackupPathFor(dest);
    if (!ops.Exists(source)) {
      // Nothing was set aside in this update: what the name holds is the installed file.
      if (ops.Exists(dest))
        continue;
      if (!failure)
        failure = base::Error::New("no copy to restore " + dest + " from");
      continue;
    }
    if (auto st = MakeRoomFor(ops, dest); !st) {
      if (!failure)
        failure = st.error();
      continue;
    }
    if (auto st = ops.Rename(source, dest); !st) {
      if (!failure)
        failure = st.error();
      continue;
    }
    changed = true;
  }
  if (failure)
    return base::Fail(*failure);
  return changed;
}

// What a finished update, either way, no longer needs: the backups, the set-aside copies and new files that were
// not used. Failures are ignored; each of these is rewritten or removed by the next update.
void CleanUp(FileOps& ops, const std::string& dir, const UpdateJournal& journal) {
  for (const UpdateJournal::File& f : journal.files) {
    const std::string dest = JoinPath(dir, f.name);
    for (const std::string& leftover : {BackupPathFor(dest), NewPathFor(dest)}) {
      if (ops.Exists(leftover))
        (void)ops.Remove(leftover);  // best-effort
    }
    if (ops.Exists(OldPathFor(dest)))
      DropOld(ops, dest);
  }
}

// Removes the journal once every name holds what it should; the folder is flushed first so the journal never
// disappears from the disk before the renames it covers.
base::Status RemoveJournal(FileOps& ops, const std::string& exe_path) {
  TRY(ops.SyncDir(SplitDirName(exe_path).first));
  TRY(ops.Remove(JournalPathFor(exe_path)));
  return base::Ok();
}

bool ValidJournalName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\\n\r") == std::string_view::npos;
}

}  // namespace

std::string NewPathFor(const std::string& path) {
  return SidePath(path, ".new");
}
std::string OldPathFor(const std::string& path) {
  return SidePath(path, ".old");
}
std::string JournalPathFor(const std::string& exe_path) {
  return SidePath(exe_path, ".update");
}

std::string FormatJournal(const UpdateJournal& journal) {
  std::string out(kJournalMagic);
  out += '\n';
  for (const UpdateJournal::File& f : journal.files)
    out += base::HexEncode(f.sha256) + " " + f.name + "\n";
  return out;
}

base::Result<UpdateJournal> ParseJournal(std::string_view text) {
  auto bad = [](const std::string& why) { return base::Fail("bad update journal: " + why); };
  if (!text.starts_with(std::string(kJournalMagic) + "\n"))
    return bad("unknown format");
  text.remove_prefix(kJournalMagic.size() + 1);
  UpdateJournal journal;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos)
      return bad("unterminated line");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const size_t space = line.find(' ');
    if (space != 64)
      return bad("malformed line");
    auto digest = base::HexDecode(line.substr(0, space));
    const std::string_view name = line.substr(space + 1);
    if (!digest || !ValidJournalName(name))
      return bad("malformed line");
    journal.files.push_back({std::string(name), std::move(*digest)});
  }
  if (journal.files.empty())
    return bad("no files");
  return journal;
}

void RemoveLeftOldFiles(FileOps& ops, const std::string& exe_path, const std::vector<std::string>& extras) {
  if (ops.Exists(JournalPathFor(exe_path)))
    return;
  const std::string dir = SplitDirName(exe_path).first;
  std::vector<std::string> files = {exe_path};
  for (const std::string& name : extras)
    files.push_back(JoinPath(dir, name));
  for (const std::string& file : files) {
    if (ops.Exists(OldPathFor(file)))
      DropOld(ops, file);
  }
}

base::Status SwapIn(FileOps& ops, std::string_view data, const std::string& dest) {
  const std::string new_path = NewPathFor(dest);
  const std::string old_path = OldPathFor(dest);
  TRY(ops.WriteFile(new_path, data, 0755));
  // A set-aside copy from an earlier update.
  if (ops.Exists(old_path))
    (void)ops.Remove(old_path);  // best-effort
  TRY(ops.SetAside(dest, old_path));
  if (auto st = ops.Rename(new_path, dest); !st) {
    // Where the file was renamed aside its name is empty now; bring it back.
    if (!ops.Exists(dest)) {
      if (auto back = ops.Rename(old_path, dest); !back)
        return base::Fail(RecoveryError(st.error(), back.error()));
    }
    return st;
  }
  return base::Ok();
}

void DropOld(FileOps& ops, const std::string& dest) {
  const std::string old_path = OldPathFor(dest);
  if (!ops.Remove(old_path))
    (void)ops.Hide(old_path);  // best-effort
}

base::Status RestoreOld(FileOps& ops, const std::string& dest) {
  return ops.Rename(OldPathFor(dest), dest);
}

base::Status ReplaceFile(FileOps& ops, const std::string& src, const std::string& dest) {
  auto data = ops.ReadFile(src);
  if (!data)
    return base::Fail(base::Error::WithCause("cannot read file before replace : " + src, data.error()));
  TRY(SwapIn(ops, *data, dest));
  DropOld(ops, dest);
  return base::Ok();
}

base::Mutex& SwapMutex() {
  static base::Mutex mu;
  return mu;
}

void WaitForSwaps() {
  base::MutexLock lock(SwapMutex());
}

base::Status ReplaceInstalled(FileOps& ops,
                              const std::string& new_exe,
                              const std::string& exe_path,
                              const std::string& source_dir,
                              const std::vector<std::string>& extras) {
  auto exe_failed = [&](const base::Error& err) {
    return base::Fail(
        base::Error::WithCause("cannot replaceFileFromStream. Err: " + err.message() + ", File: " + new_exe, err));
  };
  const auto split = SplitDirName(exe_path);
  const std::string& exe_dir = split.first;
  UpdateJournal journal;

  // 1. The new executable beside the installed one. Nothing changes under an installed name until every new file
  // is whole on disk.
  {
    auto exe_data = ops.ReadFile(new_exe);
    if (!exe_data) {
      return exe_failed(base::Error::WithCause("cannot read file before replace : " + new_exe, exe_data.error()));
    }
    if (auto st = ops.WriteFile(NewPathFor(exe_path), *exe_data, 0755); !st)
      return exe_failed(st.error());
    journal.files.push_back({split.second, base::Sha256(*exe_data)});
  }

  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& name : extras) {
    pairs.emplace_back(JoinPath(source_dir, name), JoinPath(exe_dir, name));
  }

  // 2. Backups of the extra files that exist.
  std::vector<Backup> backups;
  for (const auto& [src, dest] : pairs) {
    if (!ops.Exists(dest))
      continue;
    Backup b{dest, BackupPathFor(dest)};
    if (auto st = CopyForBackup(ops, dest, b.backup); !st) {
      (void)ops.Remove(b.backup);  // a partial copy must never be restored
      RestoreBackups(ops, backups);
      return base::Fail(base::Error::Wrap(st.error(), "failed to create backup for " + dest));
    }
    backups.push_back(std::move(b));
  }

  // 3. The new extra files beside the installed ones.
  for (const auto& [src, dest] : pairs) {
    auto data = ops.ReadFile(src);
    base::Status st = base::Ok();
    if (!data) {
      st = base::Fail(base::Error::WithCause("cannot read file before replace : " + src, data.error()));
    } else {
      st = ops.WriteFile(NewPathFor(dest), *data, 0755);
    }
    if (!st) {
      RestoreBackups(ops, backups);
      return base::Fail(base::Error::Wrap(st.error(), "failed to replace " + dest));
    }
    journal.files.push_back({SplitDirName(dest).second, base::Sha256(*data)});
  }

  // 4. The journal: from here on a crash is finished or undone at the next start.
  if (auto st = WriteJournal(ops, exe_path, journal); !st) {
    // No name has changed; a journal left behind would make the next start install what failed here.
    for (const std::string& path : {JournalPathFor(exe_path) + ".tmp", JournalPathFor(exe_path)}) {
      if (ops.Exists(path))
        (void)ops.Remove(path);  // best-effort
    }
    RestoreBackups(ops, backups);
    return exe_failed(st.error());
  }

  // 5. The names, the executable first.
  auto roll_back = [&](base::Error err) {
    auto back = RollBack(ops, exe_dir, journal);
    if (!back)
      return base::Fail(RecoveryError(err, back.error()));  // the journal stays for the next start
    CleanUp(ops, exe_dir, journal);
    (void)RemoveJournal(ops, exe_path);  // harmless
    return base::Fail(err);
  };
  if (auto st = SwapName(ops, exe_path); !st) {
    auto failed = roll_back(st.error());
    return exe_failed(failed.error());
  }
  for (const auto& [src, dest] : pairs) {
    if (auto st = SwapName(ops, dest); !st)
      return roll_back(base::Error::Wrap(st.error(), "failed to replace " + dest));
  }

  // 6. The update is in place. A journal that cannot be removed is harmless: the next start finds every file new
  // and only removes it.
  (void)RemoveJournal(ops, exe_path);  // harmless
  CleanUp(ops, exe_dir, journal);
  return base::Ok();
}

base::Result<bool> RecoverInterruptedUpdate(FileOps& ops, const std::string& exe_path) {
  const std::string journal_path = JournalPathFor(exe_path);
  if (!ops.Exists(journal_path)) {
    // A journal that was never renamed into place: its update had not changed any name.
    if (ops.Exists(journal_path + ".tmp"))
      (void)ops.Remove(journal_path + ".tmp");  // harmless
    return false;
  }
  auto text = ops.ReadFile(journal_path);
  if (!text)
    return base::Fail(base::Error::Wrap(text.error(), "read update journal"));
  const UpdateJournal journal = TRY(ParseJournal(*text));
  const std::string dir = SplitDirName(exe_path).first;

  // Which files still wait for their ".new"; the update rolls forward only when each of those is complete.
  std::vector<std::string> pending;
  bool forward = true;
  for (const UpdateJournal::File& f : journal.files) {
    const std::string dest = JoinPath(dir, f.name);
    if (TRY(Holds(ops, dest, f.sha256)))
      continue;
    if (!TRY(Holds(ops, NewPathFor(dest), f.sha256))) {
      forward = false;
      break;
    }
    pending.push_back(dest);
  }

  bool changed = false;
  if (forward) {
    for (const std::string& dest : pending) {
      // A name that holds the old file is swapped as the update does it, since the program that recovers runs
      // from that file or has it loaded, and where files in use cannot be replaced under their name it must be
      // set aside first.
      if (ops.Exists(dest)) {
        TRY(SwapName(ops, dest));
      } else {
        TRY(ops.Rename(NewPathFor(dest), dest));
      }
      changed = true;
    }
  } else {
    changed = TRY(RollBack(ops, dir, journal));
  }
  TRY(RemoveJournal(ops, exe_path));
  CleanUp(ops, dir, journal);
  return changed;
}

}  // namespace velmo::selfupdate
