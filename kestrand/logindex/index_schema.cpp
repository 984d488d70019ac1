/*
 * Supplies the path of the index file, formed by appending a suffix to the log's path, and the SQL
 * that creates its tables.
 */
#include "kestrand/logindex/index_schema.h"

namespace logindex {

std::string IndexPathFor(std::string_view log_path) {
  return std::string(log_path) + std::string(kIndexFileSuffix);
}

const std::string& IndexSchemaSql() {
  // Built once on first use and never destroyed, so the reference stays valid even during program
  // exit. Run it outside a transaction, where SQLite can switch to WAL, and only on a new file:
  // the CREATE statements fail if the tables exist.
  static const std::string* const kSql = new std::string(R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE names (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, name TEXT NOT NULL,
  UNIQUE (kind, name));
CREATE TABLE entries (id INTEGER PRIMARY KEY, ts TEXT NOT NULL, level INTEGER NOT NULL,
  host INTEGER NOT NULL, app INTEGER NOT NULL, client INTEGER NOT NULL);
CREATE INDEX entries_ts ON entries (ts, level, host, app, client);
CREATE INDEX entries_level ON entries (level);
CREATE INDEX entries_host ON entries (host);
CREATE INDEX entries_app ON entries (app);
CREATE INDEX entries_client ON entries (client);
CREATE VIRTUAL TABLE texts USING fts5 (message, content='', detail=none,
  tokenize='trigram case_sensitive 1');
CREATE TABLE marks (id INTEGER PRIMARY KEY, digest INTEGER NOT NULL);
)sql");
  return *kSql;
}

}  // namespace logindex
