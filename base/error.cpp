/*
 * Builds errors as shared immutable data linked to their causes; Is walks those links comparing
 * addresses, so a copy matches its original while a separately built error with the same text does
 * not.
 */
#include "base/error.h"

namespace base {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Data>(Data{std::move(message), nullptr}));
}

Error Error::Wrap(const Error& cause, std::string_view context) {
  std::string text(context);
  text += ": ";
  text += cause.message();
  return WithCause(std::move(text), cause);
}

Error Error::WithCause(std::string message, const Error& cause) {
  return Error(std::make_shared<const Data>(Data{std::move(message), std::make_shared<const Error>(cause)}));
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->data_ == target.data_)
      return true;
  }
  return false;
}

}  // namespace base
