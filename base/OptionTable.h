// One table of command-line options that both parses argv and writes --help, so the two
// cannot drift apart. Shared by the game and the servers; it depends on nothing but the
// standard library.
//
// Every option is spelt "--name"; a value follows either as the next argument or after
// '=' ("--port 80" or "--port=80"). "--help" and "-h" are always there. A later
// occurrence of an option overrides an earlier one unless its reader collects them.
#pragma once

#include <charconv>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Stores one option's value where it belongs. Returns false when the text is not a valid
// value, with `mustBe` set to what it has to be ("a number from 0 to 65535"), which the
// error message quotes.
using OptionReader = std::function<bool(std::string_view text, std::string& mustBe)>;

enum class CommandLineOutcome { Run, Help, Error };

struct ParsedCommandLine {
  CommandLineOutcome outcome = CommandLineOutcome::Run;
  std::string error;  // set when outcome is Error: one line, without the program's name
};

class OptionTable {
 public:
  // `summary` follows the usage line of --help and may span several lines.
  OptionTable(std::string program, std::string summary);

  // An option without a value; sets `target` to true when present.
  OptionTable& Flag(std::string name, std::string help, bool& target);
  // An option with a value, shown as `valueName` in --help. Lines of `help` after the
  // first are indented under it.
  OptionTable& Value(std::string name, std::string valueName, std::string help,
                     OptionReader reader);
  // Text printed after the options in --help.
  OptionTable& Epilogue(std::string text);

  // Reads argv[1..argc-1] in order, calling each option's reader. Stops at the first
  // error, or at --help (what came before it has been applied).
  ParsedCommandLine Parse(int argc, const char* const* argv) const;

  std::string Help() const;
  // The line a program prints to standard error for a failed parse.
  std::string ErrorLine(const std::string& error) const;

 private:
  struct Option {
    std::string name;
    std::string valueName;  // empty for a flag
    std::string help;
    OptionReader reader;
    bool* flag = nullptr;
  };

  const Option* Find(std::string_view name) const;

  std::string program_;
  std::string summary_;
  std::string epilogue_;
  std::vector<Option> options_;
};

// Readers for the common kinds of value.
OptionReader OptionText(std::string& target);          // any text, the empty one too
OptionReader OptionNonEmptyText(std::string& target);  // refuses ""
// A decimal integer from low to high inclusive, with no sign for unsigned types and no
// stray characters.
template <typename T>
OptionReader OptionNumber(T& target, T low, T high) {
  return [&target, low, high](std::string_view text, std::string& mustBe) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
      mustBe = "a number from " + std::to_string(low) + " to " + std::to_string(high);
      return false;
    }
    target = value;
    return true;
  };
}
