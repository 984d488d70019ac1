// Follow mode: every open "/logs/events" stream, fed with new log rows.
//
// One poller thread, awake only while a stream is open, reads the rows
// newer than what it last read every `poll`, oldest first, in statements of
// at most `batch_rows` (each run to its end and reset, so the log's writer
// is never held for long), and hands each stream the rows its filter
// matches (Matches: the same rows the search's SQL would find), as
// "event: logs" with a JSON array of at most `rows_per_event` rows, oldest
// first. Each stream keeps the rowid it has been sent up to, so nothing is
// sent twice and nothing is skipped.
//
// A stream starts after the `after` of its request (the newest row its page
// shows) and first catches up from there. One that is more than
// `max_behind` rowids behind the newest row, at start or later, is moved to
// `resume_rows` before the newest and told so by "event: skipped" with
// {"after": where it was, "resumeAfter": where it goes on}: the stream never
// floods. Streams are pushed to, never waited on; a client that does not
// read is cut off when its buffer passes the server's cap plus the largest
// single poll's bytes it was sent (reply_stream.h). A comment every
// `keepalive` keeps a quiet stream open.
//
// Threads: Connect on the HTTP server's I/O threads (opens the stream and
// returns); the poller thread reads the database with no lock held and
// then pushes under `mutex_`, which guards every member below it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/db/database.h"
#include "kestrand/http/handler.h"
#include "kestrand/http/reply_stream.h"
#include "kestrand/logs/log_filter.h"
#include "kestrand/logs/log_row.h"

namespace logs {

// Streams open at once; one more is answered 503.
inline constexpr size_t kMaxFollowStreams = 64;
// Streams open at once from one client address; one more is answered 429,
// so one machine that opens streams and never reads cannot take them all.
inline constexpr size_t kMaxFollowStreamsPerAddress = 8;

struct FollowOptions {
  size_t max_streams = kMaxFollowStreams;
  size_t max_streams_per_address = kMaxFollowStreamsPerAddress;
  std::chrono::milliseconds poll{250};
  std::chrono::milliseconds keepalive = std::chrono::seconds(15);
  size_t batch_rows = 1000;
  // Rows read in one poll at most; the rest wait for the next.
  size_t rows_per_poll = 10000;
  int64_t max_behind = 5000;
  int64_t resume_rows = 500;
  size_t rows_per_event = 200;
};

class LogFollower {
 public:
  // `database` (read-only connections on the application log) must outlive
  // the follower. Starts the poller, which sleeps until a stream opens.
  explicit LogFollower(db::Database& database, FollowOptions options = {});
  // Ends every stream after what it was sent, and stops the poller.
  ~LogFollower();
  LogFollower(const LogFollower&) = delete;
  LogFollower& operator=(const LogFollower&) = delete;

  // The reply to "/logs/events" from client `address` (Request::peer_address;
  // on an I/O thread) for a parsed filter; `before` is ignored. A plain-text
  // error instead: 503 when `max_streams` are open, 429 with Retry-After
  // when `max_streams_per_address` are open from `address` (event_stream.h).
  void Connect(http::ResponseWriter& response, std::string_view address, LogFilter filter);

  // Streams open now (ended ones no longer count).
  size_t open_streams() const;
  // Open streams whose place in the log is set: from their request's
  // `after`, or else the newest row at the first poll after they opened.
  size_t placed_streams() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Client {
    std::shared_ptr<http::ReplyStream> stream;
    LogFilter filter;
    std::optional<int64_t> sent_up_to;  // nothing until the first poll
    size_t granted = 0;                 // bytes its cap was raised by so far
    // Counted against its address's cap until it ends.
    std::string address;
  };

  void Run();
  // One poll: read what is new and push it.
  void PollOnce();
  // Rows with rowid in (from, to], oldest first, at most rows_per_poll;
  // nothing when the database could not be read (reported).
  std::optional<std::vector<LogRow>> ReadRows(db::Connection& connection, int64_t from, int64_t to);
  void PushLocked(Client& client, const std::string& text) REQUIRES(mutex_);
  void DropEndedLocked() REQUIRES(mutex_);

  db::Database& database_;
  const FollowOptions options_;
  mutable kestrand::Mutex mutex_;
  kestrand::CondVar wake_;
  std::vector<Client> clients_ GUARDED_BY(mutex_);
  Clock::time_point last_keepalive_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool woken_ GUARDED_BY(mutex_) = false;  // a stream opened: poll now
  std::thread poller_;                     // last: starts once the rest is made
};

}  // namespace logs
