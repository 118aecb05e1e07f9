#include "app/selfupdate/selfupdate.h"
#include "base/http/http.h"

namespace velmo::selfupdate {
namespace {

// The body of an answer that broke off: reading it fails with the transfer's error, as reading the network would.
class CutShortReadCloser final : public ReadCloser {
 public:
  explicit CutShortReadCloser(base::Error err) : err_(std::move(err)) {}
  base::Result<size_t> Read(std::span<char>) override { return base::Fail(err_); }
  base::Status Close() override { return base::Ok(); }

 private:
  base::Error err_;
};

}  // namespace

// A plain GET through the process-wide client, which has no time limit of its own.
base::Result<std::unique_ptr<ReadCloser>> HTTPRequester::Fetch(const std::string& url) {
  base::http::Request req;
  req.method = "GET";
  req.url = url;
  auto res = base::http::DefaultClient().Do(base::Context::Background(), req);
  if (!res && res.error().Is(base::http::ErrBodyRead())) {
    // The status came before the body broke off, so it is judged first, as for any answer.
    if (base::http::BodyReadStatusCode(res.error()) != 200)
      return base::Fail("bad http status from " + url + ": " + base::http::BodyReadStatus(res.error()));
    return std::make_unique<CutShortReadCloser>(res.error());
  }
  if (!res)
    return base::Fail(res.error());
  if (res->status_code != 200)
    return base::Fail("bad http status from " + url + ": " + res->status);
  return std::make_unique<StringReadCloser>(std::move(res->body));
}

}  // namespace velmo::selfupdate
