// The follow stream's in-memory filter against the search's SQL: a table of
// filters over rows made to sit on every edge (case, LIKE's special
// characters, NUL bytes, letters outside ASCII, text that is not UTF-8,
// time prefixes, odd levels)
// must select the same rows both ways.
#include "kestrand/logs/log_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrand/logs/log_search.h"
#include "kestrand/logs/testing/log_table.h"

namespace logs {
namespace {

using testkit::LogTable;
using testkit::SampleRow;

std::vector<LogRow> EdgeRows() {
  std::vector<LogRow> rows;
  const auto add = [&rows](std::string timestamp, std::string host, int64_t level,
                           std::string message) {
    LogRow row = SampleRow(static_cast<int>(rows.size()) + 1, level);
    row.timestamp = std::move(timestamp);
    row.host = std::move(host);
    row.app = rows.size() % 2 == 0 ? "alpha" : "beta";
    row.client = rows.size() % 3 == 0 ? "c1" : "c2";
    row.message = std::move(message);
    rows.push_back(row);
  };
  add("2026-12-17 10:05:00.000", "field-1", 0, "Motor FAULT on port 3");
  add("2026-12-17 10:05:59.999", "Field-1", 3, "motor fault cleared");
  add("2026-12-17 10:06:00.000", "field-1 ", 7, "100% done");
  add("2026-12-17 10:04:59.999", "field-2", 4, "100 percent_done");
  add("2026-12-16 23:59:59.999", "field-2", 8, "back\\slash and 100_x");
  add("2026-12-18 00:00:00.000", "", -1, std::string("before NUL\0after NUL", 20));
  add("2026-12-17 10:05", "field-3", 6, "ÉCHEC moteur");
  add("2026-12-17 10:05:30.5", "field-3", 2, "échec moteur");
  add("2027", "field-3", 5, "");
  add("garbage time", "FIELD-1", 1, "Motor%fault");
  // Not UTF-8: a lead byte with one continuation byte too many, a lone
  // lead byte, a lone continuation byte.
  add("2026-12-17 10:07:00.000", "field-4", 6, "caf\xC3\xA9\xA9 ok");
  add("2026-12-17 10:07:00.001", "field-4", 6, "lone \xC2 lead");
  add("2026-12-17 10:07:00.002", "field-4", 6, "lone \x80 continuation \xEF\xBF\xBD");
  return rows;
}

TEST(LogMatcherTest, AgreesWithTheSearchOnEveryFilter) {
  LogTable table;
  std::vector<LogRow> stored;
  for (LogRow row : EdgeRows()) {
    row.id = table.Insert(row);
    stored.push_back(row);
  }
  const char* queries[] = {
      "",
      "level=0",
      "level=3",
      "level=7",
      "host=field-1",
      "host=Field-1",
      "host=field-1+",
      "app=alpha",
      "client=c2",
      "q=motor",
      "q=MOTOR+fault",
      "q=fault",
      "q=100%25",
      "q=100_",
      "q=_",
      "q=%25",
      "q=back%5Cslash",
      "q=%5C",
      "q=after+NUL",
      "q=before",
      "q=échec",
      "q=ÉCHEC",
      "q=Échec",
      "q=caf%C3%A9",
      "q=%C3%A9",
      "q=%C2",
      "q=%C2+lead",
      "q=%80",
      "q=%EF%BF%BD",
      "since=2026-12-17",
      "since=2026-12-17+10:05",
      "since=2026-12-17+10:05:30",
      "until=2026-12-17",
      "until=2026-12-17+10:05",
      "until=2026-12-17+10:05:59.998",
      "until=2026",
      "since=2026-12-17+10:05&until=2026-12-17+10:05",
      "since=2026-12-17+10&until=2026-12-17+10&level=3",
      "host=field-3&q=moteur&level=6",
      "app=beta&client=c2&q=o",
      "after=3",
      "before=5",
      "after=2&before=9&level=6",
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    const kestrand::Result<LogFilter> filter = ParseLogFilter(web::ParseURLEncoded(query));
    ASSERT_TRUE(filter.ok()) << filter.error();
    // The search holds `before` and `after` apart; read forward or back,
    // it must find the same set.
    SearchLimits limits;
    limits.rows = kMaxApiRows;
    limits.budget = std::chrono::hours(1);
    const kestrand::Result<SearchResult> found = SearchLogs(table.reader(), *filter, limits);
    ASSERT_TRUE(found.ok()) << found.error();
    std::vector<int64_t> by_sql;
    for (const LogRow& row : found->rows) by_sql.push_back(row.id);
    std::vector<int64_t> by_matcher;
    for (auto row = stored.rbegin(); row != stored.rend(); ++row) {
      if (Matches(*filter, *row)) by_matcher.push_back(row->id);
    }
    EXPECT_EQ(by_sql, by_matcher);
  }
}

}  // namespace
}  // namespace logs
