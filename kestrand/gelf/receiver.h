// The GELF receiver: one reader thread takes datagrams off a UDP socket
// (recvmmsg in batches) and hands them to a pool of workers through a
// hand-off queue bounded in items and bytes; a worker classifies the
// datagram (plain, gzip, zlib), inflates with a cap, and gives the bytes to
// its message sink. Errors (receive, decompression, bad chunks, limits) go
// to the error handler.
//
// Chunks are reassembled by the reader, in the order they arrived: when
// sets must be dropped to make room, "oldest" means oldest on the wire, so
// a set whose chunks came together is never dropped because a worker was
// slow to take one of them. A complete set goes to the workers as one item.
//
// Messages are passed on in the order the reader handed out their items: a
// chunked message at its last chunk. The reader numbers each item; a worker
// takes a run of consecutive items off the hand-off queue, inflates them
// and gives them to a sink of its own (which may decode and keep them) in
// parallel with the other workers, then finishes the run at the turn gate
// (kestrand/base/turn_gate.h): the sink passes on what it kept in the run's
// turn, once every earlier run has, delivered by whichever worker holds the
// turn then. Each worker has two sinks, so it fills one while the other
// waits at the gate. A run that yields no message (errors, drops, a chunk
// of a set reassembled by a worker) is finished all the same. Errors are
// reported at once, not in turn. A delivery that waits (a full log queue)
// holds up the later runs; the reader goes on filling the hand-off queue,
// then the socket's buffer holds the datagrams, as before.
//
// Threads: the reader thread runs the listener's receive loop (this class
// is its sink); the reader and the workers share the assembler (its own
// lock; workers use it only for a joined message that is itself chunked),
// the hand-off queue and the turn gate (their own locks). Each worker has
// sinks of its own. Start/Stop from one controlling thread.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kestrand/base/bounded_queue.h"
#include "kestrand/base/status.h"
#include "kestrand/base/turn_gate.h"
#include "kestrand/gelf/chunk_assembler.h"
#include "kestrand/gelf/gelf_stats.h"
#include "kestrand/net/udp_listener.h"

namespace gelf {

inline constexpr size_t kMaxDatagramBytes = 65535;

struct ReceiverLimits {
  size_t max_message_bytes = 8 * 1024 * 1024;  // after decompression
  ChunkLimits chunks;
  size_t handoff_datagrams = 8192;
  size_t handoff_bytes = 16 * 1024 * 1024;
  int socket_receive_buffer = 16 * 1024 * 1024;  // asked of the kernel
};

// Where a worker's complete messages go. For each run of items the worker
// calls Take with the run's messages in order, in parallel with the other
// workers' runs, then finishes the run at the turn gate: Deliver is called
// in the run's turn, on the worker's thread or on the one whose turn came
// before (see kestrand/base/turn_gate.h). Take may wait for the turn itself
// (`turn.Wait()`) to pass a message on at once rather than keep it (one too
// large to keep, say); the rest of the run is then in turn too. Take and
// Deliver never run at the same time. Deliver is not called when the
// receiver stops first.
class MessageSink : public kestrand::Parcel {
 public:
  virtual void Take(std::string message, kestrand::Turn& turn) = 0;
  // In the run's turn, after its last Take: passes on what Take kept, in
  // order; may block.
  void Deliver() override = 0;
};

struct ReceiverOptions {
  std::string address;  // "host:port"; an empty host: every interface
  // Makes a sink (twice for each worker, and once for each
  // HandleDatagram).
  std::function<std::unique_ptr<MessageSink>()> make_sink;
  // In place of make_sink: called on a worker thread with each complete
  // message, one call at a time in the order above; may block.
  std::function<void(std::string message)> on_message;
  // Called with the sender's address and the error text.
  std::function<void(std::string_view sender, std::string_view error)> on_error;
  size_t workers = 4;
  ReceiverLimits limits;
};

class Receiver : private kestrand::DatagramSink {
 public:
  explicit Receiver(ReceiverOptions options);
  ~Receiver() override;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Binds the socket and starts the threads; returns once they run. Fails
  // with "listen udp <address>: ..." when the address cannot be used.
  kestrand::Status Start();
  uint16_t port() const { return listener_.port(); }
  // The receive buffer the kernel granted (bytes).
  int receive_buffer() const { return listener_.receive_buffer(); }
  // Stops reading and joins the threads; queued datagrams are dropped.
  void Stop();

  // For the metrics page, from any thread.
  const GelfStats& stats() const { return stats_; }
  // Datagrams and joined messages waiting for a worker.
  size_t handoff_depth() const { return queue_.Size(); }
  size_t pending_chunk_sets() const { return assembler_.pending_sets(); }

  // The whole handling of one datagram from `sender` (a socket address),
  // chunks included, as the reader and a worker together do it, on the
  // calling thread with a sink of its own and no turn to wait for.
  void HandleDatagram(std::string_view datagram, const sockaddr_storage& sender);

 private:
  // What the reader hands to a worker.
  struct WorkItem {
    enum class Kind {
      kDatagram,  // as received, not a chunk
      kJoined,    // the bytes of a complete chunk set
      kError,     // an error text to report
    };
    Kind kind;
    std::string bytes;
    sockaddr_storage sender;
    uint64_t number = 0;  // the item's place in the reader's order
  };
  // Reports through on_error, naming the sender ("127.0.0.1:40000").
  void ReportError(const sockaddr_storage& sender, std::string_view error);

  // The reader's part, as the listener's sink.
  void OnDatagram(std::span<const uint8_t> bytes, const sockaddr_storage& sender) override;
  bool OnBatchEnd() override;
  void OnIdle() override;
  void OnReceiveError(const std::string& text) override;

  void WorkLoop();
  std::unique_ptr<MessageSink> NewSink() const;
  // The reader's part: a chunk is added to its set, anything else becomes
  // an item as it is. Appends to `work`.
  void TakeDatagram(std::string_view datagram, const sockaddr_storage& sender,
                    std::vector<WorkItem>& work);
  // A worker's part: gives what `item` yields to `sink`, within `turn`.
  void Work(WorkItem& item, MessageSink& sink, kestrand::Turn& turn);
  // Adds a chunk to its set; appends what the workers must do: the joined
  // message when the set is complete, and any error to report.
  void AddChunk(std::string_view chunk, const sockaddr_storage& sender,
                std::vector<WorkItem>& work);
  // A message that may still be compressed or chunked, `round` rounds of
  // reassembly deep.
  void HandleMessage(std::string message, const sockaddr_storage& sender, int round,
                     MessageSink& sink, kestrand::Turn& turn);

  ReceiverOptions options_;
  GelfStats stats_;
  ChunkAssembler assembler_;
  kestrand::UdpListener listener_;
  std::atomic<bool> stopping_{false};
  // The hand-off to the workers; waiting for room there leaves further
  // datagrams in the socket's receive buffer.
  kestrand::BoundedQueue<WorkItem> queue_;
  // The workers' turns to pass their runs' messages on.
  kestrand::TurnGate turns_;
  std::vector<WorkItem> batch_;  // reader thread: one receive batch's work
  uint64_t next_number_ = 0;     // reader thread: the next item's number
  std::thread reader_;
  std::vector<std::thread> workers_;
};

}  // namespace gelf
