/*
 * Feeds new log rows to open event streams. Connect adds a client to `clients_`, and the poller
 * thread in Run calls PollOnce while there is one. A poll takes `mutex_` twice: first to settle
 * where each client stands and find the position furthest back, then, after one shared read made
 * without the lock, to filter those rows for each client and push them. Clients can come and go
 * between the two passes, so the second checks positions again.
 */
#include "kestrand/logs/log_follow.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kestrand/applog/log_table.h"
#include "kestrand/base/diag_log.h"
#include "kestrand/base/json_writer.h"
#include "kestrand/http/event_stream.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/logs/log_json.h"
#include "kestrand/logs/log_matcher.h"
#include "kestrand/logs/log_sql.h"

namespace logs {
namespace {

// In an event stream, `retry` sets how many milliseconds the browser waits before it reconnects,
// here 2000.
constexpr std::string_view kStreamStart = "retry: 2000\n\n";
constexpr std::string_view kKeepalive = ": keepalive\n\n";

void AppendEvent(std::string& text, std::string_view name, std::string_view data) {
  text += "event: ";
  text += name;
  text += "\ndata: ";
  text += data;  // one line: JSON escapes every line break in strings
  // The empty line ends the event; without it the client would join the next event's fields to
  // this one.
  text += "\n\n";
}

std::string SkippedData(int64_t after, int64_t resume_after) {
  kestrand::JsonWriter json;
  json.StartObject();
  json.Key("after");
  json.Int64(after);
  json.Key("resumeAfter");
  json.Int64(resume_after);
  json.EndObject();
  return json.Text();
}

// The newest rowid, 0 for an empty table; nothing when it cannot be read.
std::optional<int64_t> NewestRowid(db::Connection& connection) {
  kestrand::Result<db::Statement> statement = connection.Prepare("SELECT max(rowid) FROM logs");
  if (!statement.ok()) {
    diag::Logf("follow logs: %s", statement.error().c_str());
    return std::nullopt;
  }
  kestrand::Result<db::Step> step = statement->Next();
  if (!step.ok()) {
    diag::Logf("follow logs: %s", step.error().c_str());
    return std::nullopt;
  }
  // max() over an empty table still gives one row, holding NULL, so the null check is what finds
  // an empty log.
  if (*step == db::Step::kDone || statement->ColumnIsNull(0)) return 0;
  return statement->ColumnInt64(0);
}

}  // namespace

LogFollower::LogFollower(db::Database& database, FollowOptions options)
    : database_(database), options_(options), last_keepalive_(Clock::now()) {
  poller_ = std::thread([this] { Run(); });
}

LogFollower::~LogFollower() {
  {
    kestrand::MutexLock lock(mutex_);
    stopping_ = true;
    // A poll already under way finds the list empty on its second pass and pushes nothing more.
    for (const Client& client : clients_) client.stream->Close();
    clients_.clear();
  }
  wake_.SignalAll();
  // Joined with the lock released: the poller needs `mutex_` to see `stopping_` and return, so
  // joining under it would deadlock.
  poller_.join();
}

void LogFollower::Connect(http::ResponseWriter& response, std::string_view address,
                          LogFilter filter) {
  kestrand::MutexLock lock(mutex_);
  // Ended streams leave the list before the counts below are taken from it.
  DropEndedLocked();
  if (stopping_) {
    http::WriteError(response, http::kStatusServiceUnavailable, "the server is stopping");
    return;
  }
  const http::StreamCounts counts =
      http::CountStreams(clients_, address, options_.max_streams, options_.max_streams_per_address);
  std::shared_ptr<http::ReplyStream> stream =
      http::OpenEventStream(response, counts, address, "log streams", http::WriteError);
  if (!stream) return;
  stream->Push(kStreamStart);
  // The poller sleeps while no stream is open, so the old time may be long past; without this the
  // first poll could send a keepalive at once.
  if (clients_.empty()) last_keepalive_ = Clock::now();
  Client client;
  client.stream = std::move(stream);
  // The stream's own position replaces the bounds.
  client.sent_up_to = filter.after;
  filter.after.reset();
  filter.before.reset();
  client.filter = std::move(filter);
  client.address = std::string(address);
  clients_.push_back(std::move(client));
  // Cuts short the poller's wait between polls, so a new stream is not held for the rest of
  // `poll`.
  woken_ = true;
  wake_.Signal();
}

size_t LogFollower::open_streams() const {
  kestrand::MutexLock lock(mutex_);
  // An ended stream stays in the list until the next DropEndedLocked, hence the check here.
  return static_cast<size_t>(std::count_if(clients_.begin(), clients_.end(),
                                           [](const Client& c) { return !c.stream->closed(); }));
}

size_t LogFollower::placed_streams() const {
  kestrand::MutexLock lock(mutex_);
  return static_cast<size_t>(std::count_if(clients_.begin(), clients_.end(), [](const Client& c) {
    return !c.stream->closed() && c.sent_up_to.has_value();
  }));
}

void LogFollower::Run() {
  for (;;) {
    {
      kestrand::MutexLock lock(mutex_);
      wake_.Wait(mutex_, [this]() REQUIRES(mutex_) { return stopping_ || !clients_.empty(); });
      if (stopping_) return;
      // Cleared before the poll, not after: a Connect during PollOnce sets it again, and the wait
      // below then returns at once.
      woken_ = false;
    }
    PollOnce();
    kestrand::MutexLock lock(mutex_);
    wake_.WaitFor(mutex_, options_.poll, [this]() REQUIRES(mutex_) { return stopping_ || woken_; });
    if (stopping_) return;
  }
}

// Each early return on a failed read leaves the positions as they are, so the next poll tries the
// same rows again.
void LogFollower::PollOnce() {
  kestrand::Result<db::Connection> connection = database_.Acquire();
  if (!connection.ok()) {
    diag::Logf("follow logs: %s", connection.error().c_str());
    return;
  }
  // Fixes the upper end for this poll; rows committed later wait for the next.
  const std::optional<int64_t> newest = NewestRowid(*connection);
  if (!newest) return;

  // With no client left this stays at the maximum, and the check after the loop ends the poll.
  int64_t from = std::numeric_limits<int64_t>::max();
  {
    kestrand::MutexLock lock(mutex_);
    DropEndedLocked();
    const Clock::time_point now = Clock::now();
    const bool keepalive = now - last_keepalive_ >= options_.keepalive;
    if (keepalive) last_keepalive_ = now;
    for (Client& client : clients_) {
      if (!client.sent_up_to) client.sent_up_to = *newest;
      // With the defaults, a client at 12000 when the newest is 20000 is 8000 behind, so it moves
      // to 19500 and next gets rows from 19501 on. Exactly 5000 behind is still caught up in full.
      if (*newest - *client.sent_up_to > options_.max_behind) {
        const int64_t resume_after = *newest - options_.resume_rows;
        std::string text;
        AppendEvent(text, "skipped", SkippedData(*client.sent_up_to, resume_after));
        PushLocked(client, text);
        client.sent_up_to = resume_after;
      }
      if (keepalive) PushLocked(client, std::string(kKeepalive));
      from = std::min(from, *client.sent_up_to);
    }
  }
  if (from >= *newest) return;

  const std::optional<std::vector<LogRow>> rows = ReadRows(*connection, from, *newest);
  // Back to the pool before the pushing: no statement is open now.
  connection = db::Connection();
  if (!rows) return;
  // Read to the newest row, or as far as one poll goes.
  const int64_t to = rows->size() >= options_.rows_per_poll ? rows->back().id : *newest;

  kestrand::MutexLock lock(mutex_);
  for (Client& client : clients_) {
    // A stream that connected during the read, from further back, waits
    // for the next poll.
    if (!client.sent_up_to || *client.sent_up_to < from) continue;
    std::vector<LogRow> matched;
    std::string text;
    for (const LogRow& row : *rows) {
      // The shared read starts at the client furthest back, so the others skip rows they already
      // have.
      if (row.id <= *client.sent_up_to || row.id > to || !Matches(client.filter, row)) continue;
      matched.push_back(row);
      // With 200 rows an event, 450 matches become events of 200, 200 and 50, pushed as one text.
      if (matched.size() == options_.rows_per_event) {
        AppendEvent(text, "logs", RowsJson(matched));
        matched.clear();
      }
    }
    if (!matched.empty()) AppendEvent(text, "logs", RowsJson(matched));
    // Moves on even when nothing matched, so rows the filter refused are not read again. The max
    // keeps a client already past `to` from going back.
    client.sent_up_to = std::max(*client.sent_up_to, to);
    if (!text.empty()) PushLocked(client, text);
  }
  DropEndedLocked();
}

// Pages by the last id read instead of an offset: with batches of 1000, 2500 rows come as 1000,
// 1000 and 500, and the short batch ends the loop.
std::optional<std::vector<LogRow>> LogFollower::ReadRows(db::Connection& connection, int64_t from,
                                                         int64_t to) {
  const std::string sql = "SELECT " + kestrand::LogRowColumns() +
                          " FROM logs WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?";
  kestrand::Result<db::Statement> statement = connection.Prepare(sql);
  if (!statement.ok()) {
    diag::Logf("follow logs: %s", statement.error().c_str());
    return std::nullopt;
  }
  std::vector<LogRow> rows;
  int64_t after = from;
  while (rows.size() < options_.rows_per_poll) {
    const size_t wanted = std::min(options_.batch_rows, options_.rows_per_poll - rows.size());
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    statement->Reset();
    const kestrand::Status bound = [&] {
      kestrand::Status status = statement->BindInt64(1, after);
      if (status.ok()) status = statement->BindInt64(2, to);
      if (status.ok()) status = statement->BindInt64(3, static_cast<int64_t>(wanted));
      return status;
    }();
    if (!bound.ok()) {
      diag::Logf("follow logs: %s", bound.error().c_str());
      return std::nullopt;
    }
    size_t read = 0;
    for (;;) {
      kestrand::Result<db::Step> step = statement->Next();
      if (!step.ok()) {
        diag::Logf("follow logs: %s", step.error().c_str());
        return std::nullopt;
      }
      if (*step == db::Step::kDone) break;
      rows.push_back(kestrand::ReadLogRow(*statement));
      ++read;
    }
    statement->Reset();
    if (read < wanted) break;
    after = rows.back().id;
  }
  return rows;
}

// `granted` holds the largest text so far, and the cap grows only by the difference: texts of
// 3000, 2000 and 5000 bytes raise it by 3000, 0 and 2000.
void LogFollower::PushLocked(Client& client, const std::string& text) {
  // Room for one poll's burst: only falling behind beyond it cuts off.
  if (text.size() > client.granted) {
    client.stream->RaiseCap(text.size() - client.granted);
    client.granted = text.size();
  }
  // A stream that has ended refuses the bytes; DropEndedLocked forgets it.
  client.stream->Push(text);
}

void LogFollower::DropEndedLocked() {
  // Erasing shifts the clients behind, so no reference into `clients_` may be kept across this
  // call.
  std::erase_if(clients_, [](const Client& c) { return c.stream->closed(); });
}

}  // namespace logs
