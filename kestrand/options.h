// Command-line options of kestrand: -addr and -file, each as "-name value",
// "-name=value" or with two dashes; -h/-help; parsing stops at the first
// argument that is not an option.
#pragma once

#include <optional>
#include <string>

#include "kestrand/ports.h"

namespace kestrand {

inline constexpr char kDefaultLogFile[] = "brackwell.log";

// -addr's default: the GELF port on every interface.
inline std::string DefaultGelfAddress() { return EveryInterface(kGelfPort); }

struct Options {
  std::string addr = DefaultGelfAddress();  // GELF listen address
  std::string file = kDefaultLogFile;       // application log database path
};

// Exit statuses of the option parser.
inline constexpr int kExitHelp = 0;
inline constexpr int kExitBadOption = 2;

struct ParsedOptions {
  Options options;
  // Set when the process should end now: the text (usage, or an error and
  // usage) goes to standard error and the process exits with the status.
  std::optional<int> exit_status;
  std::string message;
};

// Parses argv (argv[0] is the program name).
ParsedOptions ParseOptions(int argc, char* const argv[]);

// The option list with help texts and defaults.
std::string Usage(const char* program);

}  // namespace kestrand
