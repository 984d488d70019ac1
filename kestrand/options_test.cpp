/*
 * Runs the option parser on argument lists written as plain strings and checks the values, exit
 * status, message and stream it returns. A helper builds the argv that main would get. Tables of
 * cases then cover the accepted forms and the rejected ones, while help and version have tests of
 * their own.
 */
#include "kestrand/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/ports.h"
#include "kestrand/version.h"

namespace kestrand {
namespace {

// Takes the arguments by value because it adds the program name and hands out mutable pointers
// into the strings. The result owns its strings, so it outlives them.
ParsedOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kestrand");
  std::vector<char*> argv;
  // The pointers are collected only after the insert, which may move the strings and leave earlier
  // pointers dangling.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The count includes the program name but not the closing null pointer, as for main.
  return ParseOptions(static_cast<int>(args.size()), argv.data());
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  std::string addr;
  std::string file;
};

TEST(OptionsTest, AcceptsEveryForm) {
  const std::string gelf = EveryInterface(kGelfPort);
  // Each row gives the arguments and both expected values, so an option that is not named must
  // still show its default.
  const OptionCase cases[] = {
      {"defaults", {}, gelf, "brackwell.log"},
      {"separate value", {"-addr", "127.0.0.1:7000"}, "127.0.0.1:7000", "brackwell.log"},
      {"two dashes", {"--addr", ":7001", "--file", "x.log"}, ":7001", "x.log"},
      {"equals", {"-addr=:7002", "-file=y.log"}, ":7002", "y.log"},
      {"two dashes equals", {"--file=z.log"}, gelf, "z.log"},
      {"empty value", {"-file="}, gelf, ""},
      {"later wins", {"-file", "a", "-file", "b"}, gelf, "b"},
      {"stops at non-option", {"-file", "a", "extra", "-addr", ":1"}, gelf, "a"},
      {"double dash ends options", {"--", "-addr", ":1"}, gelf, "brackwell.log"},
      {"version after the options end", {"a", "-version"}, gelf, "brackwell.log"},
  };
  for (const OptionCase& c : cases) {
    const ParsedOptions parsed = Parse(c.args);
    EXPECT_FALSE(parsed.exit_status.has_value()) << c.name << ": " << parsed.message;
    EXPECT_EQ(parsed.options.addr, c.addr) << c.name;
    EXPECT_EQ(parsed.options.file, c.file) << c.name;
  }
}

TEST(OptionsTest, HelpPrintsUsageWithDefaultsAndExitsZero) {
  for (const char* flag : {"-h", "-help", "--help", "--h"}) {
    const ParsedOptions parsed = Parse({flag});
    ASSERT_TRUE(parsed.exit_status.has_value()) << flag;
    EXPECT_EQ(*parsed.exit_status, 0) << flag;
    EXPECT_NE(parsed.message.find("Listen address (default \"" + EveryInterface(kGelfPort) + "\")"),
              std::string::npos);
    EXPECT_NE(parsed.message.find("Log file destination (default \"brackwell.log\")"),
              std::string::npos);
  }
}

TEST(OptionsTest, VersionPrintsOneLineOnStandardOutputAndExitsZero) {
  const std::string line = std::string("kestrand ") + kVersion + "\n";
  // In the last list -version returns before "-bogus" is looked at, so the unknown option causes
  // no error, and the "-file a" before it does not change the answer.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-version"}, {"--version"}, {"-file", "a", "-version", "-bogus"}}) {
    const ParsedOptions parsed = Parse(args);
    ASSERT_TRUE(parsed.exit_status.has_value()) << args.front();
    EXPECT_EQ(*parsed.exit_status, 0) << args.front();
    EXPECT_EQ(parsed.stream, MessageStream::kStandardOutput) << args.front();
    EXPECT_EQ(parsed.message, line) << args.front();
  }
  // Help and errors stay on standard error.
  EXPECT_EQ(Parse({"-h"}).stream, MessageStream::kStandardError);
  EXPECT_EQ(Parse({"-bogus"}).stream, MessageStream::kStandardError);
}

TEST(OptionsTest, BadOptionsExitTwoWithErrorAndUsage) {
  struct BadCase {
    std::vector<std::string> args;
    std::string error;
  };
  // Each expected error ends in a newline, so it pins the whole first line: "-fi" must be reported
  // as typed. A name given with two dashes is reported with one.
  const BadCase cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus\n"},
      {{"-file", "a", "--nope=1"}, "flag provided but not defined: -nope\n"},
      // Only whole names: getopt-style abbreviations are not options.
      {{"-fi", "x.db"}, "flag provided but not defined: -fi\n"},
      {{"-a=:7777"}, "flag provided but not defined: -a\n"},
      {{"--hel"}, "flag provided but not defined: -hel\n"},
      {{"-v"}, "flag provided but not defined: -v\n"},
      {{"-vers"}, "flag provided but not defined: -vers\n"},
      {{"---file", "x"}, "bad flag syntax: ---file\n"},
      {{"-=x"}, "bad flag syntax: -=x\n"},
      {{"-addr"}, "flag needs an argument: -addr\n"},
      {{"-file", "a", "--file"}, "flag needs an argument: -file\n"},
  };
  for (const BadCase& c : cases) {
    const ParsedOptions parsed = Parse(c.args);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(parsed.exit_status.has_value()) << c.error;
    EXPECT_EQ(*parsed.exit_status, 2) << c.error;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with this error.
    EXPECT_EQ(parsed.message.rfind(c.error, 0), 0u) << parsed.message;
    EXPECT_NE(parsed.message.find("Usage of kestrand:"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrand
