/*
 * Turns the argument list into option values in one pass from left to right, and builds the texts
 * shown when the process has to end at once. Help, version and any error return from inside the
 * loop with an exit status and a message. A pass that gets through leaves the status unset, and
 * options not named on the command line keep their defaults.
 */
#include "kestrand/options.h"

#include <optional>
#include <string>
#include <string_view>

#include "kestrand/version.h"

namespace kestrand {
namespace {

// "-name" or "--name", with "=value" or the value as the next argument.
// Names must match whole: a prefix of an option is not that option.
struct OptionArgument {
  std::string_view name;
  std::optional<std::string_view> value;
};

}  // namespace

std::string Usage(const char* program) {
  std::string text = "Usage of ";
  text += program;
  text += ":\n";
  text += "  -addr string\n    \tListen address (default \"";
  text += DefaultGelfAddress();
  text += "\")\n";
  text += "  -file string\n    \tLog file destination (default \"";
  text += kDefaultLogFile;
  text += "\")\n";
  return text;
}

std::string VersionLine() { return std::string("kestrand ") + kVersion + "\n"; }

ParsedOptions ParseOptions(int argc, char* const argv[]) {
  ParsedOptions parsed;
  const char* program = argc > 0 ? argv[0] : "kestrand";
  // Returns a copy of the result, so a caller can write "return fail(...)". The stream keeps its
  // default, standard error.
  const auto fail = [&](const std::string& error) {
    parsed.exit_status = kExitBadOption;
    parsed.message = error + "\n" + Usage(program);
    return parsed;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view text = argv[i];
    // The first argument that is not an option ends the options ("-" is
    // not one); "--" ends them and is itself skipped.
    if (text.size() < 2 || text[0] != '-') break;
    if (text == "--") break;
    const std::string_view body = text.substr(text[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return fail("bad flag syntax: " + std::string(text));
    }
    // Only the first '=' splits, so a value may itself contain one. "-file=" gives a value that is
    // present but empty, which does not take the next argument.
    OptionArgument option{body, std::nullopt};
    if (const size_t equals = body.find('='); equals != std::string_view::npos) {
      option.name = body.substr(0, equals);
      option.value = body.substr(equals + 1);
    }
    std::string* target = nullptr;
    if (option.name == "addr") {
      target = &parsed.options.addr;
    } else if (option.name == "file") {
      target = &parsed.options.file;
    } else if (option.name == "h" || option.name == "help") {
      parsed.exit_status = kExitHelp;
      parsed.message = Usage(program);
      return parsed;
    } else if (option.name == "version") {
      parsed.exit_status = kExitVersion;
      parsed.message = VersionLine();
      parsed.stream = MessageStream::kStandardOutput;
      return parsed;
    } else {
      return fail("flag provided but not defined: -" + std::string(option.name));
    }
    if (!option.value) {
      // The next argument is taken as the value even if it starts with a dash. Testing for the end
      // first keeps the read of argv within argc.
      if (i + 1 == argc) return fail("flag needs an argument: -" + std::string(option.name));
      option.value = argv[++i];
    }
    *target = std::string(*option.value);
  }
  return parsed;
}

}  // namespace kestrand
