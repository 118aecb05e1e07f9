// The single-instance hand-over: the JSON text a second start sends over the local socket, decoded as the first
// process decodes it (any text, a record only when it is an object that reads without error).
//
// Property: a record that decodes is encoded by EncodePayload (the sender's side) as text that decodes to the same
// arguments and working directory.
#include <cstddef>
#include <cstdint>

#include "base/json.h"
#include "fuzz/fuzz_check.h"
#include "shell/singleinstance/single_instance.h"

namespace si = frelo::singleinstance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = base::JsonParse(velmo::fuzz::AsText(data, size));
  si::SecondInstanceData record;
  if (!json || !json->is_object() || !si::FromJson(*json, record))
    return 0;

  const std::string payload = si::EncodePayload(record);
  auto sent = base::JsonParse(payload);
  FUZZ_CHECK(sent.has_value() && sent->is_object(), "payload is not a JSON object: " + payload);
  si::SecondInstanceData received;
  FUZZ_CHECK(si::FromJson(*sent, received).has_value(), "payload does not decode: " + payload);
  FUZZ_CHECK(received.Args == record.Args && received.WorkingDirectory == record.WorkingDirectory,
             "hand-over changes the record: " + payload);
  return 0;
}
