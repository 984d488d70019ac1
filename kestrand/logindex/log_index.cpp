/*
 * Keeps a SQLite index of the log's rows up to date from one thread and hands searches a view of
 * it. Run calls Step over and over: Step looks for disk room, opens the index when writer_ is
 * empty, does a check that a search asked for, then moves one batch from the log through ReadBatch
 * into the writer. Publish follows the write, so the view does not run ahead of the file. A step
 * that fails for another reason than a busy database ends in Discard, and a later Step makes a new
 * file. mutex_ covers what searches share with the thread.
 */
#include "kestrand/logindex/log_index.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "kestrand/base/diag_log.h"
#include "kestrand/logindex/index_check.h"
#include "kestrand/logindex/index_schema.h"
#include "kestrand/logindex/indexed_row.h"

namespace logindex {
namespace {

using kestrand::MutexLock;
using kestrand::Result;
using kestrand::Status;

// The files SQLite keeps for a database in WAL or rollback mode.
constexpr const char* kCompanionSuffixes[] = {"", "-wal", "-shm", "-journal"};

// The indexer's page cache on the index file (KiB, as SQLite's negative
// cache_size counts), enough for the b-trees' upper pages while it builds,
// and a write-ahead log that is copied back into the file less often than
// SQLite's default 1,000 pages: each copy ends in an fsync.
constexpr const char kIndexerSettingsSql[] =
    "PRAGMA cache_size=-32768; PRAGMA wal_autocheckpoint=8192";

// Reading connections kept open on the index between searches (each with
// its page cache).
constexpr size_t kIndexConnectionsKept = 2;

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

int64_t FileBytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

// The kind goes along with the longer text, since Run has to tell a busy database, which is waited
// for, from trouble that costs the index its file.
Status Failed(const std::string& what, const Status& status) {
  return Status::Error(what + ": " + status.error(), status.kind());
}

}  // namespace

// index_path_ is worked out from the member because the argument has been moved from by then. This
// holds as long as log_path_ is declared before index_path_.
LogIndex::LogIndex(std::string log_path, IndexerOptions options)
    : log_path_(std::move(log_path)), index_path_(IndexPathFor(log_path_)), options_(options) {}

LogIndex::~LogIndex() { Stop(); }

// Call it once: assigning to a std::thread that is still joinable ends the program.
void LogIndex::Start() {
  thread_ = std::thread([this] { Run(); });
}

// The flag is set under mutex_, so the indexer cannot test it, miss the change and then sleep past
// the signal. The join waits for a Step under way to finish. A second call, such as the
// destructor's after an explicit Stop, finds nothing to join.
void LogIndex::Stop() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.SignalAll();
  if (thread_.joinable()) thread_.join();
}

// The database and its reach are read under the lock that Publish takes, so the two belong
// together. The shared_ptr keeps the database object alive for a search that still uses it after a
// Discard.
IndexView LogIndex::View() const {
  MutexLock lock(mutex_);
  if (view_database_ == nullptr) return {};
  return {view_database_, covered_to_.load(std::memory_order_relaxed)};
}

void LogIndex::ReportReadFailure(const std::string& error) {
  {
    MutexLock lock(mutex_);
    // Many searches can fail on the same file. The first report asks for the check, and those that
    // follow before it starts return here without another line in the log.
    if (check_requested_ || view_database_ == nullptr) return;
    check_requested_ = true;
    // Searches scan the log until the file is checked.
    view_database_ = nullptr;
  }
  diag::Logf("log index %s: a search could not read it: %s", index_path_.c_str(), error.c_str());
  wake_.SignalAll();
}

// Counts rowids, so gaps in the log count too. The two loads are not one snapshot: after a start,
// Open publishes covered_to_ before Step first sets newest_, and 0 - 5000 would be negative
// without the max.
int64_t LogIndex::lag_rows() const {
  return std::max<int64_t>(
      0, newest_.load(std::memory_order_relaxed) - covered_to_.load(std::memory_order_relaxed));
}

int64_t LogIndex::file_bytes() const {
  return FileBytes(index_path_) + FileBytes(index_path_ + "-wal");
}

// A wait that runs out and a reported failure both give true; the caller only has to tell a stop
// from going on.
bool LogIndex::Sleep(std::chrono::milliseconds wait) {
  MutexLock lock(mutex_);
  wake_.WaitFor(mutex_, wait, [&]() REQUIRES(mutex_) { return stopping_ || check_requested_; });
  return !stopping_;
}

void LogIndex::Publish(std::shared_ptr<db::Database> database, int64_t covered_to) {
  MutexLock lock(mutex_);
  covered_to_.store(covered_to, std::memory_order_relaxed);
  view_database_ = std::move(database);
}

