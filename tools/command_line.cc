#include "tools/command_line.h"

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

bool printedHelpOrVersion(const std::vector<Argument>& arguments, const char* tool,
                          const char* version, const char* usage) {
  if (arguments.size() != 1) {
    return false;
  }
  if (arguments[0].text == "--help") {
    std::fputs(usage, stdout);
    return true;
  }
  if (arguments[0].text == "--version") {
    std::printf("%s %s\n", tool, version);
    return true;
  }
  return false;
}

}  // namespace qcpu
