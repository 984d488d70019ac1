/*
 * Turns a team's name into one path segment and back. TeamSegment escapes with "~", and the two
 * Href functions percent-encode its result, which leaves "~" alone, so the two layers never mix.
 * ParseTeamSegment undoes only the "~" layer, then runs TeamSegment again to hold each name to a
 * single spelling.
 */
#include "kestrand/web/team_path.h"

#include "k4field/json_text.h"

namespace web {
namespace {

constexpr char kEscape = '~';
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool MustEscape(unsigned char byte) {
  return byte == kEscape || byte == '/' || byte < kFirstPrintable || byte == kDelete;
}

bool DotsOnly(std::string_view text) {
  return !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
}

// Serves both layers, with "~" or "%" as prefix. The byte must be unsigned, since its halves index
// kHexDigits: 0x2F gives 2 and 15, written "2F".
void AppendHex(std::string& out, char prefix, unsigned char byte) {
  out += prefix;
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// Finds upper-case digits only, so "~2f" is refused.
int HexValue(char digit) {
  const size_t at = kHexDigits.find(digit);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool Unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

std::string Quoted(std::string_view text) {
  return k4field::JSONString(text);  // shows control bytes and bad UTF-8 readably
}

}  // namespace

std::string TeamSegment(std::string_view team) {
  std::string segment;
  for (size_t i = 0; i < team.size(); ++i) {
    const auto byte = static_cast<unsigned char>(team[i]);
    // Escaping the first dot is enough: ".." becomes "~2E.", no longer a dot segment.
    if (MustEscape(byte) || (i == 0 && DotsOnly(team))) {
      AppendHex(segment, kEscape, byte);
    } else {
      segment += team[i];
    }
  }
  return segment;
}

std::string PercentEncode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (Unreserved(byte)) {
      out += c;
    } else {
      AppendHex(out, '%', byte);
    }
  }
  return out;
}

std::string TeamPageHref(std::string_view team) {
  return std::string(kTeamsPath) + PercentEncode(TeamSegment(team));
}

std::string TeamApiHref(std::string_view team) {
  return std::string(kTeamsApiPrefix) + PercentEncode(TeamSegment(team));
}

kestrand::Result<std::string> ParseTeamSegment(std::string_view segment) {
  using Parsed = kestrand::Result<std::string>;
  std::string team;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != kEscape) {
      team += segment[i];
      continue;
    }
    // The length test comes first, so the two digits are read only when they exist; in "a~" just
    // one byte is left.
    if (segment.size() - i < 3 || HexValue(segment[i + 1]) < 0 || HexValue(segment[i + 2]) < 0) {
      return Parsed::Error("team name " + Quoted(segment) +
                           ": \"~\" must be followed by two "
                           "upper-case hex digits");
    }
    team += static_cast<char>(HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]));
    i += 2;
  }
  if (team.empty()) return Parsed::Error("team name is empty");
  // Measured after decoding: thirty slashes pass, though their segment is 90 bytes long.
  if (team.size() > kMaxTeamNameBytes) {
    return Parsed::Error("team name " + Quoted(team) + " is longer than " +
                         std::to_string(kMaxTeamNameBytes) + " bytes");
  }
  if (k4field::ToValidUTF8(team) != team) {
    return Parsed::Error("team name " + Quoted(team) + " is not well-formed UTF-8");
  }
  // Refuses needless escapes: "~41" decodes to "A", which TeamSegment writes as "A".
  if (TeamSegment(team) != segment) {
    return Parsed::Error("team name " + Quoted(segment) + " must be written as " +
                         Quoted(TeamSegment(team)));
  }
  return Parsed::Ok(std::move(team));
}

}  // namespace web
