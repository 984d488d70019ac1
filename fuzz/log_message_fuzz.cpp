// GELF JSON to LogMessage, and the console line and log time of the result.
//
// Properties: nothing crashes (the JSON reader runs iteratively, with numbers
// kept as text, so deep nesting and huge numbers are harmless); every text
// field is well-formed UTF-8; a decoded time has its nanoseconds in range and
// the zero time has no parts; white space around the document changes
// nothing.
#include <string>

#include "fuzz/fuzz_input.h"
#include "kestrand/message.h"

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
// "YYYY-MM-DD HH:MM:SS.mmm"; years beyond four digits make it longer.
constexpr size_t kLogTimeLength = 23;

void CheckText(const char* name, const std::string& text) {
  FUZZ_CHECK(fuzzing::IsValidUTF8(text), "%s of %zu bytes is not well-formed UTF-8", name,
             text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json = fuzzing::AsText(data, size);
  const kestrand::LogMessage message = kestrand::DecodeLogMessage(json);

  CheckText("host", message.host);
  CheckText("short_message", message.message);
  CheckText("_file", message.file);
  CheckText("_func", message.function);
  CheckText("_logger_name", message.logger);
  CheckText("_module", message.module);
  CheckText("_app", message.app);
  CheckText("_clientID", message.client_id);

  const kestrand::Timestamp& stamp = message.timestamp;
  if (stamp.is_zero) {
    FUZZ_CHECK(stamp.seconds == 0 && stamp.nanos == 0, "zero time with %lld s %lld ns",
               static_cast<long long>(stamp.seconds), static_cast<long long>(stamp.nanos));
  }
  FUZZ_CHECK(stamp.nanos >= 0 && stamp.nanos < kNanosPerSecond, "nanoseconds %lld",
             static_cast<long long>(stamp.nanos));
  const std::string log_time = stamp.LogTime();
  FUZZ_CHECK(log_time.size() >= kLogTimeLength, "log time %s", log_time.c_str());
  const std::string line = kestrand::ConsoleLine(message);
  FUZZ_CHECK(line.starts_with(log_time) && line.back() == '\n', "console line %s", line.c_str());

  const std::string padded = " \t" + std::string(json) + "\r\n ";
  FUZZ_CHECK(kestrand::DecodeLogMessage(padded) == message,
             "white space around the document changed the message");
  return 0;
}