void LogIndex::Run() {
  std::chrono::milliseconds retry = options_.first_retry;
  std::string last_error;
  for (;;) {
    bool idle = false;
    const Status stepped = Step(idle);
    if (stepped.ok()) {
      retry = options_.first_retry;
      last_error.clear();
      // More rows may be waiting, so the next batch starts without a sleep. stopping_ is read here
      // because Sleep, the other place that looks at it, is passed over; without this a long
      // backlog would hold up Stop.
      if (!idle) {
        MutexLock lock(mutex_);
        if (stopping_) return;
        continue;
      }
      if (!Sleep(options_.poll)) return;
      continue;
    }
    // An error that repeats with each retry is logged once. A good step clears last_error, so the
    // same trouble is logged again if it comes back.
    if (stepped.error() != last_error) {
      diag::Logf("log index %s: %s; building it anew in %lld ms", index_path_.c_str(),
                 stepped.error().c_str(), static_cast<long long>(retry.count()));
      last_error = stepped.error();
    }
    // A busy log is only waited for; anything else is the index's own
    // trouble, and an index can always be built anew.
    if (!stepped.busy()) Discard();
    if (!Sleep(retry)) return;
    // With the default options the waits are 1, 2, 4, 8, 16, 32 and then 60 seconds, as 64 is over
    // the limit. One good step brings the wait back to the first.
    retry = std::min(retry * 2, options_.last_retry);
  }
}

// The view goes first, so no new search picks up the database while its files are removed. The
// writer holds a connection taken from index_ and is closed before it. The log's connection and
// statements stay for the next Open.
void LogIndex::Discard() {
  Publish(nullptr, 0);
  writer_.reset();
  index_.reset();
  for (const char* suffix : kCompanionSuffixes) ::unlink((index_path_ + suffix).c_str());
}

Status LogIndex::Create(db::Database& database) {
  Result<db::Connection> connection = database.Acquire();
  if (!connection.ok()) return connection.status();
  Status created = connection->Exec(IndexSchemaSql());
  if (!created.ok()) return Failed("create", created);
  return connection->Exec("INSERT INTO meta (key, value) VALUES ('" + std::string(kMetaVersion) +
                          "', " + std::to_string(kSchemaVersion) + ")");
}

// Every failure returns before writer_ and index_ are set, so the next Step comes back here. What
// was opened on the log is kept and not opened twice.
Status LogIndex::Open() {
  if (log_ == nullptr) {
    db::DatabaseOptions read_only;
    read_only.read_only = true;
    read_only.serialized = false;
    Result<std::unique_ptr<db::Database>> log = db::Database::Open(log_path_, read_only);
    if (!log.ok()) return log.status();
    log_ = std::move(log).value();
  }
  if (!log_connection_) {
    Result<db::Connection> connection = log_->Acquire();
    if (!connection.ok()) return connection.status();
    Result<db::Statement> select = connection->Prepare(kSelectLogRowsSql);
    if (!select.ok()) return Failed("read the log", select.status());
    Result<db::Statement> newest = connection->Prepare("SELECT coalesce(max(rowid), 0) FROM logs");
    if (!newest.ok()) return Failed("read the log", newest.status());
    // Kept only when both statements are prepared; a failure above leaves log_connection_ empty
    // and the whole group is tried again.
    log_connection_ = std::move(connection).value();
    select_rows_ = std::move(select).value();
    select_newest_ = std::move(newest).value();
  }

  db::DatabaseOptions own_thread;
  own_thread.serialized = false;
  own_thread.cache_kib = options_.reader_cache_kib;
  own_thread.max_idle_connections = kIndexConnectionsKept;
  const bool existed = FileExists(index_path_);
  Result<std::unique_ptr<db::Database>> opened = db::Database::Open(index_path_, own_thread);
  if (!opened.ok()) return opened.status();
  std::shared_ptr<db::Database> index(std::move(opened).value());

  IndexProgress progress;
  if (existed) {
    // progress is assigned last, so a file that fails one of the checks leaves it at its defaults
    // for the new index.
    const Status usable = [&]() -> Status {
      Result<db::Connection> connection = index->Acquire();
      if (!connection.ok()) return connection.status();
      Result<IndexProgress> read = ReadProgress(*connection);
      if (!read.ok()) return read.status();
      Status checked = CheckIndexLength(*connection, index_path_);
      if (checked.ok()) checked = CheckIndexAgainstLog(*connection, *log_connection_, *read);
      if (!checked.ok()) return checked;
      progress = *read;
      return Status();
    }();
    // A busy file says nothing about its contents, so it is left in place and tried again after
    // Run's wait.
    if (usable.busy()) return usable;
    if (!usable.ok()) {
      diag::Logf("log index %s: %s; building it anew", index_path_.c_str(), usable.error().c_str());
      index.reset();
      Discard();
      opened = db::Database::Open(index_path_, own_thread);
      if (!opened.ok()) return opened.status();
      index = std::move(opened).value();
    }
  }
  // Holds for a file that was missing from the start and for one just discarded; progress has its
  // default values in both cases.
  if (!FileExists(index_path_)) {
    const Status created = Create(*index);
    if (!created.ok()) return created;
  }

  Result<db::Connection> connection = index->Acquire();
  if (!connection.ok()) return connection.status();
  (void)connection->Exec(kIndexerSettingsSql);
  Result<IndexWriter> writer = IndexWriter::New(std::move(connection).value(), progress);
  if (!writer.ok()) return writer.status();
  writer_.emplace(std::move(writer).value());
  index_ = index;
  rows_.store(progress.rows, std::memory_order_relaxed);
  Publish(index, progress.indexed_to);
  return Status();
}

