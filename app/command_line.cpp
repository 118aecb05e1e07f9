/*
 * Turns the argument list into a ParseResult in one left-to-right pass. Each argument sets the
 * option, ends the scan, or returns at once with a help or error outcome. Those early returns
 * carry default options, so a flag accepted earlier in the list is dropped, and both end their
 * message with the same usage text.
 */
#include "app/command_line.h"

namespace velmo::app {
namespace {

std::string Usage(const std::string& program) {
  return "Usage of " + program + ":\n  -minimized\n    \tRun application minimized\n";
}

// Matching is exact, so "yes" or "tRUE" fails; on failure *out keeps its old value.
bool ParseBool(const std::string& text, bool* out) {
  static const char* kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (text == t)
      return *out = true, true;
  }
  for (const char* f : kFalse) {
    if (text == f)
      return *out = false, true;
  }
  return false;
}

ParseResult Failure(const std::string& program, const std::string& problem) {
  return {ParseOutcome::kError, {}, problem + "\n" + Usage(program)};
}

}  // namespace

// Everything but kHelp gives 2, kRun included, so ask only once kRun is ruled out.
int ExitStatus(ParseOutcome outcome) {
  return outcome == ParseOutcome::kHelp ? 0 : 2;
}

ParseResult ParseCommandLine(const std::string& program, const std::vector<std::string>& args) {
  ParseResult result;
  for (const std::string& arg : args) {
    // An empty argument or a lone "-" ends the options like a plain word; the size check also
    // keeps arg[1] below in range.
    if (arg.size() < 2 || arg[0] != '-')
      break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2)
        break;  // "--" ends the options
    }
    std::string name = arg.substr(dashes);
    // After two dashes are cut, "---x" leaves "-x" and "--=v" leaves "=v"; both are refused here.
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return Failure(program, "bad flag syntax: " + arg);
    std::string value;
    bool has_value = false;
    // Splits at the first '=', so "-minimized=a=b" has the value "a=b". "-minimized=" has an empty
    // value, which ParseBool rejects, unlike a bare "-minimized". The value is copied out before
    // resize cuts the name.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    if (name == "minimized") {
      bool on = true;
      if (has_value && !ParseBool(value, &on)) {
        return Failure(program, "invalid boolean value \"" + value + "\" for -" + name + ": parse error");
      }
      // A repeated option overrides the earlier one: "-minimized -minimized=0" ends as false.
      result.options.minimized = on;
      continue;
    }
    if (name == "h" || name == "help")
      return {ParseOutcome::kHelp, {}, Usage(program)};
    return Failure(program, "flag provided but not defined: -" + name);
  }
  return result;
}

}  // namespace velmo::app
