#include "app/selfupdate/selfupdate.h"
#include "base/http/http.h"

namespace velmo::selfupdate {

// A plain GET through the process-wide client, which has no time limit of its own.
base::Result<std::unique_ptr<ReadCloser>> HTTPRequester::Fetch(const std::string& url) {
  base::http::Request req;
  req.method = "GET";
  req.url = url;
  auto res = base::http::DefaultClient().Do(base::Context::Background(), req);
  if (!res)
    return base::Fail(res.error());
  if (res->status_code != 200)
    return base::Fail("bad http status from " + url + ": " + res->status);
  return std::make_unique<StringReadCloser>(std::move(res->body));
}

}  // namespace velmo::selfupdate
