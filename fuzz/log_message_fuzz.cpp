// GELF JSON to LogMessage, and the console line and log time of the result.
//
// Properties: nothing crashes (the JSON reader runs iteratively, with numbers
// kept as text, so deep nesting and huge numbers are harmless); every text
// field is well-formed UTF-8; a decoded time has its nanoseconds in range and
// the zero time has no parts; white space around the document changes
// nothing; a document rewritten in rapidjson's compact form (same keys,
// values and number texts; strings escaped anew) decodes to the same message.
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>

#include "fuzz/fuzz_input.h"
#include "kestrand/applog/message.h"

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
// "YYYY-MM-DD HH:MM:SS.mmm"; years beyond four digits make it longer.
constexpr size_t kLogTimeLength = 23;

void CheckText(const char* name, const std::string& text) {
  FUZZ_CHECK(fuzzing::IsValidUTF8(text), "%s of %zu bytes is not well-formed UTF-8", name,
             text.size());
}

// Passes reader events to a writer, numbers as their raw text (the writer's
// own RawNumber would quote them).
class Rewriter : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Rewriter> {
 public:
  explicit Rewriter(rapidjson::Writer<rapidjson::StringBuffer>& writer) : writer_(writer) {}

  // rapidjson decodes a lone low surrogate escape (\udc00) into the three
  // bytes of a UTF-8-encoded surrogate. The decoder reads the escape as one
  // U+FFFD but those bytes, written out raw, as three: not the same text.
  bool surrogate_written() const { return surrogate_written_; }

  bool Null() { return writer_.Null(); }
  bool Bool(bool b) { return writer_.Bool(b); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return writer_.RawValue(text, length, rapidjson::kNumberType);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    Note(std::string_view(text, length));
    return writer_.String(text, length);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    Note(std::string_view(text, length));
    return writer_.Key(text, length);
  }
  bool StartObject() { return writer_.StartObject(); }
  bool EndObject(rapidjson::SizeType count) { return writer_.EndObject(count); }
  bool StartArray() { return writer_.StartArray(); }
  bool EndArray(rapidjson::SizeType count) { return writer_.EndArray(count); }

 private:
  void Note(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (static_cast<uint8_t>(text[i]) == 0xED && static_cast<uint8_t>(text[i + 1]) >= 0xA0) {
        surrogate_written_ = true;
      }
    }
  }

  rapidjson::Writer<rapidjson::StringBuffer>& writer_;
  bool surrogate_written_ = false;
};

// The document in compact form, or nothing when rapidjson reads it otherwise
// than the decoder does: a NUL byte ends rapidjson's input, it rejects 1e400
// and lone high surrogate escapes, and it keeps lone low ones (see Rewriter).
std::optional<std::string> Rewritten(std::string_view json) {
  if (json.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(json);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  Rewriter rewriter(writer);
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text.c_str());
  reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream,
                                                                                       rewriter);
  if (reader.HasParseError() || rewriter.surrogate_written()) return std::nullopt;
  return std::string(buffer.GetString(), buffer.GetSize());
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

  if (const std::optional<std::string> compact = Rewritten(json)) {
    FUZZ_CHECK(kestrand::DecodeLogMessage(*compact) == message,
               "the compact form %s decodes differently", compact->c_str());
  }
  return 0;
}