Status LogIndex::CheckRequested() {
  {
    MutexLock lock(mutex_);
    if (!check_requested_) return Status();
    // Cleared before the check runs, so that a failure reported while it runs can ask for another
    // one.
    check_requested_ = false;
  }
  Result<db::Statement> check = writer_->connection().Prepare("PRAGMA quick_check(1)");
  if (!check.ok()) return Failed("check", check.status());
  Result<db::Step> step = check->Next();
  if (!step.ok()) return Failed("check", step.status());
  const std::string verdict(check->ColumnText(0));
  if (verdict != "ok") return Status::Error("check: " + verdict);
  // Gives searches the view back at once. On a quiet log Step would go on to end as idle, without
  // a Publish of its own.
  Publish(index_, writer_->progress().indexed_to);
  return Status();
}

Result<int64_t> LogIndex::ReadBatch(int64_t after, int64_t last, std::vector<IndexedRow>& rows) {
  // With the default options, after = 100000 and last = 200000 give a batch_end of 132768, read in
  // eight steps of 4096 rowids.
  const int64_t batch_end = std::min(last, after + options_.batch_rows);
  size_t bytes = 0;
  // Short reads of the log, each done before the next begins, so the log's
  // writer waits for one of them at most.
  for (int64_t from = after; from < batch_end;) {
    const int64_t to = std::min(batch_end, from + options_.read_rows);
    select_rows_->Reset();
    Status status = select_rows_->BindInt64(1, from);
    if (status.ok()) status = select_rows_->BindInt64(2, to);
    if (!status.ok()) return Failed("read the log", status);
    for (;;) {
      Result<db::Step> step = select_rows_->Next();
      if (!step.ok()) {
        select_rows_->Reset();
        return Failed("read the log", step.status());
      }
      if (*step == db::Step::kDone) break;
      rows.push_back(ReadIndexedRow(*select_rows_));
      bytes += rows.back().message.size();
      // The row that crosses the limit stays in the batch, so a batch can exceed batch_bytes by
      // part of one message. Its id is returned in place of batch_end, and the next batch goes on
      // after it.
      if (bytes >= options_.batch_bytes) {
        select_rows_->Reset();
        return rows.back().id;
      }
    }
    select_rows_->Reset();
    from = to;
  }
  // The end of the range is returned even when its last rowids are missing or no row was found, so
  // progress moves past gaps instead of reading them again.
  return batch_end;
}

bool LogIndex::RoomToWrite() {
  const size_t slash = index_path_.rfind('/');
  // The slash is kept, so a path directly under the root gives "/" and not an empty name; a path
  // without a slash means the current folder.
  const std::string folder = slash == std::string::npos ? "." : index_path_.substr(0, slash + 1);
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return true;  // nothing known: try
  // f_bavail counts the blocks open to ordinary processes, in units of f_frsize: 10000 blocks of
  // 4096 bytes are 40960000, under the default reserve of 67108864, so the indexer waits.
  const uint64_t free_bytes = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
  const bool room = free_bytes >= options_.reserved_disk_bytes;
  if (!room && !short_of_room_) {
    diag::Logf("log index %s: waiting: %llu bytes free beside the log, under the %llu kept for it",
               index_path_.c_str(), static_cast<unsigned long long>(free_bytes),
               static_cast<unsigned long long>(options_.reserved_disk_bytes));
  }
  short_of_room_ = !room;
  return room;
}

Status LogIndex::Step(bool& idle) {
  if (!RoomToWrite()) {
    idle = true;
    return Status();
  }
  if (!writer_) {
    const Status opened = Open();
    if (!opened.ok()) return opened;
  }
  const Status checked = CheckRequested();
  if (!checked.ok()) return checked;

  const int64_t indexed_to = writer_->progress().indexed_to;
  select_newest_->Reset();
  Result<db::Step> step = select_newest_->Next();
  if (!step.ok()) return Failed("read the log", step.status());
  const int64_t newest = select_newest_->ColumnInt64(0);
  select_newest_->Reset();  // lets the log's writer commit
  newest_.store(newest, std::memory_order_relaxed);
  // Rowids the index holds are gone from the log, so its entries can no longer be relied on. At
  // newest = 900 and indexed_to = 1000 the error makes Run discard the index and start over.
  if (newest < indexed_to) {
    return Status::Error("the log ends at row " + std::to_string(newest) +
                         ", before the index's row " + std::to_string(indexed_to));
  }
  if (newest == indexed_to) {
    idle = true;
    return Status();
  }

  std::vector<IndexedRow> rows;
  Result<int64_t> through = ReadBatch(indexed_to, newest, rows);
  if (!through.ok()) return through.status();
  // The writer is given the rowid reached as well as the rows, since a batch may end in a gap or
  // hold no rows at all.
  const Status status = writer_->Write(rows, *through);

  if (!status.ok()) return status;
  rows_.store(writer_->progress().rows, std::memory_order_relaxed);
  Publish(index_, writer_->progress().indexed_to);
  return Status();
}

}  // namespace logindex
