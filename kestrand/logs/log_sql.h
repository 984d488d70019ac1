// The filter as SQL conditions on the `logs` table. Values are only ever
// bound as parameters, never spliced into the text. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/db/statement.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_row.h"

namespace logs {

using SqlValue = std::variant<int64_t, std::string>;

struct SqlConditions {
  std::string text;              // " AND level <= ? AND host = ? ...", or empty
  std::vector<SqlValue> values;  // for the text's "?", in order
};

// The conditions of every filter field but before and after (the search
// bounds rowids itself).
SqlConditions FilterConditions(const LogFilter& filter);

// `text` as a LIKE pattern with ESCAPE '\' that matches messages holding it.
std::string ContainsPattern(std::string_view text);

// Binds `values` from parameter `first` on.
kestrand::Status BindValues(db::Statement& statement, int first,
                            const std::vector<SqlValue>& values);

}  // namespace logs
