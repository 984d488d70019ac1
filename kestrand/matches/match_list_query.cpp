/*
 * Converts between the URL query of the match list and a MatchPageQuery. ParseMatchListQuery
 * checks the parameters one after another and returns at the first bad one, so a reply names one
 * problem at a time. NextPageQuery goes the other way for the link to older matches, and what it
 * writes must parse back to the same filters.
 */
#include "kestrand/matches/match_list_query.h"

#include <charconv>

#include "kestrand/web/form_values.h"

namespace matches {
namespace {

using fieldindex::MatchPageQuery;
using Parsed = kestrand::Result<MatchPageQuery>;

constexpr uint64_t kMaxRound = 255;
constexpr uint64_t kMaxFieldPart = 255;

// from_chars reads no leading space or plus sign, and the end check refuses trailing text such as
// "12x". A number beyond int64_t, like 99999999999999999999, is refused through the error code. A
// minus sign is accepted.
std::optional<int64_t> ParseCursor(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

kestrand::Result<MatchPageQuery> ParseMatchListQuery(std::string_view raw_query) {
  const web::FormValues values = web::ParseURLEncoded(raw_query);
  MatchPageQuery query;
  // query.limit still holds its initial value here and serves as the default for an absent limit.
  const kestrand::Result<size_t> limit = web::ParsePageLimit(values, query.limit, fieldindex::kMaxPageMatches);
  if (!limit.ok()) return Parsed::Error(limit.error());
  query.limit = *limit;
  if (const std::string_view before = web::FirstValue(values, "before"); !before.empty()) {
    query.before = ParseCursor(before);
    if (!query.before) {
      return Parsed::Error("before must be the next cursor of an earlier page, not " +
                           Quoted(before));
    }
  }
  if (const std::string_view field = web::FirstValue(values, "field"); !field.empty()) {
    const kestrand::Result<k4fieldlog::FieldKey> parsed = ParseFieldParameter(field);
    if (!parsed.ok()) return Parsed::Error(parsed.error());
    query.field = *parsed;
  }
  if (const std::string_view round = web::FirstValue(values, "round"); !round.empty()) {
    const std::optional<uint64_t> parsed = web::ParseUnsignedDecimal(round);
    if (!parsed || *parsed > kMaxRound) {
      return Parsed::Error("round must be a whole number from 0 to 255, not " + Quoted(round));
    }
    query.round = static_cast<int64_t>(*parsed);
  }
  return Parsed::Ok(query);
}

std::string CursorText(int64_t next) { return std::to_string(next); }

std::string FieldParameterText(k4fieldlog::FieldKey field) {
  return std::to_string(k4fieldlog::FieldSetIDOf(field)) + "-" +
         std::to_string(k4fieldlog::FieldIDOf(field));
}

// Splits at the first dash. "1" has none and fails; "1-2-3" leaves "2-3" as the field, which is
// not an unsigned decimal, and fails too.
kestrand::Result<k4fieldlog::FieldKey> ParseFieldParameter(std::string_view text) {
  const size_t dash = text.find('-');
  const std::optional<uint64_t> set = dash == std::string_view::npos
                                          ? std::nullopt
                                          : web::ParseUnsignedDecimal(text.substr(0, dash));
  const std::optional<uint64_t> field = dash == std::string_view::npos
                                            ? std::nullopt
                                            : web::ParseUnsignedDecimal(text.substr(dash + 1));
  if (!set || !field || *set > kMaxFieldPart || *field > kMaxFieldPart) {
    return kestrand::Result<k4fieldlog::FieldKey>::Error(
        "field must be a field set and field as S-F, each from 0 to 255 (like 1-2), not " +
        Quoted(text));
  }
  // The range check above must come first: without it the cast would turn 256 into 0 and select
  // another field.
  return kestrand::Result<k4fieldlog::FieldKey>::Ok(
      k4fieldlog::MakeFieldKey(static_cast<uint8_t>(*set), static_cast<uint8_t>(*field)));
}

// The new cursor replaces query.before while the filters are kept. Limit 10, field 1-2, round 0
// and next 194 give "?before=194&limit=10&field=1-2&round=0". Digits, dashes and minus signs need
// no percent escapes.
std::string NextPageQuery(const MatchPageQuery& query, int64_t next) {
  std::string text = "?before=" + CursorText(next);
  if (query.limit != fieldindex::kDefaultPageMatches)
    text += "&limit=" + std::to_string(query.limit);
  if (query.field) text += "&field=" + FieldParameterText(*query.field);
  if (query.round) text += "&round=" + std::to_string(*query.round);
  return text;
}

}  // namespace matches
