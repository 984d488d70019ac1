// The match list's parameters, as "/matches/" and "/api/matches" take them
// from the URL query:
//   limit   matches on the page, 1 to 1000 (100 when absent)
//   before  the cursor the previous page gave as its next
//   field   "S-F", a field set and field, each 0 to 255
//   round   0 to 255
// An empty value counts as absent (the page's filter form sends them so);
// other parameters are ignored. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kestrand/base/status.h"
#include "kestrand/fieldindex/match_page.h"

namespace matches {

// The query, or what is wrong with it ("limit must be from 1 to 1000, not 0").
kestrand::Result<fieldindex::MatchPageQuery> ParseMatchListQuery(std::string_view raw_query);

// The cursor text of a page's next, and back.
std::string CursorText(int64_t next);

// The query string ("?limit=50&field=1-2&before=123") that asks for the
// page after `query`'s, which ended at `next`; the limit only when it is not
// the default.
std::string NextPageQuery(const fieldindex::MatchPageQuery& query, int64_t next);

// "1-2" for the field set 1, field 2.
std::string FieldParameterText(k4fieldlog::FieldKey field);

// The field of a `field` parameter's value ("1-2"), as FieldParameterText
// writes it; or what is wrong with it.
kestrand::Result<k4fieldlog::FieldKey> ParseFieldParameter(std::string_view text);

}  // namespace matches
