#include "kestrand/logs/log_sql.h"

namespace logs {

SqlConditions FilterConditions(const LogFilter& filter) {
  SqlConditions sql;
  const auto add = [&sql](const char* condition, SqlValue value) {
    sql.text += " AND ";
    sql.text += condition;
    sql.values.push_back(std::move(value));
  };
  if (filter.max_level) add("level <= ?", *filter.max_level);
  if (!filter.host.empty()) add("host = ?", filter.host);
  if (!filter.app.empty()) add("app = ?", filter.app);
  if (!filter.client.empty()) add("client = ?", filter.client);
  if (!filter.text.empty()) add("message LIKE ? ESCAPE '\\'", ContainsPattern(filter.text));
  // The column's DATETIME type gives it numeric affinity: a sender's time
  // that reads as a number ("2027") is stored as one. Compared as the text
  // it reads as, like every other timestamp.
  if (!filter.since.empty()) add("CAST(timestamp AS TEXT) >= ?", filter.since);
  if (!filter.until.empty()) add("CAST(timestamp AS TEXT) < ?", UntilBound(filter.until));
  return sql;
}

std::string ContainsPattern(std::string_view text) {
  std::string pattern = "%";
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

kestrand::Status BindValues(db::Statement& statement, int first,
                            const std::vector<SqlValue>& values) {
  int index = first;
  for (const SqlValue& value : values) {
    const kestrand::Status bound = std::holds_alternative<int64_t>(value)
                                       ? statement.BindInt64(index, std::get<int64_t>(value))
                                       : statement.BindText(index, std::get<std::string>(value));
    if (!bound.ok()) return bound;
    ++index;
  }
  return kestrand::Status();
}

}  // namespace logs
