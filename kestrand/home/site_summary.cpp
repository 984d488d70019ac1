/*
 * Takes one snapshot from up to five sources, asking each only when it is set; a source that is
 * off leaves its part of the summary without a value or at its default. The start of the recent
 * window is worked out first, because the match count and the error count both begin at it.
 */
#include "kestrand/home/site_summary.h"

#include "kestrand/base/log_time.h"

namespace home {

SiteSummary TakeSummary(const SummarySources& sources, const SummaryTime& now) {
  SiteSummary summary;
  // Taken at 12:00:30, this is 11:00, not 11:00:30, so the window can run almost a minute longer
  // than kRecentWithin.
  summary.since = kestrand::MinuteOf(logtime::Format(now.wall - kRecentWithin));
  if (sources.status != nullptr) {
    summary.fields = SiteSummary::Fields{
        .known = sources.status->FieldCount(),
        .reporting = sources.status->CountReportedSince(now.steady - kReportingWithin)};
  }
  if (sources.directory != nullptr) {
    summary.matches =
        SiteSummary::Matches{.total = sources.directory->MatchCount(),
                             .last_hour = sources.directory->CountEndedSince(summary.since),
                             .complete = sources.directory->ready()};
  }
  if (sources.incidents != nullptr) {
    constexpr size_t kDateChars = 10;  // "YYYY-MM-DD" of a stored time
    const std::optional<fieldindex::DayCounts> day =
        sources.incidents->Count(logtime::Format(now.wall).substr(0, kDateChars));
    // Without a count the zeros are marked incomplete, so they cannot pass for a day without
    // incidents.
    summary.incidents = day ? SiteSummary::Incidents{.today = day->incidents,
                                                     .ongoing = day->ongoing,
                                                     .complete = true}
                            : SiteSummary::Incidents{.complete = false};
  }
  if (sources.errors != nullptr) {
    kestrand::ErrorTally::Errors errors = sources.errors->Since(summary.since);
    summary.errors_last_hour = errors.count;
    summary.newest_error = std::move(errors.newest);
  }
  // Calling an empty std::function would throw.
  if (sources.intake) summary.intake = sources.intake();
  return summary;
}

}  // namespace home
