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

CommandLine readCommandLine(const std::vector<Argument>& arguments,
                            const std::vector<std::string>& options) {
  CommandLine line;
  bool optionsEnded = false;
  for (const Argument& argument : arguments) {
    const std::string& text = argument.text;
    if (optionsEnded || text == "-" || text.empty() || text[0] != '-') {
      line.operands.push_back(argument);
    } else if (text == "--") {
      optionsEnded = true;
    } else if (text == "--help" || text == "-h" || text == "--version") {
      if (!line.help && !line.version) {
        line.help = text != "--version";
        line.version = text == "--version";
      }
    } else if (std::find(options.begin(), options.end(), text) != options.end()) {
      if (std::find(line.options.begin(), line.options.end(), text) == line.options.end()) {
        line.options.push_back(text);
      }
    } else if (line.error.empty()) {
      const std::string name = text.substr(0, text.find('='));
      const bool known = std::find(options.begin(), options.end(), name) != options.end() ||
                         name == "--help" || name == "--version";
      line.error = known && name != text ? "option '" + name + "' takes no value"
                                         : "unknown option '" + text + "'";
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
