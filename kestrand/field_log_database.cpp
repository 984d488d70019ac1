/*
 * Creates the field log's table by running k4Schema through the database's Exec.
 */
#include "kestrand/field_log_database.h"

#include <string>

#include "kestrand/k4fieldlog/k4comm.h"

namespace kestrand {

Status CreateFieldLogSchema(db::Database& database) {
  return database.Exec(std::string(k4fieldlog::k4Schema));
}

}  // namespace kestrand
