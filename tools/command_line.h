// What qcpu-record and qcpu-replay share of their command lines: the arguments as the program
// was given them (narrowed for messages on Windows, where they arrive as wide characters), and
// --help and --version.
#ifndef QCPU_TOOLS_COMMAND_LINE_H_
#define QCPU_TOOLS_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace qcpu {

// One command-line argument: its text for messages and, on Windows, the wide form that names a
// file exactly.
struct Argument {
  std::string text;  // ASCII; on Windows a character outside it shows as '?'
#ifdef _WIN32
  std::wstring wide;
#endif
};

// The arguments after the program's name.
#ifdef _WIN32
std::vector<Argument> argumentsOf(int argc, wchar_t** argv);
#else
std::vector<Argument> argumentsOf(int argc, char** argv);
#endif

// Runs a tool's command on its arguments and gives its exit status: `failure` when an exception
// escapes the command (said on standard error as "TOOL: what"), and the status for lost output
// when what the command wrote could not reach standard output's reader.
int runTool(const char* tool, int failure, int (*command)(const std::vector<Argument>&),
            const std::vector<Argument>& arguments);

// When the arguments are exactly "--help" or exactly "--version", prints the usage or
// "TOOL VERSION" to standard output and returns true.
bool printedHelpOrVersion(const std::vector<Argument>& arguments, const char* tool,
                          const char* version, const char* usage);

}  // namespace qcpu

#endif  // QCPU_TOOLS_COMMAND_LINE_H_
