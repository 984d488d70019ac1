// The live event stream: every open "/api/events" reply, fed from the
// status table and from other event sources (event_source.h).
//
// A client that connects gets "retry: 2000", then one status event per
// known field (by field set, then field), then an event for each change.
// The receiver only marks a field as changed, or as changed urgently (a
// team's link, mode, problem states or the team itself: urgent_change.h),
// and never waits on a stream (StatusTable::TakeChanged). The publisher, a
// thread of its own, wakes every `tick` while a stream is open, and at once
// on an urgent mark (StatusTable::WaitForUrgent): it takes the marks and
// sends each urgent field's latest report at once, and the other changed
// fields' on a beat: every `field_interval` / `beat_groups`, the changed
// fields of one group (by key) together, the groups in turn, so each field
// at most once a `field_interval` (a field that reports faster has its
// latest state sent on its group's next beat; a field never sent goes out
// at once). So a problem reaches every stream as soon as the receiver
// takes it, while routine readings (the timer, battery and radio values)
// stay coalesced per field. The groups weigh two costs: each write costs a
// browser a task (so not one write per field), and an urgent event waits
// behind the routine bytes just written to a client (so not all fields in
// one burst). On every tick it
// also takes each source's events and sends them after the status events,
// and a keepalive comment every `keepalive`. Each stream is pushed to,
// never waited on: a client that does not read is cut off once it is
// behind by more than the server's stream buffer cap plus the state of
// every field (one event each, at the largest size seen), since that much
// may go out at once, at connect and when every field changes in the same
// tick (reply_stream.h); source events count against the buffer cap alone.
// With no stream open the publisher sleeps and takes nothing; the first
// stream to open drops what the sources held, as nobody was listening.
//
// A new stream's first events and the change events are pushed under the
// one hub lock, and each reads the table when it is pushed, so a client
// never receives a state older than one it already has. The receiver marks
// a field after it has written the report, so a mark may come after a new
// stream already read that report: the first stream's start records what
// it sent as sent, and the publisher skips a change whose report went out
// already. (A stream that joins others may get its start's state of a field
// once more, never an older one.)
//
// Threads: AddSource from the start-up thread before any stream opens;
// Connect on the HTTP server's I/O threads (it opens the stream and returns
// at once, so a stream holds no thread); the publisher thread, which waits
// for the tick or an urgent mark without the hub's lock; open_streams from
// any thread. Sources are asked under the hub's lock, one at a time. `mutex_`
// guards every member below it. Lock order: the hub, then the status table
// or a source, then a stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kestrand/base/mutex.h"
#include "kestrand/http/handler.h"
#include "kestrand/http/reply_stream.h"
#include "kestrand/k4fieldlog/status_table.h"
#include "kestrand/live/event_source.h"

namespace live {

// Streams open at once; one more is answered 503.
inline constexpr size_t kMaxEventStreams = 256;
// Streams open at once from one client address; one more is answered 429,
// so one machine that opens streams and never reads cannot take them all.
inline constexpr size_t kMaxEventStreamsPerAddress = 32;

struct EventHubOptions {
  size_t max_streams = kMaxEventStreams;
  size_t max_streams_per_address = kMaxEventStreamsPerAddress;
  // How often the publisher looks for changes while a stream is open.
  std::chrono::milliseconds tick{20};
  // At most one event per field in this time.
  std::chrono::milliseconds field_interval{100};
  // The fields' routine events go out in this many groups, in turn.
  unsigned beat_groups = 2;
  // A comment line this often keeps proxies from closing a quiet stream.
  std::chrono::milliseconds keepalive = std::chrono::seconds(15);
};

class EventHub {
 public:
  // `table` must outlive the hub. Starts the publisher.
  explicit EventHub(k4fieldlog::StatusTable& table, EventHubOptions options = {});
  // Ends every stream after what it was sent, and stops the publisher.
  ~EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // The reply to "/api/events" from client `address` (Request::peer_address;
  // on an I/O thread): a stream with the state of every field; or a JSON
  // error, 503 when `max_streams` are open, 429 with Retry-After when
  // `max_streams_per_address` are open from `address` (event_stream.h).
  void Connect(http::ResponseWriter& response, std::string_view address);

  // Adds `source` (which must outlive the hub) to those the publisher asks
  // for events on every tick. Before any stream opens.
  void AddSource(EventSource* source);

  // Streams open now (ended ones no longer count).
  size_t open_streams() const;

 private:
  using Clock = std::chrono::steady_clock;
  // What a field's last event carried.
  struct Sent {
    uint64_t reports = 0;
  };
  struct Client {
    std::shared_ptr<http::ReplyStream> stream;
    size_t granted = 0;  // state bytes its cap was raised by so far
    // Counted against its address's cap until it ends.
    std::string address;
  };

  void Publish();
  void PublishLocked(Clock::time_point now) REQUIRES(mutex_);
  // Appends the event of `report` to `text`, noting its size.
  void AppendEventLocked(std::string& text, const k4fieldlog::FieldReport& report,
                         Clock::time_point now) REQUIRES(mutex_);
  // Pushes `text` to every stream, each cap raised to the state's size first.
  void PushToAllLocked(const std::string& text) REQUIRES(mutex_);
  // Forgets the streams that have ended.
  void DropEndedLocked() REQUIRES(mutex_);

  k4fieldlog::StatusTable& table_;
  const EventHubOptions options_;
  mutable kestrand::Mutex mutex_;
  kestrand::CondVar wake_;
  std::vector<Client> clients_ GUARDED_BY(mutex_);
  std::vector<EventSource*> sources_ GUARDED_BY(mutex_);
  // Changed fields waiting for the next beat.
  std::set<k4fieldlog::FieldKey> pending_ GUARDED_BY(mutex_);
  std::map<k4fieldlog::FieldKey, Sent> sent_ GUARDED_BY(mutex_);
  // The largest event of each field so far, and their sum: what the state
  // of every field takes at most.
  std::map<k4fieldlog::FieldKey, size_t> event_bytes_ GUARDED_BY(mutex_);
  size_t state_bytes_ GUARDED_BY(mutex_) = 0;
  Clock::time_point last_keepalive_ GUARDED_BY(mutex_);
  Clock::time_point last_beat_ GUARDED_BY(mutex_);
  uint64_t beats_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread publisher_;  // last: starts once the rest is made
};

}  // namespace live
