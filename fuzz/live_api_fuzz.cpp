// The live field status: the path below "/api/fields/" read as a field, and
// a field's entry as the JSON answers and events carry it.
//
// Input: pieces: the path (already percent-decoded, prefix removed), then a
// report's payload, decoded into a record as the receiver does.
//
// Properties: nothing crashes; a path names a field exactly when it is two
// segments of decimal digits naming 0 to 255 each, is malformed when it has
// two segments otherwise (with an error that makes a valid JSON error
// object), and is no path at all with any other number of segments; the
// entry of any record is valid JSON and well-formed UTF-8 on one line (an
// event's data line), with the members of an entry, of the record and of
// each of its four teams by name, in order.
#include <rapidjson/reader.h>

#include <chrono>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "k4field/k4field.h"
#include "kestrand/http/json_reply.h"
#include "kestrand/k4fieldlog/field_key.h"
#include "kestrand/live/field_entry_json.h"
#include "kestrand/live/field_path.h"

namespace {

constexpr unsigned kMaxID = 255;

// The reading rule, written apart from the code under test: digits only,
// leading zeros dropped, compared by length then value.
bool ReadsAsID(std::string_view segment, unsigned& value) {
  if (segment.empty() || segment.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const size_t first = segment.find_first_not_of('0');
  if (first == std::string_view::npos) {
    value = 0;
    return true;
  }
  segment.remove_prefix(first);
  if (segment.size() > 3) return false;
  value = static_cast<unsigned>(std::stoul(std::string(segment)));
  return value <= kMaxID;
}

void CheckPath(std::string_view path) {
  const live::FieldPath parsed = live::ParseFieldPath(path);
  std::vector<std::string_view> segments;
  for (size_t from = 0;;) {
    const size_t slash = path.find('/', from);
    segments.push_back(path.substr(from, slash == std::string_view::npos ? slash : slash - from));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  if (segments.size() != 2) {
    FUZZ_CHECK(parsed.kind == live::FieldPath::Kind::kNoSuchPath, "%zu segments", segments.size());
    return;
  }
  unsigned set = 0;
  unsigned field = 0;
  if (ReadsAsID(segments[0], set) && ReadsAsID(segments[1], field)) {
    FUZZ_CHECK(parsed.kind == live::FieldPath::Kind::kField &&
                   parsed.key == k4fieldlog::MakeFieldKey(static_cast<uint8_t>(set),
                                                          static_cast<uint8_t>(field)),
               "field %u-%u read as kind %d, key %u", set, field, static_cast<int>(parsed.kind),
               static_cast<unsigned>(parsed.key));
    return;
  }
  FUZZ_CHECK(parsed.kind == live::FieldPath::Kind::kMalformed && !parsed.error.empty(),
             "malformed path read as kind %d", static_cast<int>(parsed.kind));
  const std::string error = http::ErrorJson(parsed.error);
  FUZZ_CHECK(fuzzing::IsValidUTF8(error), "error object is not well-formed UTF-8");
  rapidjson::Reader reader;
  rapidjson::StringStream stream(error.c_str());
  rapidjson::BaseReaderHandler<> ignore;
  reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream,
                                                                                       ignore);
  FUZZ_CHECK(!reader.HasParseError(), "error object is not JSON: %s", error.c_str());
}

// The object keys of a JSON text with the depth of the object each is in.
class KeyCollector : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, KeyCollector> {
 public:
  bool StartObject() {
    ++depth;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    keys.push_back(std::to_string(depth) + ":" + std::string(text, length));
    return true;
  }
  bool Default() { return true; }

  int depth = 0;
  std::vector<std::string> keys;
};

std::vector<std::string> ExpectedKeys() {
  std::vector<std::string> keys = {"1:fieldSet",
                                   "1:field",
                                   "1:key",
                                   "1:received",
                                   "1:ageMs",
                                   "1:match",
                                   "2:round",
                                   "2:instance",
                                   "2:num",
                                   "1:problems",
                                   "1:matchRunning",
                                   "1:status",
                                   "2:MessageContentInfo",
                                   "3:Type",
                                   "3:PacketID",
                                   "2:TeamStatus"};
  for (int team = 0; team < 4; ++team) {
    for (const char* member :
         {"Status", "BatteryLevel", "BrainFlags", "ZARNosVersion", "FieldBits", "Port",
          "RadioChannel", "RadioSlot", "RadioType", "ControllerFirmwareBeta", "RadioBeta",
          "ControllerRadioBeta", "RadioQuality", "RadioRSSI", "TeamName"}) {
      keys.push_back(std::string("3:") + member);
    }
  }
  for (const char* member :
       {"FieldStatus", "FieldRadioChannel", "ControlStatus", "FieldMatchTimer"}) {
    keys.push_back(std::string("2:") + member);
  }
  return keys;
}

void CheckEntry(std::string_view payload) {
  k4fieldlog::FieldReport report;
  report.key = 258;
  k4field::Decode(std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()),
                  report.record);
  report.stamp = {1, 1, 5, "2024-05-06 12:34:56.789", std::chrono::steady_clock::now()};
  const std::string json = live::FieldEntryJson(report, std::chrono::steady_clock::now());
  FUZZ_CHECK(json.find_first_of("\r\n") == std::string::npos, "a line break in %s", json.c_str());
  FUZZ_CHECK(fuzzing::IsValidUTF8(json), "entry is not well-formed UTF-8");
  KeyCollector keys;
  rapidjson::Reader reader;
  rapidjson::StringStream stream(json.c_str());
  reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream,
                                                                                       keys);
  FUZZ_CHECK(!reader.HasParseError(), "entry is not JSON: %s", json.c_str());
  static const std::vector<std::string> expected = ExpectedKeys();
  FUZZ_CHECK(keys.keys == expected, "members out of order in %s", json.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Pieces pieces(data, size);
  CheckPath(pieces.Next());
  CheckEntry(pieces.Next());
  return 0;
}
