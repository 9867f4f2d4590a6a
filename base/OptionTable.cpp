/*
 * Keeps the options in one list that Parse searches and Help prints. An entry is either a flag,
 * with a pointer to a bool, or a value option, with a reader; Parse tells them apart by the
 * pointer. Parse is const because its results go to the targets outside the table, which therefore
 * have to stay alive.
 */
#include "base/OptionTable.h"

#include <algorithm>
#include <utility>

namespace {

// Not an entry of the list: Parse tests for it before the lookup, and Help adds its line last.
constexpr std::string_view kHelpName = "--help";

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

OptionTable::OptionTable(std::string program, std::string summary)
    : program_(std::move(program)), summary_(std::move(summary)) {}

OptionTable& OptionTable::Flag(std::string name, std::string help, bool& target) {
  options_.push_back({std::move(name), "", std::move(help), nullptr, &target});
  return *this;
}

OptionTable& OptionTable::Value(std::string name, std::string valueName, std::string help,
                                OptionReader reader) {
  options_.push_back({std::move(name), std::move(valueName), std::move(help), std::move(reader),
                      nullptr});
  return *this;
}

OptionTable& OptionTable::Epilogue(std::string text) {
  epilogue_ = std::move(text);
  return *this;
}

// Names have to match in full, and the first entry wins if a name was added twice.
const OptionTable::Option* OptionTable::Find(std::string_view name) const {
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

ParsedCommandLine OptionTable::Parse(int argc, const char* const* argv) const {
  auto fail = [](std::string error) {
    return ParsedCommandLine{CommandLineOutcome::Error, std::move(error)};
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == kHelpName || arg == "-h") return {CommandLineOutcome::Help, ""};
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      return fail("unexpected argument " + Quoted(arg));
    }
    // Only the first '=' splits, so a value may contain others. Without one, equals is npos and
    // substr yields the whole argument.
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const Option* option = Find(name);
    if (option == nullptr) return fail("unknown option " + Quoted(name));

    if (option->flag != nullptr) {
      if (equals != std::string_view::npos) return fail(std::string(name) + " takes no value");
      *option->flag = true;
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      // The next argument is taken whatever it looks like, so "--seed -5" works, and in "--trace
      // --help" the file is named "--help".
      value = argv[++i];
    } else {
      return fail(std::string(name) + " needs a value");
    }
    std::string mustBe;
    if (!option->reader(value, mustBe)) {
      return fail(std::string(name) + " must be " + mustBe + ", not " + Quoted(value));
    }
  }
  return {CommandLineOutcome::Run, ""};
}

std::string OptionTable::Help() const {
  auto shown = [](const Option& option) {
    return option.valueName.empty() ? option.name : option.name + " " + option.valueName;
  };
  size_t width = kHelpName.size();
  for (const Option& option : options_) width = std::max(width, shown(option).size());
  // Two blanks, the widest left column, two blanks: a widest entry of 23 characters puts the help
  // text after 27. As no entry is wider, the resize below only pads and cuts nothing off.
  const std::string indent(2 + width + 2, ' ');

  std::string text = "Usage: " + program_ + " [options]\n";
  if (!summary_.empty()) text += summary_ + "\n";
  text += "\n";
  auto addLine = [&](const std::string& left, const std::string& help) {
    std::string line = "  " + left;
    line.resize(indent.size(), ' ');
    size_t start = 0;
    while (true) {
      const size_t newline = help.find('\n', start);
      // start is 0 only for the first line, so later ones get the blank indent. On the last line
      // newline is npos, and the oversized count makes substr take the rest.
      text += (start == 0 ? line : indent) + help.substr(start, newline - start) + "\n";
      if (newline == std::string::npos) break;
      start = newline + 1;
    }
  };
  for (const Option& option : options_) addLine(shown(option), option.help);
  addLine(std::string(kHelpName), "this text");
  if (!epilogue_.empty()) text += "\n" + epilogue_;
  return text;
}

std::string OptionTable::ErrorLine(const std::string& error) const {
  return program_ + ": " + error + " (see --help)\n";
}

OptionReader OptionText(std::string& target) {
  return [&target](std::string_view text, std::string&) {
    target = std::string(text);
    return true;
  };
}

OptionReader OptionNonEmptyText(std::string& target) {
  return [&target](std::string_view text, std::string& mustBe) {
    if (text.empty()) {
      mustBe = "some text";
      return false;
    }
    target = std::string(text);
    return true;
  };
}
