/*
 * Runs the k4Schema text on the given database and returns that call's status.
 */
#include "kestrand/k4fieldlog/field_log_database.h"

#include <string>

#include "kestrand/k4fieldlog/k4comm.h"

namespace k4fieldlog {

kestrand::Status CreateFieldLogSchema(db::Database& database) {
  return database.Exec(std::string(k4Schema));
}

}  // namespace k4fieldlog
