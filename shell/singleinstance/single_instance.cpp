#include "shell/singleinstance/single_instance.h"

namespace frelo::singleinstance {

base::Status FromJson(const base::Json& j, SecondInstanceData& out) {
  TRY(base::JsonField(j, "Args", out.Args));
  TRY(base::JsonField(j, "WorkingDirectory", out.WorkingDirectory));
  return base::Ok();
}

base::Json ToJson(const SecondInstanceData& data) {
  base::Json j = base::Json::object();
  j["Args"] = base::JsonOf(data.Args);
  j["WorkingDirectory"] = data.WorkingDirectory;
  return j;
}

Names NamesFor(const std::string& unique_id) {
  std::string base = "frelo-app-" + unique_id;
  return {base, base + "sim", base + "-sic", base + "-siw"};
}

std::string EncodePayload(const SecondInstanceData& data) {
  return base::JsonMarshal(ToJson(data));
}

}  // namespace frelo::singleinstance
