// Command-line options of kestrand: -addr and -file, each as "-name value",
// "-name=value" or with two dashes; -h/-help; -version; parsing stops at the
// first argument that is not an option.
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
inline constexpr int kExitVersion = 0;
inline constexpr int kExitBadOption = 2;

// Where the parser's message goes: usage and errors to standard error, the
// version to standard output (so that scripts read it as the answer).
enum class MessageStream { kStandardError, kStandardOutput };

struct ParsedOptions {
  Options options;
  // Set when the process should end now: the text (usage, an error and
  // usage, or the version line) goes to `stream` and the process exits with
  // the status.
  std::optional<int> exit_status;
  std::string message;
  MessageStream stream = MessageStream::kStandardError;
};

// Parses argv (argv[0] is the program name).
ParsedOptions ParseOptions(int argc, char* const argv[]);

// The option list with help texts and defaults.
std::string Usage(const char* program);

// "kestrand <version>\n": the answer to -version.
std::string VersionLine();

}  // namespace kestrand
