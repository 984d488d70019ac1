// The field status record: Decode and every text form of the result (the
// labelled text, and the plain and JSON forms of each flag set and value).
//
// Properties: nothing crashes; fewer than 122 bytes change nothing, and only
// the first 122 bytes count; the reserved byte is never written; each JSON
// form is valid JSON, well-formed UTF-8 and free of <, > and &, and says
// what the plain form says; each "|" text joins the same names.
#include <rapidjson/reader.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "k4field/k4field.h"
#include "k4field/messages.h"

namespace {

using k4field::kSystemStatusSize;
// Being nonzero, it shows a Decode that clears the reserved byte as well as one that copies the
// input's byte there, unless that byte is 0xA5 too.
constexpr uint8_t kReservedSentinel = 0xA5;

// The strings of a JSON text that is one string or one array of strings.
class StringCollector : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StringCollector> {
 public:
  bool String(const char* text, rapidjson::SizeType length, bool) {
    strings.emplace_back(text, length);
    return true;
  }
  // Returning false makes the reader stop with an error, so a nested array fails in ParseJSON just
  // as invalid JSON does.
  bool StartArray() { return ++arrays == 1 && strings.empty(); }
  bool EndArray(rapidjson::SizeType) { return true; }
  // Anything else is not one of the JSON forms.
  bool Default() { return false; }

  std::vector<std::string> strings;
  int arrays = 0;
};

// Parses a JSON form; fails the run when it is not valid or has markup.
StringCollector ParseJSON(const std::string& json, bool array) {
  FUZZ_CHECK(json.find_first_of("<>&") == std::string::npos, "markup in JSON %s", json.c_str());
  FUZZ_CHECK(fuzzing::IsValidUTF8(json), "JSON form is not well-formed UTF-8");
  StringCollector collector;
  rapidjson::Reader reader;
  rapidjson::StringStream stream(json.c_str());
  reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream,
                                                                                       collector);
  FUZZ_CHECK(!reader.HasParseError() && collector.arrays == (array ? 1 : 0), "not a JSON %s: %s",
             array ? "array" : "string", json.c_str());
  // Callers take strings[0], which needs this count. An array may be empty: a flag set with no
  // names gives one.
  FUZZ_CHECK(array || collector.strings.size() == 1, "not one string: %s", json.c_str());
  return collector;
}

// Takes Strings as the reference for the two other forms: the names Sleep and Disabled must give
// Sleep|Disabled and a JSON array of both in that order. No names mean an empty text.
template <typename Flags>
void CheckFlagForms(Flags flags) {
  const std::vector<std::string_view> names = k4field::Strings(flags);
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += '|';
    joined += names[i];
  }
  FUZZ_CHECK(k4field::String(flags) == joined, "String %s, names %s",
             k4field::String(flags).c_str(), joined.c_str());
  const StringCollector json = ParseJSON(k4field::MarshalJSON(flags), true);
  FUZZ_CHECK(json.strings == std::vector<std::string>(names.begin(), names.end()),
             "JSON %s does not list the names", k4field::MarshalJSON(flags).c_str());
}

