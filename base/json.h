// JSON helpers on nlohmann::ordered_json.
//
// Records are read and written by hand-written functions found by argument-dependent lookup:
//   Status FromJson(const Json&, Record&);   Json ToJson(const Record&);
// Reading follows one set of rules everywhere: exact keys, unknown keys skipped, a null value leaves a field as it
// was (an optional becomes empty), a value of the wrong type is an error. No function here throws.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that `JsonParse` accepts. Parsed values are later copied, compared and
// written by code that recurses once per level, so a value nested without bound from outside (a page message, a
// server's answer) would exhaust the stack; no document of ours comes near this depth.
inline constexpr int kMaxJsonDepth = 512;

// Parses `text`; syntax errors become Errors ("invalid JSON: ..."). Text nested deeper than `kMaxJsonDepth` is
// refused before it is parsed: "invalid JSON: nested deeper than 512 levels".
[[nodiscard]] Result<Json> JsonParse(std::string_view text);

// Compact JSON in which "<", ">", "&", U+2028 and U+2029 are written as \u escapes, so the text can be placed in
// a script or an HTML document safely.
std::string JsonMarshal(const Json& value);

// The shortest text that reads back as the same 32-bit / 64-bit float ("0.1", "1e-7", "5").
std::string FormatFloat32(float value);
std::string FormatFloat64(double value);
// JSON numbers that serialise in that shortest form (integral values without ".0").
Json JsonFloat32(float value);
Json JsonFloat64(double value);

// A short name of a JSON value's type for error texts: "string", "number", "bool", "object", "array", "null".
std::string JsonTypeName(const Json& value);

namespace json_internal {
Error TypeError(const Json& value, std::string_view want);
}

// ---- Decoding single values -------------------------------------------------------------------------------
[[nodiscard]] Status JsonGet(const Json& j, std::string& out);
[[nodiscard]] Status JsonGet(const Json& j, bool& out);
[[nodiscard]] Status JsonGet(const Json& j, float& out);
[[nodiscard]] Status JsonGet(const Json& j, double& out);
[[nodiscard]] inline Status JsonGet(const Json& j, Json& out) {
  out = j;
  return Ok();
}

template <std::integral T>
requires(!std::same_as<T, bool>) [[nodiscard]] Status JsonGet(const Json& j, T& out) {
  if (j.is_null())
    return Ok();
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return Fail(json_internal::TypeError(j, "integer in range"));
    }
    out = static_cast<T>(v);
    return Ok();
  }
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
      return Fail(json_internal::TypeError(j, "integer in range"));
    }
    out = static_cast<T>(v);
    return Ok();
  }
  return Fail(json_internal::TypeError(j, "integer"));
}

// Records: anything with an ADL FromJson.
template <typename T>
requires requires(const Json& j, T& t) {
  { FromJson(j, t) } -> std::same_as<Status>;
}
[[nodiscard]] Status JsonGet(const Json& j, T& out) {
  if (j.is_null())
    return Ok();
  if (!j.is_object())
    return Fail(json_internal::TypeError(j, "object"));
  return FromJson(j, out);
}

template <typename T>
[[nodiscard]] Status JsonGet(const Json& j, std::optional<T>& out) {
  if (j.is_null()) {
    out.reset();
    return Ok();
  }
  T value{};
  if (out)
    value = *out;
  TRY(JsonGet(j, value));
  out = std::move(value);
  return Ok();
}

template <typename T>
[[nodiscard]] Status JsonGet(const Json& j, std::vector<T>& out) {
  if (j.is_null()) {
    out.clear();
    return Ok();
  }
  if (!j.is_array())
    return Fail(json_internal::TypeError(j, "array"));
  std::vector<T> items;
  items.reserve(j.size());
  for (const auto& e : j) {
    T item{};
    TRY(JsonGet(e, item));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return Ok();
}

template <typename T>
[[nodiscard]] Status JsonGet(const Json& j, std::map<std::string, T>& out) {
  if (j.is_null()) {
    out.clear();
    return Ok();
  }
  if (!j.is_object())
    return Fail(json_internal::TypeError(j, "object"));
  for (auto it = j.begin(); it != j.end(); ++it) {
    T item{};
    TRY(JsonGet(it.value(), item));
    out[it.key()] = std::move(item);
  }
  return Ok();
}

// Reads `obj[key]` into `out` when the key is present; a missing key leaves `out` unchanged. Errors name the key:
// "json: field \"key\": cannot use number as string".
template <typename T>
[[nodiscard]] Status JsonField(const Json& obj, std::string_view key, T& out) {
  auto it = obj.find(key);
  if (it == obj.end())
    return Ok();
  Status st = JsonGet(*it, out);
  if (!st)
    return Fail(Error::Wrap(st.error(), "json: field \"" + std::string(key) + "\""));
  return Ok();
}

// Parses text and decodes it into a record.
template <typename T>
[[nodiscard]] Status JsonUnmarshal(std::string_view text, T& out) {
  Json j = TRY(JsonParse(text));
  return JsonGet(j, out);
}

// ---- Encoding --------------------------------------------------------------------------------------------
inline Json JsonOf(const std::string& v) {
  return v;
}
inline Json JsonOf(const char* v) {
  return v;
}
inline Json JsonOf(bool v) {
  return v;
}
inline Json JsonOf(float v) {
  return JsonFloat32(v);
}
inline Json JsonOf(double v) {
  return JsonFloat64(v);
}
inline Json JsonOf(const Json& v) {
  return v;
}
template <std::integral T>
requires(!std::same_as<T, bool>) Json JsonOf(T v) {
  return v;
}
template <typename T>
requires requires(const T& t) {
  { ToJson(t) } -> std::same_as<Json>;
}
Json JsonOf(const T& v) {
  return ToJson(v);
}
template <typename T>
Json JsonOf(const std::vector<T>& v) {
  Json arr = Json::array();
  for (const auto& e : v)
    arr.push_back(JsonOf(e));
  return arr;
}
template <typename T>
Json JsonOf(const std::map<std::string, T>& v) {
  Json obj = Json::object();
  for (const auto& [k, e] : v)
    obj[k] = JsonOf(e);
  return obj;
}
template <typename T>
Json JsonOf(const std::optional<T>& v) {
  return v ? JsonOf(*v) : Json(nullptr);
}

// Sets obj[key]; an absent optional is omitted.
template <typename T>
void JsonPut(Json& obj, std::string_view key, const T& value) {
  obj[std::string(key)] = JsonOf(value);
}
template <typename T>
void JsonPut(Json& obj, std::string_view key, const std::optional<T>& value) {
  if (value)
    obj[std::string(key)] = JsonOf(*value);
}

}  // namespace base
