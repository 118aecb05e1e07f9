/*
 * Feeds argument lists to the parser and compares outcome, option and the complete message text,
 * then checks the exit statuses.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace velmo::app {
namespace {

// Spelled out instead of taken from the parser, so a change to the usage text, even to its spaces
// and tab, has to be repeated here.
const char kUsage[] = "Usage of velmoapp:\n  -minimized\n    \tRun application minimized\n";

TEST(CommandLineTest, Table) {
  // Rows for help and errors expect minimized to be false, since those results carry default
  // options. Run rows expect an empty message.
  struct Case {
    std::vector<std::string> args;
    ParseOutcome outcome;
    bool minimized;
    std::string message;
  } cases[] = {
      {{}, ParseOutcome::kRun, false, ""},
      {{"-minimized"}, ParseOutcome::kRun, true, ""},
      {{"--minimized"}, ParseOutcome::kRun, true, ""},
      {{"--minimized=true"}, ParseOutcome::kRun, true, ""},
      {{"-minimized=false"}, ParseOutcome::kRun, false, ""},
      {{"-minimized=T"}, ParseOutcome::kRun, true, ""},
      {{"-minimized=0"}, ParseOutcome::kRun, false, ""},
      {{"--minimized", "extra", "-bogus"}, ParseOutcome::kRun, true, ""},  // stops at the first non-option
      {{"--", "-bogus"}, ParseOutcome::kRun, false, ""},
      {{"-h"}, ParseOutcome::kHelp, false, kUsage},
      {{"--help"}, ParseOutcome::kHelp, false, kUsage},
      {{"-bogus"}, ParseOutcome::kError, false, std::string("flag provided but not defined: -bogus\n") + kUsage},
      {{"-minimized=yes"},
       ParseOutcome::kError,
       false,
       std::string("invalid boolean value \"yes\" for -minimized: parse error\n") + kUsage},
      {{"---minimized"}, ParseOutcome::kError, false, std::string("bad flag syntax: ---minimized\n") + kUsage},
  };
  for (const auto& c : cases) {
    // The joined arguments label a failing row; the row without arguments has an empty label.
    std::string joined;
    for (const auto& a : c.args)
      joined += a + " ";
    SCOPED_TRACE(joined);
    ParseResult r = ParseCommandLine("velmoapp", c.args);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.options.minimized, c.minimized);
    EXPECT_EQ(r.message, c.message);
  }
  // Only these two outcomes have a meaningful exit status; kRun is left out.
  EXPECT_EQ(ExitStatus(ParseOutcome::kHelp), 0);
  EXPECT_EQ(ExitStatus(ParseOutcome::kError), 2);
}

}  // namespace
}  // namespace velmo::app
