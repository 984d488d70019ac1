/*
 * Stores log rows and the index's progress together, one transaction per batch. Write works on a
 * copy of the progress: WriteRow updates it row by row, SaveProgress puts it in the meta table,
 * and the member takes it over only after COMMIT. Memory and file therefore agree after a failed
 * batch too. ReadProgress loads the same meta values back, which is where a writer for an existing
 * file gets its starting point.
 */
#include "kestrand/logindex/index_writer.h"

#include <array>
#include <utility>

#include "kestrand/logindex/like_text.h"

namespace logindex {
namespace {

using kestrand::Result;
using kestrand::Status;

// Adds context to the message but keeps the kind, so callers can still tell errors apart by it.
Status IndexError(const std::string& what, const Status& status) {
  return Status::Error("log index: " + what + ": " + status.error(), status.kind());
}

// A missing key reads as 0. The closing Reset ends the read, so no open cursor holds on to the
// database between lookups.
Result<int64_t> ReadMeta(db::Statement& select, std::string_view key) {
  select.Reset();
  const Status bound = select.BindText(1, key);
  if (!bound.ok()) return bound;
  Result<db::Step> step = select.Next();
  if (!step.ok()) return step.status();
  const int64_t value = *step == db::Step::kRow ? select.ColumnInt64(0) : 0;
  select.Reset();
  return value;
}

}  // namespace

Result<IndexProgress> ReadProgress(db::Connection& index) {
  Result<db::Statement> select = index.Prepare("SELECT value FROM meta WHERE key = ?");
  if (!select.ok()) return IndexError("read meta", select.status());
  Result<int64_t> version = ReadMeta(*select, kMetaVersion);
  if (!version.ok()) return IndexError("read meta", version.status());
  // A file whose meta table has no version reads as version 0 and is refused here as well.
  if (*version != kSchemaVersion) {
    return Status::Error("index version " + std::to_string(*version) + ", want " +
                         std::to_string(kSchemaVersion));
  }
  IndexProgress progress;
  const std::array<std::pair<std::string_view, int64_t*>, 6> fields = {{
      {kMetaIndexedTo, &progress.indexed_to},
      {kMetaRows, &progress.rows},
      {kMetaFirstId, &progress.first_id},
      {kMetaFirstDigest, &progress.first_digest},
      {kMetaLastId, &progress.last_id},
      {kMetaLastDigest, &progress.last_digest},
  }};
  for (const auto& [key, value] : fields) {
    Result<int64_t> read = ReadMeta(*select, key);
    if (!read.ok()) return IndexError("read meta", read.status());
    *value = *read;
  }
  return progress;
}

Result<IndexWriter> IndexWriter::New(db::Connection index, IndexProgress progress) {
  // The statements are prepared on the connection the writer already owns, and both then move to
  // the caller together.
  IndexWriter writer(std::move(index), progress);
  const Status prepared = writer.Prepare();
  if (!prepared.ok()) return prepared;
  return writer;
}

Status IndexWriter::Prepare() {
  const std::array<std::pair<db::Statement*, const char*>, 6> statements = {{
      {&insert_entry_,
       "INSERT INTO entries (id, ts, level, host, app, client) VALUES (?, ?, ?, ?, ?, ?)"},
      {&insert_text_, "INSERT INTO texts (rowid, message) VALUES (?, ?)"},
      {&insert_name_, "INSERT OR IGNORE INTO names (kind, name) VALUES (?, ?)"},
      {&select_name_, "SELECT id FROM names WHERE kind = ? AND name = ?"},
      {&insert_mark_, "INSERT OR REPLACE INTO marks (id, digest) VALUES (?, ?)"},
      {&save_meta_, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"},
  }};
  for (const auto& [statement, sql] : statements) {
    Result<db::Statement> prepared = index_.Prepare(sql);
    if (!prepared.ok()) return IndexError("prepare", prepared.status());
    *statement = std::move(prepared).value();
  }
  return Status();
}

// Looks in memory first. Otherwise it inserts and then selects, because an ignored insert of a
// known name gives no id; the select finds the row in both cases.
Result<int64_t> IndexWriter::NameId(NameKind kind, const std::string& name) {
  // Kinds count from 1 and the array from 0, so kClient (3) uses slot 2.
  auto& remembered = names_[static_cast<size_t>(kind) - 1];
  if (const auto found = remembered.find(name); found != remembered.end()) return found->second;
  for (db::Statement* statement : {&insert_name_, &select_name_}) {
    statement->Reset();
    Status bound = statement->BindInt64(1, static_cast<int64_t>(kind));
    if (bound.ok()) bound = statement->BindText(2, name);
    if (!bound.ok()) return bound;
  }
  const Status inserted = insert_name_.Run();
  if (!inserted.ok()) return inserted;
  Result<db::Step> step = select_name_.Next();
  if (!step.ok()) return step.status();
  if (*step != db::Step::kRow) return Status::Error("name not found after its insert");
  const int64_t id = select_name_.ColumnInt64(0);
  select_name_.Reset();
  // Drops the whole map at 4096 names instead of choosing which to evict; the ids stay in the
  // table, so this costs lookups only.
  if (remembered.size() >= kRememberedNames) remembered.clear();
  remembered.emplace(name, id);
  return id;
}

// Names come first because the entry stores their ids. On failure it returns at once, leaving
// partial inserts for Write to roll back.
Status IndexWriter::WriteRow(const IndexedRow& row, IndexProgress& progress) {
  Result<int64_t> host = NameId(NameKind::kHost, row.host);
  if (!host.ok()) return host.status();
  Result<int64_t> app = NameId(NameKind::kApp, row.app);
  if (!app.ok()) return app.status();
  Result<int64_t> client = NameId(NameKind::kClient, row.client);
  if (!client.ok()) return client.status();

  insert_entry_.Reset();
  Status status = insert_entry_.BindInt64(1, row.id);
  if (status.ok()) status = insert_entry_.BindText(2, row.timestamp);
  if (status.ok()) status = insert_entry_.BindInt64(3, row.level);
  if (status.ok()) status = insert_entry_.BindInt64(4, *host);
  if (status.ok()) status = insert_entry_.BindInt64(5, *app);
  if (status.ok()) status = insert_entry_.BindInt64(6, *client);
  if (status.ok()) status = insert_entry_.Run();
  if (!status.ok()) return status;

  // Uses the log's rowid, as the entry does, so a text match leads straight to its entry. The
  // message is folded first because the tokenizer is case sensitive.
  insert_text_.Reset();
  status = insert_text_.BindInt64(1, row.id);
  if (status.ok()) status = insert_text_.BindText(2, FoldedForIndex(row.message));
  if (status.ok()) status = insert_text_.Run();
  if (!status.ok()) return status;

  const int64_t digest = RowDigest(row);
  if (progress.rows == 0) {
    progress.first_id = row.id;
    progress.first_digest = digest;
  }
  // The count doesn't include this row yet, so the 1st, 65537th and 131073rd rows get marks.
  if (progress.rows % kMarkEvery == 0) {
    insert_mark_.Reset();
    status = insert_mark_.BindInt64(1, row.id);
    if (status.ok()) status = insert_mark_.BindInt64(2, digest);
    if (status.ok()) status = insert_mark_.Run();
    if (!status.ok()) return status;
  }
  ++progress.rows;
  progress.last_id = row.id;
  progress.last_digest = digest;
  return Status();
}

// The version is saved with every batch, as the schema text itself inserts no meta rows.
Status IndexWriter::SaveProgress(const IndexProgress& progress) {
  const std::array<std::pair<std::string_view, int64_t>, 7> fields = {{
      {kMetaVersion, kSchemaVersion},
      {kMetaIndexedTo, progress.indexed_to},
      {kMetaRows, progress.rows},
      {kMetaFirstId, progress.first_id},
      {kMetaFirstDigest, progress.first_digest},
      {kMetaLastId, progress.last_id},
      {kMetaLastDigest, progress.last_digest},
  }};
  for (const auto& [key, value] : fields) {
    save_meta_.Reset();
    Status status = save_meta_.BindText(1, key);
    if (status.ok()) status = save_meta_.BindInt64(2, value);
    if (status.ok()) status = save_meta_.Run();
    if (!status.ok()) return status;
  }
  return Status();
}

Status IndexWriter::Write(std::span<const IndexedRow> rows, int64_t through) {
  Status status = index_.Exec("BEGIN");
  if (!status.ok()) return IndexError("begin", status);
  IndexProgress progress = progress_;
  for (const IndexedRow& row : rows) {
    status = WriteRow(row, progress);
    if (!status.ok()) break;
  }
  // Covers rowids the log has no rows for: an empty batch with `through` 500 moves an index at 400
  // to 500. The max keeps it from going backwards.
  progress.indexed_to = std::max(progress.indexed_to, through);
  if (status.ok()) status = SaveProgress(progress);
  if (status.ok()) status = index_.Exec("COMMIT");
  if (!status.ok()) {
    // Names remembered in this batch may have been rolled back with it.
    for (auto& remembered : names_) remembered.clear();
    (void)index_.Exec("ROLLBACK");
    // Reports the failure that stopped the batch, not the outcome of the rollback.
    return IndexError("write", status);
  }
  progress_ = progress;
  return Status();
}

}  // namespace logindex
