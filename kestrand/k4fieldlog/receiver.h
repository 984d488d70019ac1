// The field communication receiver (`Serve`): datagrams from a UDP port on
// every IPv4 and IPv6 address, each taken in by the field intake (magic,
// status table, row, a status report decoded once) and stored as one k4comm
// row. Each stored row, with its decoded report, goes to the stored-row
// listeners (the indexes over the stored rows), which it knows only through
// that interface: every committed row once, and nothing that stays rolled
// back.
//
// Datagrams are taken off the socket in order, a batch at a time, each into
// a 2048-byte buffer of its own (longer ones are cut), and handled one at a
// time: a buffer is reused only after its row has been inserted. Rows are
// grouped into one transaction while datagrams keep arriving and committed
// when none is waiting (after a short linger), after 1,000 rows or 100 ms.
// A COMMIT that finds readers on the database gives up after a short wait
// and keeps its rows for the next try, so receiving goes on; datagrams that
// arrive meanwhile wait in the socket's large receive buffer.
//
// Console lines (the drop's ConsoleText, "Error:  <text>") go to the console
// file; "insert error: <text>" goes to the diagnostic log.
//
// Threads: Start/Stop from one controlling thread; the receive thread runs
// the UDP listener's receive loop (this class is its sink) and owns the
// buffers, the intake, the writer and the console file while it runs, and
// calls the stored-row listeners. The status table the intake writes locks
// itself.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kestrand/base/status.h"
#include "kestrand/db/database.h"
#include "kestrand/db/group_commit.h"
#include "kestrand/db/group_commit_writer.h"
#include "kestrand/k4fieldlog/datagram.h"
#include "kestrand/k4fieldlog/field_intake.h"
#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/stored_row_listener.h"
#include "kestrand/metrics/counter.h"
#include "kestrand/net/udp_listener.h"

namespace k4fieldlog {

// How long a COMMIT waits for readers before it is retried later.
inline constexpr std::chrono::milliseconds kCommitBusyWait{10};

inline db::GroupCommitLimits ReceiverCommitLimits() {
  db::GroupCommitLimits limits;
  limits.commit_busy_wait = kCommitBusyWait;
  return limits;
}

struct ReceiverOptions {
  uint16_t port = 0;  // 0: any free port (tests)
  std::FILE* console = stdout;
  int socket_receive_buffer = 16 * 1024 * 1024;  // asked of the kernel, bytes
  // Also how long the socket must stay empty before the open batch is
  // committed (idle_linger).
  db::GroupCommitLimits limits = ReceiverCommitLimits();
  // Told of each stored row before its commit and of how its batch ended,
  // in this order. Each must outlive the receiver.
  std::vector<StoredRowListener*> listeners;
};

// What the receiver counts for the metrics page: datagrams stored, by
// direction class, and dropped, by reason; and its writer's rows and commits.
struct ReceiverStats {
  metrics::Counter status_reports;  // direction 'R'
  metrics::Counter other_datagrams;  // every other direction
  std::array<metrics::Counter, kDropReasons.size()> dropped;  // by DropReason
  db::WriterStats writer;

  metrics::Counter& dropped_by(DropReason reason) { return dropped[static_cast<size_t>(reason)]; }
  const metrics::Counter& dropped_by(DropReason reason) const {
    return dropped[static_cast<size_t>(reason)];
  }
};

class Receiver : private kestrand::DatagramSink {
 public:
  // `intake` and `database` must outlive the receiver.
  Receiver(FieldIntake& intake, db::Database& database, ReceiverOptions options);
  ~Receiver() override;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Binds the port and starts Serve on a thread of its own. Fails with
  // "listen udp :5003: bind: Address already in use" and the like.
  kestrand::Status Start();
  // The bound port (after Start).
  uint16_t port() const { return listener_.port(); }
  // The receive buffer the kernel granted, in bytes (after Start).
  int receive_buffer() const { return listener_.receive_buffer(); }
  // Ends Serve after the datagram at hand, commits what is open and joins.
  void Stop();

  // From any thread.
  const ReceiverStats& stats() const { return stats_; }

 private:
  // The receive loop, until Stop.
  void Serve();
  // One datagram: the intake's rules, then its row or its drop.
  void OnDatagram(std::span<const uint8_t> received, const sockaddr_storage& sender) override;
  // Nothing is waiting on the socket: flush the console, commit, and wait
  // for the next datagram (waking now and then while a commit is owed).
  void OnIdle() override;
  void OnReceiveError(const std::string& text) override;
  void PrintConsole(std::string_view line);

  FieldIntake& intake_;
  const ReceiverOptions options_;
  const std::string address_;  // ":5003"
  kestrand::UdpListener listener_;
  std::atomic<bool> stopping_{false};
  ReceiverStats stats_;
  std::unique_ptr<db::GroupCommitWriter<IntakeRow>> writer_;  // receive thread
  std::thread thread_;
};

}  // namespace k4fieldlog
