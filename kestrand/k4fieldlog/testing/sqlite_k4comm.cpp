/*
 * Gives tests a k4comm table in a temporary SQLite file, reached through two handles. The raw
 * handle creates the table, inserts rows and reads them back as stored, while the export and dump
 * reads go through the server's own database handle and row source. The constructor must run the
 * schema before the second handle opens, and the destructor takes things down in reverse. The free
 * functions at the end replay a stored row to a listener and gather chunked reads into one vector.
 */
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <span>

namespace k4fieldlog::testkit {
namespace {

// SQLite returns a null pointer for an empty blob as well as for NULL, so both come back as an
// empty vector; only the `typeof(data)` column tells them apart. The bytes are copied because
// SQLite's pointer is good only until the next step or finalize.
std::vector<uint8_t> BlobColumn(sqlite3_stmt* stmt, int column) {
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

// The length is asked for after the text, so it counts the bytes of the text form. Using it keeps
// NUL bytes inside the value.
std::string TextColumn(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

constexpr int kBusyTimeoutMs = 5000;

std::span<const uint8_t> PayloadOf(const OwnedK4commRow& row) {
  return std::span(reinterpret_cast<const uint8_t*>(row.data.data()), row.data.size());
}

// The process id separates test processes running at once, the counter separates databases within
// one process, as in "k4comm-4711-0.db".
std::string NewPath() {
  static std::atomic<int> counter{0};
  return ::testing::TempDir() + "k4comm-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + ".db";
}

}  // namespace

SqliteK4comm::SqliteK4comm(int64_t window) : path_(NewPath()) {
  // Process ids are reused, so a file left by an earlier run could have this name and bring its
  // old rows along.
  std::remove(path_.c_str());
  if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) {
    ADD_FAILURE() << "open " << path_ << ": " << sqlite3_errmsg(db_);
    return;
  }
  // A receiver may be committing while the test reads.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (!Exec(std::string(k4Schema))) ADD_FAILURE() << "k4Schema: " << sqlite3_errmsg(db_);
  database_ = std::move(db::Database::Open(path_)).value();
  rows_ = std::make_unique<DatabaseRowSource>(*database_, nullptr, window);
}

SqliteK4comm::~SqliteK4comm() {
  // The row source was built on `*database_`, so it goes first. The file is removed once both
  // handles are closed.
  rows_.reset();
  database_.reset();
  sqlite3_close(db_);
  std::remove(path_.c_str());
}

bool SqliteK4comm::Exec(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteK4comm::Insert(const K4commRow& row) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, kInsertStatement.data(), static_cast<int>(kInsertStatement.size()),
                         &stmt, nullptr) != SQLITE_OK) {
    return false;
  }
  // An empty payload must be an empty blob, not NULL: bind a non-null pointer.
  static const uint8_t kNoBytes = 0;
  // The address only has to be non-null; with a size of 0, nothing is read from it.
  const void* data = row.data.empty() ? &kNoBytes : row.data.data();
  // Parameters count from 1 and must follow the column order of kInsertStatement. The first bind
  // that fails ends the chain, and the step below is then skipped. SQLITE_TRANSIENT makes SQLite
  // take its own copy of the bytes.
  bool ok = sqlite3_bind_text(stmt, 1, row.timestamp.data(), static_cast<int>(row.timestamp.size()),
                              SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_bind_text(stmt, 2, row.dir.data(), static_cast<int>(row.dir.size()),
                              SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_bind_int64(stmt, 3, row.fieldset_id) == SQLITE_OK &&
            sqlite3_bind_int64(stmt, 4, row.field_id) == SQLITE_OK &&
            sqlite3_bind_int64(stmt, 5, row.match_round) == SQLITE_OK &&
            sqlite3_bind_int64(stmt, 6, row.match_instance) == SQLITE_OK &&
            sqlite3_bind_int64(stmt, 7, row.match_num) == SQLITE_OK &&
            sqlite3_bind_blob(stmt, 8, data, static_cast<int>(row.data.size()), SQLITE_TRANSIENT) ==
                SQLITE_OK;
  ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
  // Reached after a failed bind or step too, so the statement is released on each path once it has
  // been prepared.
  sqlite3_finalize(stmt);
  return ok;
}

bool SqliteK4comm::Insert(const OwnedK4commRow& row) {
  // The payload is passed as a view into `row`, needed only until the call returns.
  return Insert(K4commRow{row.timestamp, row.dir, row.fieldset_id, row.field_id, row.match_round,
                          row.match_instance, row.match_num, PayloadOf(row)});
}

std::vector<StoredRow> SqliteK4comm::AllRows() {
  std::vector<StoredRow> rows;
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "SELECT timestamp, dir, fieldset_id, field_id, match_round, match_instance, match_num, "
      "data, typeof(data) FROM k4comm";
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db_);
    return rows;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    StoredRow r;
    r.timestamp = TextColumn(stmt, 0);
    r.dir = TextColumn(stmt, 1);
    r.fieldset_id = sqlite3_column_int64(stmt, 2);
    r.field_id = sqlite3_column_int64(stmt, 3);
    r.match_round = sqlite3_column_int64(stmt, 4);
    r.match_instance = sqlite3_column_int64(stmt, 5);
    r.match_num = sqlite3_column_int64(stmt, 6);
    r.data = BlobColumn(stmt, 7);
    r.data_type = TextColumn(stmt, 8);
    rows.push_back(std::move(r));
  }
  sqlite3_finalize(stmt);
  return rows;
}

kestrand::Status SqliteK4comm::ReadExportRows(const MatchKey& match, const ExportChunk& chunk) {
  return rows_->ReadExportRows(match, chunk);
}

kestrand::Status SqliteK4comm::ReadDumpRows(const DumpChunk& chunk) {
  return rows_->ReadDumpRows(chunk);
}

void RecordStored(StoredRowListener& listener, int64_t rowid, const OwnedK4commRow& row) {
  k4field::SystemStatus report;
  // The decode result is not looked at: the listener is called either way. `report` lives in this
  // function, so a listener must copy what it wants to keep past Record.
  k4field::Decode(PayloadOf(row), report);
  listener.Record(StoredFieldRow{rowid, row, &report});
}

// The rows of each chunk are copied out, so they outlive the callback. Rows handed over before a
// failed read stay in `rows`, next to the error in `result`. `chunks` counts callbacks, so an
// empty chunk counts as well.
Collected<ExportRow> CollectExport(MatchRowSource& source, const MatchKey& match) {
  Collected<ExportRow> out;
  out.result = source.ReadExportRows(match, [&out](std::span<const ExportRow> rows) {
    out.rows.insert(out.rows.end(), rows.begin(), rows.end());
    ++out.chunks;
  });
  return out;
}

Collected<DumpRow> CollectDump(MatchRowSource& source) {
  Collected<DumpRow> out;
  out.result = source.ReadDumpRows([&out](std::span<const DumpRow> rows) {
    out.rows.insert(out.rows.end(), rows.begin(), rows.end());
    ++out.chunks;
  });
  return out;
}

}  // namespace k4fieldlog::testkit
