// GELF JSON to LogMessage, under these rules:
// - the whole input must be one valid JSON value, else the message is empty;
// - a key matches its field exactly, else with letter case ignored; keys are
//   applied in object order, so the last one wins;
// - a value of the wrong type (a fraction, exponent or out-of-range integer
//   for "level"/"_line" included) leaves its field as it stood;
// - a "timestamp" that is not a number, or too large for a double, stops the
//   decoding at that key;
// - ill-formed UTF-8 in text becomes U+FFFD, one per bad byte.
//
// rapidjson's SAX Reader checks the syntax and delivers events in object
// order. Two things about rapidjson 1.1.0 are handled before it sees the
// text (see LiftNumbers): it rejects numbers beyond double range (1e400, or
// integers of 309 digits) as a malformed document, though they are valid
// JSON; and it rejects an escaped lone surrogate (\ud800), which decoders
// commonly turn into U+FFFD. So every number is lifted out and replaced by
// 0, its raw text handed to the field rules instead, and lone surrogate
// escapes are rewritten as \ufffd (the same length).
#include <rapidjson/reader.h>

#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "k4field/json_text.h"
#include "kestrand/applog/message.h"

namespace kestrand {
namespace {

enum class Field {
  kNone,
  kHost,
  kLevel,
  kMessage,
  kTimestamp,
  kFile,
  kFunction,
  kLine,
  kLogger,
  kModule,
  kApp,
  kClientId
};

struct FieldKey {
  std::string_view key;
  Field field;
};

constexpr std::array<FieldKey, 11> kFieldKeys = {{
    {"host", Field::kHost},
    {"level", Field::kLevel},
    {"short_message", Field::kMessage},
    {"timestamp", Field::kTimestamp},
    {"_file", Field::kFile},
    {"_func", Field::kFunction},
    {"_line", Field::kLine},
    {"_logger_name", Field::kLogger},
    {"_module", Field::kModule},
    {"_app", Field::kApp},
    {"_clientID", Field::kClientId},
}};

// Case-insensitive match of `key` against an ASCII field key: ASCII letters
// in either case, and the two non-ASCII letters whose simple case folding is
// ASCII (U+017F long s, U+212A Kelvin sign) as 's' and 'k'.
bool EqualFold(std::string_view key, std::string_view field_key) {
  size_t i = 0;
  for (const char want : field_key) {
    if (i >= key.size()) return false;
    const k4field::DecodedRune r = k4field::DecodeRune(key, i);
    i += r.length;
    char got;
    if (r.rune < 0x80) {
      got = static_cast<char>(r.rune);
    } else if (r.rune == 0x017F) {
      got = 's';
    } else if (r.rune == 0x212A) {
      got = 'k';
    } else {
      return false;
    }
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(got) != lower(want)) return false;
  }
  return i == key.size();
}

Field MatchField(std::string_view key) {
  for (const FieldKey& f : kFieldKeys) {
    if (f.key == key) return f.field;
  }
  for (const FieldKey& f : kFieldKeys) {
    if (EqualFold(key, f.key)) return f.field;
  }
  return Field::kNone;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// JSON's number grammar: -? (0 | [1-9][0-9]*) (.[0-9]+)? ([eE][+-]?[0-9]+)?
bool IsJSONNumber(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size()) return false;
  if (t[i] == '0') {
    ++i;
  } else if (IsDigit(t[i])) {
    while (i < t.size() && IsDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (i >= t.size() || !IsDigit(t[i])) return false;
    while (i < t.size() && IsDigit(t[i])) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size() || !IsDigit(t[i])) return false;
    while (i < t.size() && IsDigit(t[i])) ++i;
  }
  return i == t.size();
}

bool IsNumberChar(char c) {
  return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int Hex4(std::string_view text, size_t pos) {
  if (pos + 4 > text.size()) return -1;
  int value = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    const char c = text[i];
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

bool IsHighSurrogate(int cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool IsLowSurrogate(int cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// Copies the string literal starting at text[i] (the opening quote),
// rewriting lone surrogate escapes; returns the index after it.
size_t CopyString(std::string_view text, size_t i, std::string& out) {
  out += text[i++];
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      out += c;
      return i + 1;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    const int cp = (i + 1 < text.size() && text[i + 1] == 'u') ? Hex4(text, i + 2) : -1;
    if (cp < 0) {  // another escape, or a malformed one left for the reader
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (IsHighSurrogate(cp)) {
      const bool paired = i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                          IsLowSurrogate(Hex4(text, i + 8));
      if (paired) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
      out += "\\ufffd";
    } else if (IsLowSurrogate(cp)) {
      out += "\\ufffd";
    } else {
      out.append(text.substr(i, 6));
    }
    i += 6;
  }
  return i;
}

// Replaces every number token with "0" and records its raw text in order;
// rewrites lone surrogate escapes. Invalid input stays invalid.
void LiftNumbers(std::string_view text, std::string& out, std::vector<std::string_view>& numbers) {
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = CopyString(text, i, out);
    } else if (c == '-' || IsDigit(c)) {
      size_t end = i;
      while (end < text.size() && IsNumberChar(text[end])) ++end;
      const std::string_view token = text.substr(i, end - i);
      if (IsJSONNumber(token)) {
        numbers.push_back(token);
        out += '0';
      } else {
        out.append(token);
      }
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
}

// Collects the fields of the top-level object. Events after a failed
// timestamp are ignored, but parsing goes on so the whole input is checked.
class MessageHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, MessageHandler> {
 public:
  explicit MessageHandler(const std::vector<std::string_view>& numbers) : numbers_(numbers) {}

  LogMessage& message() { return message_; }

  bool Null() { return Scalar(Kind::kOther, {}); }
  bool Bool(bool) { return Scalar(Kind::kOther, {}); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    std::string_view raw(text, length);
    if (next_number_ < numbers_.size()) raw = numbers_[next_number_];
    ++next_number_;
    return Scalar(Kind::kNumber, raw);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return Scalar(Kind::kString, std::string_view(text, length));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (depth_ == 1 && !stopped_) pending_ = MatchField(std::string_view(text, length));
    return true;
  }
  bool StartObject() { return Open(); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

 private:
  enum class Kind { kString, kNumber, kOther };

  bool Open() {
    if (depth_ == 1) Scalar(Kind::kOther, {});  // an object or array as a member value
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  bool Scalar(Kind kind, std::string_view value) {
    if (depth_ != 1 || stopped_ || pending_ == Field::kNone) return true;
    const Field field = pending_;
    pending_ = Field::kNone;
    switch (field) {
      case Field::kHost:
        SetText(message_.host, kind, value);
        break;
      case Field::kMessage:
        SetText(message_.message, kind, value);
        break;
      case Field::kFile:
        SetText(message_.file, kind, value);
        break;
      case Field::kFunction:
        SetText(message_.function, kind, value);
        break;
      case Field::kLogger:
        SetText(message_.logger, kind, value);
        break;
      case Field::kModule:
        SetText(message_.module, kind, value);
        break;
      case Field::kApp:
        SetText(message_.app, kind, value);
        break;
      case Field::kClientId:
        SetText(message_.client_id, kind, value);
        break;
      case Field::kLevel:
        SetInteger(message_.level, kind, value);
        break;
      case Field::kLine:
        SetInteger(message_.line, kind, value);
        break;
      case Field::kTimestamp:
        SetTimestamp(kind, value);
        break;
      case Field::kNone:
        break;
    }
    return true;
  }

  static void SetText(std::string& target, Kind kind, std::string_view value) {
    if (kind == Kind::kString) target = k4field::ToValidUTF8(value);
  }

  // Only a plain integer within int64 range counts; 6.0, 1e2 and
  // 9223372036854775808 leave the field.
  static void SetInteger(int64_t& target, Kind kind, std::string_view value) {
    if (kind != Kind::kNumber) return;
    if (value.find_first_of(".eE") != std::string_view::npos) return;
    int64_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error == std::errc() && end == value.data() + value.size()) target = parsed;
  }

  void SetTimestamp(Kind kind, std::string_view value) {
    if (kind != Kind::kNumber) {
      stopped_ = true;
      return;
    }
    Result<Timestamp> stamp = Timestamp::FromJSONNumber(value);
    if (stamp.ok()) {
      message_.timestamp = *stamp;
    } else {
      stopped_ = true;
    }
  }

  const std::vector<std::string_view>& numbers_;
  size_t next_number_ = 0;
  LogMessage message_;
  int depth_ = 0;
  Field pending_ = Field::kNone;
  bool stopped_ = false;
};

}  // namespace

LogMessage DecodeLogMessage(std::string_view json) {
  // A NUL byte is never valid JSON, and rapidjson would read it as the end.
  if (json.find('\0') != std::string_view::npos) return LogMessage();
  std::string prepared;
  std::vector<std::string_view> numbers;
  LiftNumbers(json, prepared, numbers);

  MessageHandler handler(numbers);
  rapidjson::Reader reader;
  rapidjson::StringStream stream(prepared.c_str());
  constexpr unsigned kFlags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  reader.Parse<kFlags>(stream, handler);
  if (reader.HasParseError()) return LogMessage();
  return std::move(handler.message());
}

}  // namespace kestrand
