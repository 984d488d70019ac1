#include "kestrand/options.h"

#include <getopt.h>

#include <string>
#include <vector>

namespace kestrand {
namespace {

enum OptionId : int { kAddr = 1, kFile, kHelp };

// A leading '+' stops at the first non-option; ':' makes a missing value
// return ':' instead of '?' so the two errors can be told apart.
constexpr char kShortOptions[] = "+:";

const option kLongOptions[] = {
    {"addr", required_argument, nullptr, kAddr},
    {"file", required_argument, nullptr, kFile},
    {"h", no_argument, nullptr, kHelp},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

std::string OptionName(int id) {
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && o.val == id) return o.name;
  }
  return "?";
}

}  // namespace

std::string Usage(const char* program) {
  std::string text = "Usage of ";
  text += program;
  text += ":\n";
  text += "  -addr string\n    \tListen address (default \"";
  text += kDefaultGelfAddress;
  text += "\")\n";
  text += "  -file string\n    \tLog file destination (default \"";
  text += kDefaultLogFile;
  text += "\")\n";
  return text;
}

ParsedOptions ParseOptions(int argc, char* const argv[]) {
  ParsedOptions parsed;
  const char* program = argc > 0 ? argv[0] : "kestrand";
  // getopt keeps its position in globals: 0 asks glibc for a full restart.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int id = getopt_long_only(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (id == -1) break;
    switch (id) {
      case kAddr:
        parsed.options.addr = optarg;
        break;
      case kFile:
        parsed.options.file = optarg;
        break;
      case kHelp:
        parsed.exit_status = kExitHelp;
        parsed.message = Usage(program);
        return parsed;
      case ':':
        parsed.exit_status = kExitBadOption;
        parsed.message = "flag needs an argument: -" + OptionName(optopt) + "\n" + Usage(program);
        return parsed;
      default: {
        // getopt has stepped past the offending argument.
        const int bad_index = optind - 1 < argc ? optind - 1 : argc - 1;
        parsed.exit_status = kExitBadOption;
        parsed.message = std::string("flag provided but not defined: ") + argv[bad_index] + "\n" +
                         Usage(program);
        return parsed;
      }
    }
  }
  return parsed;
}

}  // namespace kestrand
