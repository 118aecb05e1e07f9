#include "app/selfupdate/swap.h"

#include <utility>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/url.h"

namespace velmo::selfupdate {
namespace {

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

base::Error RecoveryError(const base::Error& err, const base::Error& recovery) {
  return base::Error::WithCause("update and recovery errors: " + Quote(err.message()) + " " + Quote(recovery.message()),
                                err);
}

struct Backup {
  std::string dest;
  std::string backup;
};

base::Status CopyForBackup(FileOps& ops, const std::string& from, const std::string& to) {
  std::string data = TRY(ops.ReadFile(from));
  mode_t mode = TRY(ops.Mode(from));
  TRY(ops.WriteFile(to, data, mode));
  // An existing backup keeps its permissions through the truncation; give it the original's.
  TRY(ops.Chmod(to, mode));
  return base::Ok();
}

void RestoreBackups(FileOps& ops, const std::vector<Backup>& backups) {
  for (const Backup& b : backups) {
    if (ops.Exists(b.backup))
      (void)ops.Rename(b.backup, b.dest);
  }
}

}  // namespace

std::string NewPathFor(const std::string& path) {
  return SidePath(path, ".new");
}
std::string OldPathFor(const std::string& path) {
  return SidePath(path, ".old");
}

base::Status SwapIn(FileOps& ops, std::string_view data, const std::string& dest) {
  const std::string new_path = NewPathFor(dest);
  const std::string old_path = OldPathFor(dest);
  TRY(ops.WriteFile(new_path, data, 0755));
  // A set-aside copy from an earlier update; renaming over it below works even if it stays.
  if (ops.Exists(old_path))
    (void)ops.Remove(old_path);
  TRY(ops.Rename(dest, old_path));
  if (auto st = ops.Rename(new_path, dest); !st) {
    if (auto back = ops.Rename(old_path, dest); !back)
      return base::Fail(RecoveryError(st.error(), back.error()));
    return st;
  }
  return base::Ok();
}

void DropOld(FileOps& ops, const std::string& dest) {
  const std::string old_path = OldPathFor(dest);
  if (!ops.Remove(old_path))
    (void)ops.Hide(old_path);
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

std::mutex& SwapMutex() {
  static std::mutex mu;
  return mu;
}

void WaitForSwaps() {
  std::lock_guard lock(SwapMutex());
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
  auto exe_data = ops.ReadFile(new_exe);
  if (!exe_data) {
    return exe_failed(base::Error::WithCause("cannot read file before replace : " + new_exe, exe_data.error()));
  }
  // The old executable stays set aside until the extra files are in place too, so a failure below can still
  // bring it back and the program never starts with a library of another version.
  if (auto st = SwapIn(ops, *exe_data, exe_path); !st)
    return exe_failed(st.error());

  auto roll_back = [&](const std::vector<Backup>& backups, base::Error err) {
    RestoreBackups(ops, backups);
    if (auto st = RestoreOld(ops, exe_path); !st)
      err = RecoveryError(err, st.error());
    return base::Fail(err);
  };

  const std::string exe_dir = SplitDirName(exe_path).first;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& name : extras) {
    pairs.emplace_back(JoinPath(source_dir, name), JoinPath(exe_dir, name));
  }

  std::vector<Backup> backups;
  for (const auto& [src, dest] : pairs) {
    if (!ops.Exists(dest))
      continue;
    Backup b{dest, dest + ".backup"};
    if (auto st = CopyForBackup(ops, dest, b.backup); !st) {
      (void)ops.Remove(b.backup);  // a partial copy must never be restored
      return roll_back(backups, base::Error::Wrap(st.error(), "failed to create backup for " + dest));
    }
    backups.push_back(std::move(b));
  }

  for (const auto& [src, dest] : pairs) {
    if (auto st = ReplaceFile(ops, src, dest); !st) {
      return roll_back(backups, base::Error::Wrap(st.error(), "failed to replace " + dest));
    }
  }

  for (const Backup& b : backups)
    (void)ops.Remove(b.backup);
  DropOld(ops, exe_path);
  return base::Ok();
}

}  // namespace velmo::selfupdate
