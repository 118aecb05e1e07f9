#include "app/selfupdate/autoupdate.h"

#include "app/config/config.h"
#include "app/selfupdate/platform.h"
#include "app/selfupdate/selfupdate.h"
#include "app/selfupdate/swap.h"
#include "base/log.h"
#include "base/task.h"

namespace velmo::selfupdate {

// The second background task of a start with a valid token: one check of the release store; a newer version is
// installed beside the running program for its next start. A failed run is logged and the program goes on: an
// unreachable store or a read-only program folder must not close the client. A failed swap has already put the old
// files back when it returns.
void autoupdate(const std::string& release_store_url) {
  auto lib = GetSharedLibConfig();
  if (!lib)
    base::log::Fatal().Err(lib.error()).Msg("get shared library config");

  Updater updater;
  updater.CurrentVersion = config::kAppVersion;
  updater.ApiURL = release_store_url;
  updater.CmdName = "autoupdate";
  updater.BinURL = release_store_url;
  updater.Dir = "autoupdate/";
  updater.ArchiveMode = true;
  updater.ExtraFiles = {lib->file_name};
  updater.ArchiveFormat = lib->archive_format;
  updater.Verbose = true;
  updater.ForceCheck = true;
  updater.OnSuccessfulUpdate = [] { base::log::Info().Msg("update installed and waiting for application restart"); };
  // The process may end while the task runs; let it end only between swaps, never in the middle of one.
  base::AtExit(WaitForSwaps);
  if (auto st = updater.BackgroundRun(); !st)
    base::log::Error().Err(st.error()).Msg("update app");
}

}  // namespace velmo::selfupdate