void CheckTeamForms(const k4field::TeamStatus& team) {
  CheckFlagForms(team.Status);
  CheckFlagForms(team.BrainFlags);
  CheckFlagForms(team.FieldBits);

  const std::string radio = k4field::String(team.RadioType);
  const auto radio_value = static_cast<unsigned>(team.RadioType);
  // Values 0 to 2 are held only to agreement between the plain and JSON forms; from 3 on the text
  // must carry the number, as in RadioType(3).
  if (radio_value > 2) {
    FUZZ_CHECK(radio == "RadioType(" + std::to_string(radio_value) + ")", "radio type %s",
               radio.c_str());
  }
  FUZZ_CHECK(ParseJSON(k4field::MarshalJSON(team.RadioType), false).strings[0] == radio,
             "radio type JSON");

  const std::string version = k4field::String(team.ZARNosVersion);
  const auto version_value = static_cast<uint32_t>(team.ZARNosVersion);
  unsigned parts[4] = {};
  if (version_value == 0) {
    FUZZ_CHECK(version == "Unknown", "version 0 as %s", version.c_str());
  } else {
    // Packs the four printed numbers back, highest byte first: 0x01020304 must read as 1.2.3b4.
    // Zero is handled apart because its text holds no numbers.
    FUZZ_CHECK(std::sscanf(version.c_str(), "%u.%u.%ub%u", &parts[0], &parts[1], &parts[2],
                           &parts[3]) == 4 &&
                   (parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]) == version_value,
               "version %" PRIu32 " as %s", version_value, version.c_str());
  }
  FUZZ_CHECK(ParseJSON(k4field::MarshalJSON(team.ZARNosVersion), false).strings[0] == version,
             "version JSON");

  const std::string name = k4field::String(team.TeamName);
  // NULs inside the name are allowed. An empty name is let through first, as front and back need a
  // character.
  FUZZ_CHECK(name.empty() || (name.front() != '\0' && name.back() != '\0'),
             "team name keeps a NUL at an end");
  const std::string json_name = ParseJSON(k4field::MarshalJSON(team.TeamName), false).strings[0];
  // The plain name may hold bytes that are not UTF-8, which valid JSON cannot carry unchanged, so
  // equality is required only of well-formed names.
  FUZZ_CHECK(!fuzzing::IsValidUTF8(name) || json_name == name, "team name JSON differs");

  const std::string text = k4field::LabelledString(team);
  FUZZ_CHECK(text.starts_with("{Status:") && text.ends_with(" TeamName:" + name + "}"),
             "team text %s", text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  k4field::SystemStatus record;
  record._ = kReservedSentinel;
  // Filled with ones so that a failed Decode which clears the timer or writes part of it differs
  // from the copy below.
  record.FieldMatchTimer = 0xFFFFFFFF;
  const k4field::SystemStatus before = record;

  const bool decoded = k4field::Decode(bytes, record);
  FUZZ_CHECK(decoded == (size >= kSystemStatusSize), "Decode of %zu bytes returned %d", size,
             decoded);
  // Short input must leave here: first(kSystemStatusSize) and the reads up to data[121] below need
  // all 122 bytes.
  if (!decoded) {
    FUZZ_CHECK(record == before, "a failed Decode changed the record");
    return 0;
  }
  FUZZ_CHECK(record._ == kReservedSentinel, "the reserved byte was written");
  // Starts from the same prefilled record, so whatever Decode leaves alone is equal on both sides
  // and cannot cause a difference.
  k4field::SystemStatus first_only = before;
  k4field::Decode(bytes.first(kSystemStatusSize), first_only);
  FUZZ_CHECK(first_only == record, "bytes after the first %zu changed the record",
             kSystemStatusSize);
  // Little-endian, worked out apart from Decode: bytes 10 0E 00 00 give 0x0E10, or 3600. The top
  // byte is widened to unsigned first because 0x80 or more shifted by 24 does not fit in int.
  const uint32_t timer =
      data[118] | data[119] << 8 | data[120] << 16 | static_cast<uint32_t>(data[121]) << 24;
  FUZZ_CHECK(record.FieldMatchTimer == timer, "match timer %" PRIu32 ", bytes %" PRIu32,
             record.FieldMatchTimer, timer);

  for (const k4field::TeamStatus& team : record.TeamStatus) CheckTeamForms(team);
  CheckFlagForms(record.FieldStatus);
  CheckFlagForms(record.ControlStatus);

  const std::string text = k4field::LabelledString(record);
  FUZZ_CHECK(text.starts_with("{MessageContentInfo:{Type:" +
                              std::to_string(record.MessageContentInfo.Type) + " PacketID:"),
             "record text %s", text.c_str());
  // The sentinel must appear as _:[165], since Decode leaves it in place, and the timer comes
  // last.
  FUZZ_CHECK(text.ends_with(" _:[" + std::to_string(kReservedSentinel) +
                            "] FieldMatchTimer:" + std::to_string(timer) + "}"),
             "record text %s", text.c_str());
  for (const k4field::TeamStatus& team : record.TeamStatus) {
    FUZZ_CHECK(text.find(k4field::LabelledString(team)) != std::string::npos,
               "record text lacks a team's text");
  }
  return 0;
}
