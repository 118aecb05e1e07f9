/*
 * Parses JSON text into values, writes values as compact text, formats floats and decodes single
 * scalars, reporting syntax and type errors as results. Parsing counts brackets in a flat scan
 * first, then runs the library parser, and parses a second time only to word an error. The 32-bit
 * and 64-bit float functions share two templates, in which the argument type decides how many
 * digits are needed. The scalar readers share one contract: null succeeds and leaves the output
 * alone, and a wrong type fails before the output is written.
 */
#include "base/json.h"

#include <charconv>
#include <cstdio>

namespace base {
namespace {

// True when `text` opens more than `limit` arrays or objects at once. Brackets inside strings do not count; the
// text need not be well-formed, since the parser judges that afterwards.
bool NestedDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // The limit itself passes: with a limit of 512, the 513th open bracket returns true and
        // the rest of the text is not scanned.
        if (++depth > limit)
          return true;
        break;
      case ']':
      case '}':
        // Stops at zero, so that stray closing brackets cannot offset later opening ones: "]"
        // followed by 513 "[" still counts to 513.
        if (depth > 0)
          --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

Result<Json> JsonParse(std::string_view text) {
  if (NestedDeeperThan(text, kMaxJsonDepth)) {
    return Fail("invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, the parser reports a syntax error by returning a discarded value.
  if (j.is_discarded()) {
    // Parse once more with exceptions only to obtain the reason.
    try {
      Json ignored = Json::parse(text.begin(), text.end());
      (void)ignored;
    } catch (const Json::exception& e) {
      std::string what = e.what();
      // nlohmann prefixes "[json.exception.parse_error.101] "; keep the human part.
      auto pos = what.find("] ");
      return Fail("invalid JSON: " + (pos == std::string::npos ? what : what.substr(pos + 2)));
    }
    return Fail("invalid JSON");
  }
  return j;
}

std::string JsonMarshal(const Json& value) {
  // The replace handler substitutes U+FFFD for invalid UTF-8, where the default handler would
  // throw. Other non-ASCII text stays as raw UTF-8, which is why the loop below compares bytes.
  std::string raw = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      // U+2028 is E2 80 A8 and U+2029 is E2 80 A9. Other characters that start with E2, such as
      // the euro sign (E2 82 AC), fail the test and are copied byte by byte.
      case '\xE2':
        if (i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
          out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
          break;
        }
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

template <typename F>
std::string FormatFloat(F value) {
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value > 0 ? "+Inf" : "-Inf";
  // Fixed form is used only below 1e21, so it has at most 21 digits before the point, and 64 bytes
  // hold either form.
  char buf[64];
  F abs = std::fabs(value);
  // Zero is kept out of the exponent form, or it would read "0e+00".
  bool exponent = abs != 0 && (abs < static_cast<F>(1e-6) || abs >= static_cast<F>(1e21));
  auto res =
      std::to_chars(buf, buf + sizeof buf, value, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (exponent) {
    // "1e-07" -> "1e-7", as the shortest exponent form reads.
    auto e = text.find('e');
    if (e != std::string::npos && e + 3 < text.size() && text[e + 2] == '0')
      text.erase(e + 2, 1);
  }
  return text;
}

// Integral values below 1e18 fit an int64 and become JSON integers, so 5.0 is written as "5".
// Others go through their shortest text: widening 0.1f directly would give 0.10000000149011612,
// while reading "0.1" back as a double gives a value that is written as 0.1.
template <typename F>
Json JsonFloat(F value) {
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e18) {
    return static_cast<std::int64_t>(value);
  }
  std::string text = FormatFloat(value);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

}  // namespace

std::string FormatFloat32(float value) {
  return FormatFloat(value);
}
std::string FormatFloat64(double value) {
  return FormatFloat(value);
}
Json JsonFloat32(float value) {
  return JsonFloat(value);
}
Json JsonFloat64(double value) {
  return JsonFloat(value);
}

std::string JsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::null:
      return "null";
    // Covers the library's binary and discarded kinds.
    default:
      return "value";
  }
}

namespace json_internal {
Error TypeError(const Json& value, std::string_view want) {
  return Error::New("cannot use " + JsonTypeName(value) + " as " + std::string(want));
}
}  // namespace json_internal

Status JsonGet(const Json& j, std::string& out) {
  if (j.is_null())
    return Ok();
  if (!j.is_string())
    return Fail(json_internal::TypeError(j, "string"));
  out = j.get<std::string>();
  return Ok();
}

Status JsonGet(const Json& j, bool& out) {
  if (j.is_null())
    return Ok();
  if (!j.is_boolean())
    return Fail(json_internal::TypeError(j, "bool"));
  out = j.get<bool>();
  return Ok();
}

Status JsonGet(const Json& j, double& out) {
  if (j.is_null())
    return Ok();
  if (!j.is_number())
    return Fail(json_internal::TypeError(j, "number"));
  out = j.get<double>();
  return Ok();
}

Status JsonGet(const Json& j, float& out) {
  if (j.is_null())
    return Ok();
  if (!j.is_number())
    return Fail(json_internal::TypeError(j, "number"));
  double d = j.get<double>();
  // Checked before narrowing, since 1e39 is a valid double but lies beyond the largest float,
  // about 3.4e38. Digits that a float cannot hold are rounded without an error.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
    return Fail(json_internal::TypeError(j, "float32 in range"));
  }
  out = static_cast<float>(d);
  return Ok();
}

}  // namespace base
