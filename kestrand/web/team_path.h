// A team's name in a path. Paths are percent-decoded before routing and
// their dot segments redirected by the path cleaning, so a name holding "/",
// a name that is "." or "..", or one holding NUL cannot stand in a segment
// as it is. Each such byte is written as "~" and two upper-case hex digits:
// "~" itself, "/", the control bytes (NUL among them) and DEL always, and
// the first "." of a name made of dots only ("~2E."). Every other byte
// stands as it is, and the link percent-encodes the segment as any URL
// does. The team pages (kestrand/teams) serve these paths; the match list
// and the timeline link them (the field status page does not: its text is
// fixed). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "kestrand/base/status.h"

namespace web {

inline constexpr std::string_view kTeamsPath = "/teams/";
inline constexpr std::string_view kTeamsApiPath = "/api/teams";
inline constexpr std::string_view kTeamsApiPrefix = "/api/teams/";

// The longest team name: ten bytes, each ill-formed byte repaired to the
// three of U+FFFD.
inline constexpr size_t kMaxTeamNameBytes = 30;

// The segment of `team`, escaped but not percent-encoded.
std::string TeamSegment(std::string_view team);

// "/teams/<segment>" percent-encoded: the page of `team` as a link.
std::string TeamPageHref(std::string_view team);
// "/api/teams/<segment>" percent-encoded.
std::string TeamApiHref(std::string_view team);

// The team named by a decoded path segment; the error says what is wrong
// with it: a bad escape, one not written as TeamSegment writes it,
// ill-formed UTF-8, no name, or a name too long to be a team's.
kestrand::Result<std::string> ParseTeamSegment(std::string_view segment);

// `text` with every byte but letters, digits and "-._~" percent-encoded.
std::string PercentEncode(std::string_view text);

}  // namespace web
