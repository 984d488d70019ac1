/*
 * Checks the decoding of JSON text into log records, the parsing of timestamps and the layout of
 * console lines. The decoding cases form a table of inputs and expected records, built with With
 * and At and compared as whole records, so a field set by mistake fails a case as surely as one
 * left out. The console tests depend on the process-wide time zone, which their fixture sets
 * before each test and removes afterwards.
 */
#include "kestrand/applog/message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace kestrand {

// Readable failures.
void PrintTo(const LogMessage& m, std::ostream* os) {
  *os << "{host=" << m.host << " level=" << m.level << " msg=" << m.message
      << " ts=" << m.timestamp.LogTime() << "/" << m.timestamp.seconds << "." << m.timestamp.nanos
      << " file=" << m.file << " func=" << m.function << " line=" << m.line
      << " logger=" << m.logger << " module=" << m.module << " app=" << m.app
      << " client=" << m.client_id << "}";
}

namespace {

// Clears is_zero, so At(0, 0) is the Unix epoch and compares unequal to a default Timestamp,
// although seconds and nanos are the same.
Timestamp At(int64_t seconds, int64_t nanos) { return Timestamp{false, seconds, nanos}; }

// Starts from an empty record, so a case names only the fields it expects to change and the rest
// must still hold their defaults.
LogMessage With(const std::function<void(LogMessage&)>& fill) {
  LogMessage m;
  fill(m);
  return m;
}

// The input is a std::string rather than a C string because one case carries a NUL byte in the
// middle; the name only labels a failure.
struct DecodeCase {
  const char* name;
  std::string json;
  LogMessage expected;
};

TEST(DecodeLogMessageTest, AppliesTheJSONRules) {
  const DecodeCase cases[] = {
      {"every field",
       R"({"version":"1.1","host":"h1","short_message":"hello","full_message":"x","timestamp":0.5,
           "level":6,"_file":"f.py","_func":"fn","_line":42,"_logger_name":"lg","_module":"md",
           "_app":"app1","_clientID":"c1","_id":"ignored","facility":"x"})",
       With([](LogMessage& m) {
         m.host = "h1";
         m.message = "hello";
         // One half is exact in binary, so the fraction gives exactly 500000000 nanoseconds.
         m.timestamp = At(0, 500000000);
         m.level = 6;
         m.file = "f.py";
         m.function = "fn";
         m.line = 42;
         m.logger = "lg";
         m.module = "md";
         m.app = "app1";
         m.client_id = "c1";
       })},
      {"empty input", "", LogMessage()},
      {"not JSON", "hello", LogMessage()},
      {"trailing garbage", R"({"host":"h"} x)", LogMessage()},
      {"two values", R"({"host":"h"}{})", LogMessage()},
      {"truncated", R"({"host":"h")", LogMessage()},
      {"NUL after the value", std::string(R"({"host":"h"})") + '\0' + "x", LogMessage()},
      {"raw control character in a string", "{\"host\":\"a\x01\"}", LogMessage()},
      {"leading zero", R"({"host":"h","level":01})", LogMessage()},
      {"top-level array", R"([{"host":"h"}])", LogMessage()},
      {"top-level string", R"("host")", LogMessage()},
      {"whitespace around", " \n{\"host\":\"h\"}\t", With([](LogMessage& m) { m.host = "h"; })},
      {"nested keys are not fields", R"({"x":{"host":"inner","level":3},"y":[{"host":"a"}]})",
       LogMessage()},
      {"capital key", R"({"HOST":"h2"})", With([](LogMessage& m) { m.host = "h2"; })},
      {"later key wins", R"({"host":"a","HOST":"b"})", With([](LogMessage& m) { m.host = "b"; })},
      {"later key wins, other order", R"({"HOST":"b","host":"a"})",
       With([](LogMessage& m) { m.host = "a"; })},
      {"duplicate key", R"({"host":"a","host":"c"})", With([](LogMessage& m) { m.host = "c"; })},
      {"mixed case client id", R"({"_CLIENTid":"z"})",
       With([](LogMessage& m) { m.client_id = "z"; })},
      {"long s folds to s", "{\"ho\xC5\xBFt\":\"k\"}", With([](LogMessage& m) { m.host = "k"; })},
      {"wrong type leaves the earlier value", R"({"host":"a","Host":5,"level":3,"LEVEL":"4"})",
       With([](LogMessage& m) {
         // The keys "Host" and "LEVEL" do match their fields, but a number for a text and a string
         // for an integer are both skipped, so the values set earlier stay.
         m.host = "a";
         m.level = 3;
       })},
      {"null leaves the field", R"({"host":null,"level":null})", LogMessage()},
      {"objects and arrays as values", R"({"host":{"a":1},"level":[1],"short_message":"m"})",
       With([](LogMessage& m) { m.message = "m"; })},
      {"level with a fraction", R"({"level":6.0})", LogMessage()},
      {"level with an exponent", R"({"level":1e2})", LogMessage()},
      {"level at int64 max", R"({"level":9223372036854775807})",
       With([](LogMessage& m) { m.level = INT64_MAX; })},
      {"level at int64 min", R"({"_line":-9223372036854775808})",
       With([](LogMessage& m) { m.line = INT64_MIN; })},
      {"level beyond int64", R"({"level":9223372036854775808,"_line":-9223372036854775809})",
       LogMessage()},
      {"huge number elsewhere is still valid JSON", R"({"x":1e400,"y":-1e999999,"host":"h"})",
       With([](LogMessage& m) { m.host = "h"; })},
      {"level of 400 digits", R"({"level":)" + std::string(400, '9') + R"(,"host":"h"})",
       With([](LogMessage& m) { m.host = "h"; })},
      {"negative zero", R"({"level":-0})", LogMessage()},
      {"timestamp truncates", R"({"timestamp":1.9999})",
       With([](LogMessage& m) { m.timestamp = At(1, 999900000); })},
      {"integer timestamp", R"({"timestamp":1700000000})",
       With([](LogMessage& m) { m.timestamp = At(1700000000, 0); })},
      {"negative timestamp carries", R"({"timestamp":-0.5})",
       With([](LogMessage& m) { m.timestamp = At(-1, 500000000); })},
      {"exponent timestamp", R"({"timestamp":1.5e3})",
       With([](LogMessage& m) { m.timestamp = At(1500, 0); })},
      {"tiny timestamp", R"({"timestamp":1e-400})",
       With([](LogMessage& m) { m.timestamp = At(0, 0); })},
      {"timestamp as a string stops",
       R"({"host":"h1","timestamp":"5","short_message":"hello","level":6})",
       With([](LogMessage& m) { m.host = "h1"; })},
      {"null timestamp stops", R"({"host":"h1","timestamp":null,"level":6})",
       With([](LogMessage& m) { m.host = "h1"; })},
      {"true timestamp stops", R"({"timestamp":true,"level":6})", LogMessage()},
      {"object timestamp stops", R"({"level":2,"timestamp":{"a":{"host":"x"}},"host":"h"})",
       With([](LogMessage& m) { m.level = 2; })},
      {"array timestamp stops", R"({"timestamp":[1],"host":"h"})", LogMessage()},
      {"too large timestamp stops", R"({"host":"h","timestamp":1e400,"level":6})",
       With([](LogMessage& m) { m.host = "h"; })},
      {"failing timestamp keeps an earlier one", R"({"timestamp":2,"TIMESTAMP":"x","level":6})",
       With([](LogMessage& m) { m.timestamp = At(2, 0); })},
      {"a failing timestamp still needs valid JSON", R"({"host":"h","timestamp":"x",})",
       LogMessage()},
      {"escapes", R"({"short_message":"a\"b\\c\/d\n\u00e9\ud83d\ude00"})",
       With([](LogMessage& m) { m.message = "a\"b\\c/d\n\xC3\xA9\xF0\x9F\x98\x80"; })},
      {"ill-formed UTF-8 becomes U+FFFD per byte", "{\"host\":\"a\xFF\xC3(b\"}",
       With([](LogMessage& m) { m.host = "a\xEF\xBF\xBD\xEF\xBF\xBD(b"; })},
      {"lone surrogate escapes become U+FFFD", R"({"host":"\ud800x\udc00","_app":"\ud800\u0041"})",
       With([](LogMessage& m) {
         // The high surrogate is followed by a plain x and the low one has nothing before it to
         // pair with, so each becomes its own U+FFFD.
         m.host = "\xEF\xBF\xBDx\xEF\xBF\xBD";
         // The escape after the high surrogate is an ordinary letter, not a low surrogate, so only
         // the first is replaced and the A survives. The literal is split because a hex escape
         // would otherwise take in the A as another digit.
         m.app =
             "\xEF\xBF\xBD"
             "A";
       })},
      {"escaped NUL", R"({"host":"a\u0000b"})",
       With([](LogMessage& m) { m.host = std::string("a\0b", 3); })},
      {"keys with escapes", R"({"h\u006fst":"e"})", With([](LogMessage& m) { m.host = "e"; })},
      {"numbers inside strings are text", R"({"host":"1e400 -5","level":7})",
       With([](LogMessage& m) {
         m.host = "1e400 -5";
         // Lifted numbers are handed back by position. If the digits inside the host string were
         // lifted too, the level would be paired with 1e400 and left at 0 instead of 7.
         m.level = 7;
       })},
  };
  for (const DecodeCase& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case by
    // name.
    EXPECT_EQ(DecodeLogMessage(c.json), c.expected) << c.name;
  }
}

