#include "kestrand/field_log_database.h"

namespace kestrand {

const char kK4Schema[] =
    "CREATE TABLE IF NOT EXISTS k4comm (\n"
    "timestamp DATETIME NOT NULL,\n"
    "fieldset_id INTEGER NOT NULL,\n"
    "field_id INTEGER NOT NULL,\n"
    "match_round INTEGER NOT NULL,\n"
    "match_instance INTEGER NOT NULL,\n"
    "match_num INTEGER NOT NULL,\n"
    "dir TEXT NOT NULL,\n"
    "data BLOB NOT NULL\n"
    ");";

Status CreateFieldLogSchema(db::Database& database) { return database.Exec(kK4Schema); }

}  // namespace kestrand
