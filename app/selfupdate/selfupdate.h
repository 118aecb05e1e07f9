// The update engine: keeps the installed program current from the release store.
//
// One `Updater` run (`BackgroundRun`) fetches a small manifest for this platform, compares its version with the
// running program's, and when the store holds a newer one downloads it, checks it and swaps the executable and
// the extra files (the node library) on disk. The running process keeps its code; the new files take effect at
// the next start. In archive mode updates come as zip or tar.gz archives; in single-file mode the executable alone
// comes as a gzip file or as a BSDIFF40 patch against the running version.
//
// Layout beside the executable: the update folder (`Dir`) with the time file "cktime"; during a swap
// "." + name + ".new" and "." + name + ".old", "<extra file>.backup", and the journal "." + executable name +
// ".update" that lets the next start finish or undo a swap cut short (swap.h). Archives are
// unpacked into a fresh "selfupdate*" folder under the temporary folder, removed on every path.
//
// An `Updater` is a plain record set up by its owner and then run on one task; it is not safe for concurrent use.
// Nothing else in the program touches the files it works on.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/selfupdate/file_ops.h"
#include "app/selfupdate/unpack.h"
#include "base/error.h"
#include "base/json.h"

namespace velmo::selfupdate {

// A readable stream that must be closed.
class ReadCloser {
 public:
  virtual ~ReadCloser() = default;
  // Reads up to `out.size()` bytes; 0 means the end of the stream.
  [[nodiscard]] virtual base::Result<size_t> Read(std::span<char> out) = 0;
  virtual base::Status Close() = 0;
};

// A stream over bytes already in memory.
class StringReadCloser final : public ReadCloser {
 public:
  explicit StringReadCloser(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> Read(std::span<char> out) override;
  base::Status Close() override { return base::Ok(); }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// Reads the rest of `r` (it is not closed).
[[nodiscard]] base::Result<std::string> ReadAll(ReadCloser& r);

// How the engine fetches an address.
class Requester {
 public:
  virtual ~Requester() = default;
  // The body of `url`. Returning neither a stream nor an error is a fault of the requester.
  [[nodiscard]] virtual base::Result<std::unique_ptr<ReadCloser>> Fetch(const std::string& url) = 0;
};

// The built-in requester: a plain HTTP GET without a time limit. Status 200 gives the body; any other status
// gives "bad http status from <url>: <status>".
class HTTPRequester final : public Requester {
 public:
  base::Result<std::unique_ptr<ReadCloser>> Fetch(const std::string& url) override;
};

// The manifest: the newest version and the SHA-256 digest of its executable (raw bytes; base64 in the JSON).
struct Info {
  std::string Version;
  std::string Sha256;
};
// Run first at every start of the program, before it reads anything of its own: when an update of the running
// program was cut short by a crash (its journal is beside the program), finishes or undoes it so that the
// program and its library are of one version again (the rule is in swap.h). When that changed an installed
// file, the process has been started from the old pair or a mixed one, so it starts the program afresh in its
// place with the same arguments (where the system can: Windows cannot, and the recovered files take effect at the
// next start there). Where the ".old" files of an update outlive it (Windows), those that an earlier update left
// are removed here too. A failure is written to standard error and the start goes on.
void FinishInterruptedUpdate(char** argv);

// Keys match regardless of letter case; other keys are ignored; null leaves a field as it is.
[[nodiscard]] base::Status FromJson(const base::Json& j, Info& out);

// The digest of a new executable differs from the manifest's: "new file hash mismatch after patch".
const base::Error& ErrHashMismatch();

class Updater {
 public:
  std::string CurrentVersion;           // version of the running program; "dev" never updates
  std::string ApiURL;                   // base address of the manifest, ending with "/"
  std::string CmdName;                  // the release line, first path element under the base addresses
  std::string BinURL;                   // base address of archives (and of whole executables in single-file mode)
  std::string DiffURL;                  // base address of patches (single-file mode only)
  std::string Dir;                      // the update folder, relative to the executable's folder, ending with "/"
  bool ArchiveMode = false;             // updates come as archives, else single-file mode
  std::vector<std::string> ExtraFiles;  // files besides the executable that an update holds and replaces
  std::string ArchiveFormat;            // "zip" or "tar.gz"; empty means "zip"
  bool Verbose = false;                 // diagnostic switch; nothing reads it
  bool ForceCheck = false;              // check at every run, whatever the time file says
  int CheckTime = 0;                    // hours until the next check
  int RandomizeTime = 0;                // upper bound, in hours, of a random extra delay
  std::shared_ptr<selfupdate::Requester> Requester;  // null: plain HTTP GET
  selfupdate::Info Info;                             // the manifest as read by the last check
  std::function<void()> OnSuccessfulUpdate;          // run once after an update was installed

  // Where the engine meets the system. By default it updates the running executable on the real file system and
  // unpacks under the system's temporary folder; tests point these at a copy of a program.
  std::string exe_path;                                    // empty: the running executable
  FileOps* file_ops = nullptr;                             // null: RealFileOps()
  std::string temp_dir;                                    // empty: the system's temporary folder
  std::function<void(std::string_view line)> diagnostics;  // null: standard error
  // What one archive may unpack to; `max_bytes` also bounds a decompressed or patched executable.
  UnpackLimits limits;

  // The whole check-and-update run: create the update folder, decide whether a check is due, probe that the
  // executable's folder is writable, record the check time, `Update`.
  [[nodiscard]] base::Status BackgroundRun();
  // False for the version "dev"; else true when forced or when the time file's moment has come.
  bool WantUpdate();
  // The moment in the time file: the zero time when there is none, now + 1000 hours when it cannot be read.
  std::chrono::system_clock::time_point NextUpdate();
  // Writes now + `CheckTime` + a random 0..`RandomizeTime` hours into the time file; whether that worked.
  bool SetUpdateTime();
  // One check and, when the store holds a newer version, one installation.
  [[nodiscard]] base::Status Update();

 private:
  FileOps& ops();
  [[nodiscard]] base::Result<std::string> executable() const;
  std::string updateDir() const;
  [[nodiscard]] base::Status canUpdate();
  [[nodiscard]] base::Result<std::unique_ptr<ReadCloser>> open(const std::string& url);
  [[nodiscard]] base::Result<std::string> fetch(const std::string& url);
  [[nodiscard]] base::Status installArchive(const std::string& exe);
  [[nodiscard]] base::Status installSingleFile(const std::string& exe);
  [[nodiscard]] base::Result<std::string> fetchAndVerifyPatch(const std::string& exe);
  [[nodiscard]] base::Result<std::string> fetchAndVerifyFullBin();
  void diagnose(std::string_view line);
};

}  // namespace velmo::selfupdate