// The reader runs in its iterative mode, which keeps nesting off the call stack; a recursive parse
// would need a frame for each of the 100,000 levels.
TEST(DecodeLogMessageTest, DeepNestingIsNoProblem) {
  const std::string deep =
      "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"host\":\"h\"}";
  // The host key comes after the brackets close, so it is found only if the depth count returns to
  // exactly 1.
  EXPECT_EQ(DecodeLogMessage(deep).host, "h");
  // Arrays that are never closed are a syntax error, which gives the empty record.
  EXPECT_EQ(DecodeLogMessage(std::string(100000, '[')), LogMessage());
}

TEST(TimestampTest, RejectsWhatIsNotANumberAndOverflow) {
  // The first three fail the check of the leading character, while the last two are well-formed
  // numbers that overflow to infinity.
  for (const char* text : {"", "\"5\"", "null", "1e400", "-1e400"}) {
    EXPECT_FALSE(Timestamp::FromJSONNumber(text).ok()) << text;
  }
}

// LogTime prints decoded times in local time, so the expected texts hold only under a fixed zone.
class ConsoleLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    // Makes the C library read TZ again; changing the variable alone need not affect later
    // conversions.
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(ConsoleLineTest, PadsTheClientIdTo36CodePoints) {
  LogMessage m;
  m.timestamp = At(0, 500000000);
  m.client_id = "c1";
  m.message = "hello";
  // The id takes 2 of the 36 columns, leaving 34 spaces of padding; the space before hello is the
  // separator.
  EXPECT_EQ(ConsoleLine(m), "1970-01-01 00:00:00.500 c1" + std::string(34, ' ') + " hello\n");

  m.client_id = "\xC3\xBC\xE2\x82\xAC";  // two code points, five bytes
  // Counting bytes would pad with 31 spaces instead of 34 and shift the message column.
  EXPECT_EQ(ConsoleLine(m),
            "1970-01-01 00:00:00.500 " + m.client_id + std::string(34, ' ') + " hello\n");

  m.client_id = std::string(40, 'x');  // longer values are not cut
  EXPECT_EQ(ConsoleLine(m), "1970-01-01 00:00:00.500 " + m.client_id + " hello\n");

  // An empty record still gets its full layout: the zero time, 36 spaces for the missing id, then
  // the separator and the line feed.
  EXPECT_EQ(ConsoleLine(LogMessage()), "0001-01-01 00:00:00.000 " + std::string(36, ' ') + " \n");
}

TEST_F(ConsoleLineTest, ZeroTimeIgnoresTheZone) {
  // POSIX zone strings count westward, so -5 means five hours ahead of UTC and the epoch prints as
  // 05:00.
  setenv("TZ", "XST-5", 1);
  tzset();
  // LogTime returns the fixed text for the zero time before any zone conversion, so the five hours
  // do not show here.
  EXPECT_EQ(Timestamp().LogTime(), "0001-01-01 00:00:00.000");
  EXPECT_EQ(At(0, 0).LogTime(), "1970-01-01 05:00:00.000");
}

}  // namespace
}  // namespace kestrand
