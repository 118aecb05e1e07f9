// Builds without a tar reader: on Windows releases come as zip archives only.
#include "app/selfupdate/unpack_entry.h"

namespace velmo::selfupdate {

base::Status UnpackTarGz(std::string_view, EntrySink&) {
  return base::Fail("unsupported archive format: tar.gz");
}

}  // namespace velmo::selfupdate
