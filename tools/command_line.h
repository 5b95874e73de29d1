// What qcpu-record and qcpu-replay share of their command lines: the arguments as the program
// was given them (narrowed for messages on Windows, where they arrive as wide characters), the
// reading of options, --help and --version, and the end of a run.
#ifndef QCPU_TOOLS_COMMAND_LINE_H_
#define QCPU_TOOLS_COMMAND_LINE_H_

#include <string>
#include <utility>
#include <vector>

#include "files/argument.h"

namespace qcpu {

// The arguments after the program's name.
#ifdef _WIN32
std::vector<Argument> argumentsOf(int argc, wchar_t** argv);
#else
std::vector<Argument> argumentsOf(int argc, char** argv);
#endif

// An option that takes a value: "--name VALUE" or "--name=VALUE", and "-x VALUE" when it has a
// short name.
struct ValueOption {
  std::string name;       // "--output"
  std::string shortName;  // "-o"; empty for none
};

// A tool's command line, read.
struct CommandLine {
  bool help = false;                 // --help or -h, anywhere
  bool version = false;              // --version, anywhere (the first of the two given wins)
  std::vector<std::string> options;  // the tool's own options given, each once, in order
  std::vector<std::pair<std::string, Argument>> values;  // each value option given: name, value
  std::vector<Argument> operands;                        // the other arguments, in order
  std::string error;  // what is wrong with the line; empty when nothing is

  // The value given to the value option `name`; null when it was not given.
  const Argument* value(const std::string& name) const;
};

// Reads the arguments against the options that a tool takes: `options` take no value, and
// `valueOptions` one. An option without a value given twice counts once. "-" is an operand
// (standard input), and so is every argument after "--". Any other argument that starts with
// '-' is an option: one the tool does not take is an error ("unknown option 'X'"), and so is
// "--name=VALUE" for one that takes no value ("option '--name' takes no value"). A value
// option takes the next argument, whatever it is, or the text after its '='; without a value,
// with an empty one, or given twice it is an error, named as the line gives it ("option '-o'
// needs a value", "option '--output' given twice"). --help and --version are read before
// anything else is checked, so that they work on any line (except as an option's value).
CommandLine readCommandLine(const std::vector<Argument>& arguments,
                            const std::vector<std::string>& options,
                            const std::vector<ValueOption>& valueOptions = {});

// Answers --help (the usage) or --version ("TOOL VERSION") on standard output; false when the
// line asks for neither.
bool answerHelpOrVersion(const CommandLine& line, const char* tool, const char* version,
                         const char* usage);

// For a bad command line: "TOOL: PROBLEM" and the usage's first line on standard error, and
// the status of a bad command line, 2.
int refuseCommandLine(const char* tool, const std::string& problem, const char* usage);

// Runs a tool's command on its arguments and gives its exit status: `failure` when an exception
// escapes the command (said on standard error as "TOOL: what"), and the status for lost output
// when what the command wrote could not reach standard output's reader.
int runTool(const char* tool, int failure, int (*command)(const std::vector<Argument>&),
            const std::vector<Argument>& arguments);

}  // namespace qcpu

#endif  // QCPU_TOOLS_COMMAND_LINE_H_
