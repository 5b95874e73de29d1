/*
 * Turns a tool's raw arguments into a parsed command line, and frames the run with shared error
 * reporting and exit statuses. The arguments are first copied into Argument values, which on
 * Windows hold a wide and an ASCII form. Parsing goes by the ASCII text and never stops early: a
 * fault is recorded in the result's error field, which the caller has to check, and refusing the
 * line or answering help and version are separate calls. Running the command turns exceptions into
 * the caller's failure status, then lets the output check settle the final one.
 */
#include "tools/command_line.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "tools/tool_output.h"

namespace qcpu {

#ifdef _WIN32
std::vector<Argument> argumentsOf(int argc, wchar_t** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) {
    Argument argument;
    argument.wide = argv[i];
    // Adds exactly one char of text for each wide one, so an offset found in text also cuts wide
    // at the same place.
    for (const wchar_t* c = argv[i]; *c != L'\0'; ++c) {
      // Messages are ASCII; a character outside it shows as '?'.
      argument.text += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    arguments.push_back(argument);
  }
  return arguments;
}
#else
std::vector<Argument> argumentsOf(int argc, char** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(Argument{argv[i]});
  }
  return arguments;
}
#endif

int runTool(const char* tool, int failure, int (*command)(const std::vector<Argument>&),
            const std::vector<Argument>& arguments) {
  // Stays at failure if the command throws, since the assignment below then never happens.
  int status = failure;
  try {
    status = command(arguments);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", tool);
  }
  // What was written and did not reach its reader is no success.
  return exitStatusAfterOutput(tool, status);
}

// Looks up by the option's long name, under which values are stored even when the short one was
// typed. The pointer goes into values, so adding to values can invalidate it.
const Argument* CommandLine::value(const std::string& name) const {
  const auto given = std::find_if(values.begin(), values.end(),
                                  [&name](const auto& value) { return value.first == name; });
  return given == values.end() ? nullptr : &given->second;
}

namespace {

// The value option that `text` names, by either name; null when none does.
const ValueOption* valueOptionNamed(const std::string& text,
                                    const std::vector<ValueOption>& valueOptions) {
  const auto named =
      std::find_if(valueOptions.begin(), valueOptions.end(), [&text](const ValueOption& option) {
        // An empty shortName means the option has none; without this test an empty text would
        // match it.
        return text == option.name || (!option.shortName.empty() && text == option.shortName);
      });
  return named == valueOptions.end() ? nullptr : &*named;
}

// The part of an argument from `at` on, in both of its forms.
Argument tail(const Argument& argument, size_t at) {
  Argument part;
  part.text = argument.text.substr(at);
#ifdef _WIN32
  part.wide = argument.wide.substr(at);  // one character of text for each wide one
#endif
  return part;
}

}  // namespace

CommandLine readCommandLine(const std::vector<Argument>& arguments,
                            const std::vector<std::string>& options,
                            const std::vector<ValueOption>& valueOptions) {
  CommandLine line;
  // Only records the fault; the loop goes on through the remaining arguments.
  const auto refuse = [&line](const std::string& error) {
    if (line.error.empty()) {
      line.error = error;  // the first fault of the line is the one said
    }
  };
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Argument& argument = arguments[i];
    const std::string& text = argument.text;
    // Without '=' the find gives npos and name equals text, so name != text below means that a '='
    // is present.
    const std::string name = text.substr(0, text.find('='));
    const ValueOption* valueOption = valueOptionNamed(text, valueOptions);
    const ValueOption* longValueOption =
        name != text && name.rfind("--", 0) == 0 ? valueOptionNamed(name, valueOptions) : nullptr;
    if (optionsEnded || text == "-" || text.empty() || text[0] != '-') {
      line.operands.push_back(argument);
    } else if (text == "--") {
      optionsEnded = true;
    } else if (valueOption != nullptr || longValueOption != nullptr) {
      const ValueOption& option = valueOption != nullptr ? *valueOption : *longValueOption;
      const bool attached = valueOption == nullptr;  // --name=VALUE
      const bool hasNext = i + 1 < arguments.size();
      // With "--cpu=3", name is "--cpu" and the tail from offset 6 is "3". The separate form
      // consumes the next argument whatever it looks like, even one starting with '-'. A missing
      // value becomes an empty one, refused just below.
      const Argument value =
          attached ? tail(argument, name.size() + 1) : (hasNext ? arguments[++i] : Argument{});
      if (value.text.empty()) {
        refuse("option '" + (attached ? name : text) + "' needs a value");
      } else if (line.value(option.name) != nullptr) {
        refuse("option '" + (attached ? name : text) + "' given twice");
      } else {
        line.values.emplace_back(option.name, value);
      }
    } else if (text == "--help" || text == "-h" || text == "--version") {
      // The first of help and version wins, so at most one is set.
      if (!line.help && !line.version) {
        line.help = text != "--version";
        line.version = text == "--version";
      }
    } else if (std::find(options.begin(), options.end(), text) != options.end()) {
      if (std::find(line.options.begin(), line.options.end(), text) == line.options.end()) {
        line.options.push_back(text);
      }
    } else {
      const bool known = std::find(options.begin(), options.end(), name) != options.end() ||
                         name == "--help" || name == "--version";
      refuse(known && name != text ? "option '" + name + "' takes no value"
                                   : "unknown option '" + text + "'");
    }
  }
  return line;
}

bool answerHelpOrVersion(const CommandLine& line, const char* tool, const char* version,
                         const char* usage) {
  if (line.help) {
    std::fputs(usage, stdout);
  } else if (line.version) {
    std::printf("%s %s\n", tool, version);
  }
  return line.help || line.version;
}

int refuseCommandLine(const char* tool, const std::string& problem, const char* usage) {
  const std::string text = usage;
  std::fprintf(stderr, "%s: %s\n%s\n", tool, problem.c_str(),
               text.substr(0, text.find('\n')).c_str());
  return kBadInput;
}

}  // namespace qcpu
