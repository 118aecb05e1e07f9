#include "app/selfupdate/selfupdate.h"

namespace velmo::selfupdate {

// Placeholder until the project's HTTP client lands; replaced by the real GET.
base::Result<std::unique_ptr<ReadCloser>> HTTPRequester::Fetch(const std::string& url) {
  return base::Fail("bad http status from " + url + ": no HTTP client in this build");
}

}  // namespace velmo::selfupdate
