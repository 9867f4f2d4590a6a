/*
 * Builds one option table over a small settings struct and checks what parsing, help text and
 * error lines give back. The table writes through references into a Settings object owned by the
 * test, so that object has to outlive the table. The large parse test runs a list of argument
 * vectors, each on fresh settings, and compares outcome, error text and resulting values. The
 * remaining tests pin down what a refused value leaves behind and the exact layout of the printed
 * text.
 */
#include "base/OptionTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The defaults double as the expected values of everything a case does not touch. Both strings
// start non-empty, so that storing an empty value is a visible change.
struct Settings {
  bool verbose = false;
  int count = 5;
  uint16_t port = 80;
  std::string name = "default";
  std::string label = "default";
};

// The options are bound to the caller's fields, not to anything inside the table, which is why the
// table can be returned by value and parsed later.
OptionTable TestTable(Settings& settings) {
  OptionTable table("prog", "Does things.\nSecond summary line.");
  table.Flag("--verbose", "say more", settings.verbose)
      .Value("--count", "N", "how many (1..10)", OptionNumber(settings.count, 1, 10))
      .Value("--port", "N", "a port\n0 picks one", OptionNumber<uint16_t>(settings.port, 0, 65535))
      .Value("--name", "TEXT", "never empty", OptionNonEmptyText(settings.name))
      .Value("--label", "TEXT", "may be empty", OptionText(settings.label))
      .Epilogue("Notes at the end.\n");
  return table;
}

// The arguments leave out the program name, and the expected settings count only for the Run
// outcome.
struct ParseCase {
  std::vector<const char*> args;
  CommandLineOutcome outcome;
  std::string error;
  Settings expected;
};

// Starts from the defaults, so a case states just its difference. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture.
Settings With(void (*change)(Settings&)) {
  Settings settings;
  change(settings);
  return settings;
}

TEST(OptionTable, ParsesEachKindOfOptionAndNamesWhatIsWrong) {
  using enum CommandLineOutcome;
  // Some rows fix less obvious rules: a repeated option keeps its last value, "--name --count"
  // takes the second word as text although it looks like an option, and "--label=a=b" splits at
  // the first equals sign. Arguments are judged from left to right, so "--help --bogus" gives Help
  // while "--bogus --help" gives Error.
  const std::vector<ParseCase> cases = {
      {{}, Run, "", {}},
      {{"--verbose"}, Run, "", With([](Settings& s) { s.verbose = true; })},
      {{"--count", "7"}, Run, "", With([](Settings& s) { s.count = 7; })},
      {{"--count=7"}, Run, "", With([](Settings& s) { s.count = 7; })},
      {{"--count", "3", "--count", "4"}, Run, "", With([](Settings& s) { s.count = 4; })},
      {{"--port", "0"}, Run, "", With([](Settings& s) { s.port = 0; })},
      {{"--port", "65535"}, Run, "", With([](Settings& s) { s.port = 65535; })},
      {{"--name", "--count"}, Run, "", With([](Settings& s) { s.name = "--count"; })},
      {{"--label", ""}, Run, "", With([](Settings& s) { s.label = ""; })},
      {{"--label="}, Run, "", With([](Settings& s) { s.label = ""; })},
      {{"--label=a=b"}, Run, "", With([](Settings& s) { s.label = "a=b"; })},
      {{"--count", "11"}, Error, "--count must be a number from 1 to 10, not '11'", {}},
      {{"--count", "0"}, Error, "--count must be a number from 1 to 10, not '0'", {}},
      {{"--count", "7x"}, Error, "--count must be a number from 1 to 10, not '7x'", {}},
      {{"--count", " 7"}, Error, "--count must be a number from 1 to 10, not ' 7'", {}},
      {{"--count="}, Error, "--count must be a number from 1 to 10, not ''", {}},
      {{"--count", "99999999999999999999"},
       Error,
       "--count must be a number from 1 to 10, not '99999999999999999999'",
       {}},
      {{"--port", "-1"}, Error, "--port must be a number from 0 to 65535, not '-1'", {}},
      {{"--port", "65536"}, Error, "--port must be a number from 0 to 65535, not '65536'", {}},
      {{"--name", ""}, Error, "--name must be some text, not ''", {}},
      {{"--count"}, Error, "--count needs a value", {}},
      {{"--verbose=yes"}, Error, "--verbose takes no value", {}},
      {{"--bogus"}, Error, "unknown option '--bogus'", {}},
      {{"--bogus=1"}, Error, "unknown option '--bogus'", {}},
      {{"--Count", "7"}, Error, "unknown option '--Count'", {}},
      {{"stray"}, Error, "unexpected argument 'stray'", {}},
      {{"-v"}, Error, "unexpected argument '-v'", {}},
      {{"--"}, Error, "unexpected argument '--'", {}},
      {{"--help"}, Help, "", {}},
      {{"-h"}, Help, "", {}},
      {{"--help", "--bogus"}, Help, "", {}},
      {{"--bogus", "--help"}, Error, "unknown option '--bogus'", {}},
  };
  for (const ParseCase& c : cases) {
    std::vector<const char*> argv = {"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string shown;
    // The brackets keep an empty argument visible: {"--label", ""} is traced as " [--label] []".
    for (const char* arg : c.args) shown += std::string(" [") + arg + "]";
    SCOPED_TRACE("args:" + shown);

    Settings settings;
    const ParsedCommandLine parsed = TestTable(settings).Parse(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.outcome, c.outcome);
    EXPECT_EQ(parsed.error, c.error);
    // Parsed values matter just for Run. For Help and Error the outcome and error text are the
    // whole check.
    if (c.outcome != Run) continue;
    EXPECT_EQ(settings.verbose, c.expected.verbose);
    EXPECT_EQ(settings.count, c.expected.count);
    EXPECT_EQ(settings.port, c.expected.port);
    EXPECT_EQ(settings.name, c.expected.name);
    EXPECT_EQ(settings.label, c.expected.label);
  }
}

TEST(OptionTable, RefusedValueLeavesTheTargetAlone) {
  Settings settings;
  const char* argv[] = {"prog", "--count", "12"};
  ASSERT_EQ(TestTable(settings).Parse(3, argv).outcome, CommandLineOutcome::Error);
  // 12 lies above the upper bound of 10, so count keeps its default of 5 instead of being clamped
  // or half written.
  EXPECT_EQ(settings.count, 5);
}

TEST(OptionTable, HelpListsEveryOptionInOneColumn) {
  Settings settings;
  // The texts start at column 16: two spaces, the 12 characters of "--label TEXT" as the longest
  // entry, and two more spaces. A line break inside a text continues at that same column, and the
  // --help line appears although TestTable never declares it.
  EXPECT_EQ(TestTable(settings).Help(),
            "Usage: prog [options]\n"
            "Does things.\n"
            "Second summary line.\n"
            "\n"
            "  --verbose     say more\n"
            "  --count N     how many (1..10)\n"
            "  --port N      a port\n"
            "                0 picks one\n"
            "  --name TEXT   never empty\n"
            "  --label TEXT  may be empty\n"
            "  --help        this text\n"
            "\n"
            "Notes at the end.\n");
}

TEST(OptionTable, ErrorLineNamesTheProgramAndPointsToHelp) {
  Settings settings;
  EXPECT_EQ(TestTable(settings).ErrorLine("unknown option '--x'"),
            "prog: unknown option '--x' (see --help)\n");
}

}  // namespace
