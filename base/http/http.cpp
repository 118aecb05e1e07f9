// The parts of the HTTP client that every platform's form shares: its error identities and the process-wide client.
#include <charconv>

#include "base/http/http.h"

namespace base::http {

const Error& ErrClientTimeout() {
  static const Error err = Error::New("client time limit exceeded");
  return err;
}

const Error& ErrBodyRead() {
  static const Error err = Error::New("response body cut short");
  return err;
}

namespace {

// The link of a body-read error that holds the answer's status line, or nullptr.
const Error* CutAnswer(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Cause() != nullptr && *e->Cause() == ErrBodyRead())
      return e;
  }
  return nullptr;
}

}  // namespace

std::string BodyReadStatus(const Error& err) {
  const Error* cut = CutAnswer(err);
  return cut ? cut->message() : std::string();
}

int BodyReadStatusCode(const Error& err) {
  std::string status = BodyReadStatus(err);
  int code = 0;
  std::from_chars(status.data(), status.data() + status.size(), code);
  return code;
}

Client& DefaultClient() {
  static auto* client = new Client();
  return *client;
}

}  // namespace base::http
