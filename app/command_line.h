// The program's command line: one boolean option, `minimized`.
#pragma once

#include <string>
#include <vector>

namespace velmo::app {

struct CommandLine {
  bool minimized = false;
};

enum class ParseOutcome { kRun, kHelp, kError };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kRun;
  CommandLine options;
  // For kHelp and kError: what goes to standard error (the problem, if any, then the usage text).
  std::string message;
};

// Parses the arguments after the program name. Options are "-name" or "--name", optionally "=value"; parsing
// stops at the first argument that is not an option or after "--".
ParseResult ParseCommandLine(const std::string& program, const std::vector<std::string>& args);

// The exit status for an outcome: 0 for help, 2 for an error.
int ExitStatus(ParseOutcome outcome);

}  // namespace velmo::app
