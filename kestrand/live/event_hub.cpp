/*
 * Sends field status to the connected event streams from one publisher thread. A new stream first
 * gets the current state of the table in Connect; after that, the publisher collects changed
 * fields, decides which are due, and pushes one shared text to all streams. Both work under the
 * hub's mutex, so a stream joins either before or after a round, not in the middle. The publisher
 * gives the mutex up only while it waits.
 */
#include "kestrand/live/event_hub.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kestrand/http/event_stream.h"
#include "kestrand/http/json_reply.h"
#include "kestrand/http/status_codes.h"
#include "kestrand/live/event_text.h"
#include "kestrand/live/field_entry_json.h"

namespace live {

EventHub::EventHub(k4fieldlog::StatusTable& table, EventHubOptions options)
    : table_(table), options_(options), last_keepalive_(Clock::now()), last_beat_(Clock::now()) {
  publisher_ = std::thread([this] { Publish(); });
}

EventHub::~EventHub() {
  {
    kestrand::MutexLock lock(mutex_);
    stopping_ = true;
    for (const Client& client : clients_) client.stream->Close();
    clients_.clear();
  }
  // The publisher may be asleep in either of two waits, for a client or for the table, so both are
  // woken. The join comes after the lock is released, because the publisher must take the mutex
  // again to see `stopping_`.
  wake_.SignalAll();
  table_.InterruptWait();
  publisher_.join();
}

void EventHub::Connect(http::ResponseWriter& response, std::string_view address) {
  kestrand::MutexLock lock(mutex_);
  // Ended streams go first, so they neither use up the limits below nor hide that this is the
  // first live stream.
  DropEndedLocked();
  if (stopping_) {
    http::WriteJsonError(response, http::kStatusServiceUnavailable, "the server is stopping");
    return;
  }
  const http::StreamCounts counts =
      http::CountStreams(clients_, address, options_.max_streams, options_.max_streams_per_address);
  std::shared_ptr<http::ReplyStream> stream =
      http::OpenEventStream(response, counts, address, "event streams", http::WriteJsonError);
  if (!stream) return;
  const Clock::time_point now = Clock::now();
  const bool first = clients_.empty();
  if (first) {
    // Changes nobody was sent are in this stream's first events; the
    // publisher slept through them. What the sources held happened before
    // anyone listened.
    (void)table_.TakeChanged();
    pending_.clear();
    std::string unheard;
    for (EventSource* source : sources_) source->TakeEvents(unheard);
    last_keepalive_ = now;
  }
  std::string text(kStreamStart);
  for (const k4fieldlog::FieldReport& report : table_.Reports()) {
    AppendEventLocked(text, report, now);
    // The only stream has this report now: a mark of it that lands after
    // this read is not sent again. Its interval is left as it was.
    if (first) sent_[report.key].reports = report.reports;
  }
  // Must follow the loop above, which may have raised `state_bytes_`, and precede the push, so the
  // whole first state fits under the cap. The same amount is stored as the client's `granted`.
  stream->RaiseCap(kStreamStart.size() + state_bytes_);
  stream->Push(text);
  clients_.push_back(Client{std::move(stream), state_bytes_, std::string(address)});
  wake_.Signal();
}

// Only the pointer is kept: the source must stay alive as long as the hub can call it.
void EventHub::AddSource(EventSource* source) {
  kestrand::MutexLock lock(mutex_);
  sources_.push_back(source);
}

size_t EventHub::open_streams() const {
  kestrand::MutexLock lock(mutex_);
  return static_cast<size_t>(std::count_if(clients_.begin(), clients_.end(),
                                           [](const Client& c) { return !c.stream->closed(); }));
}

void EventHub::Publish() {
  mutex_.Lock();
  for (;;) {
    // With no stream open the publisher sleeps here and changes stay in the table; Connect signals
    // once it has added a client.
    wake_.Wait(mutex_, [this]() REQUIRES(mutex_) { return stopping_ || !clients_.empty(); });
    if (stopping_) break;
    PublishLocked(Clock::now());
    // Without the hub's lock, so streams connect meanwhile; the destructor
    // interrupts the wait.
    mutex_.Unlock();
    table_.WaitForUrgent(options_.tick);
    mutex_.Lock();
  }
  mutex_.Unlock();
}

// One round: gathers marks into `pending_`, sends those that are due and leaves the rest for a
// later round. Repeated changes to a waiting field collapse into one event with its latest report.
void EventHub::PublishLocked(Clock::time_point now) {
  const k4fieldlog::ChangedMarks marks = table_.TakeChanged();
  pending_.insert(marks.changed.begin(), marks.changed.end());
  pending_.insert(marks.urgent.begin(), marks.urgent.end());
  // At least one group, since the count is used as a divisor.
  const unsigned groups = std::max(options_.beat_groups, 1u);
  // Spreads routine updates over the interval. With an interval of 1000 ms and 4 groups, a beat
  // comes at most every 250 ms, and key 6 is due on beats where `beats_ % 4` is 2, so about once
  // per interval.
  const bool beat = now - last_beat_ >= options_.field_interval / groups;
  if (beat) {
    last_beat_ = now;
    ++beats_;
  }
  const uint64_t group = beats_ % groups;
  std::vector<k4fieldlog::FieldKey> due;
  for (k4fieldlog::FieldKey key : pending_) {
    // A field goes out on its group's beat, at once if it was never sent, or at once if its change
    // is urgent. The binary search relies on `marks.urgent` being sorted.
    if ((beat && key % groups == group) || !sent_.contains(key) ||
        std::binary_search(marks.urgent.begin(), marks.urgent.end(), key)) {
      due.push_back(key);
    }
  }
  std::string text;
  if (!due.empty()) {
    for (k4fieldlog::FieldKey key : due) pending_.erase(key);
    for (const k4fieldlog::FieldReport& report : table_.Reports(due)) {
      auto [sent, fresh] = sent_.try_emplace(report.key);
      // A mark that arrived after its report was already sent.
      if (!fresh && sent->second.reports == report.reports) continue;
      sent->second = Sent{report.reports};
      AppendEventLocked(text, report, now);
    }
  }
  // Sources are emptied in each round, so their events do not wait for a beat.
  for (EventSource* source : sources_) source->TakeEvents(text);
  if (now - last_keepalive_ >= options_.keepalive) {
    text += kKeepalive;
    last_keepalive_ = now;
  }
  if (!text.empty()) PushToAllLocked(text);
  DropEndedLocked();
}

// Keeps `state_bytes_` equal to the sum of the largest event seen for each field. Events of 300,
// 280 and 340 bytes for one field add 300, 0 and 40. The sum never shrinks.
void EventHub::AppendEventLocked(std::string& text, const k4fieldlog::FieldReport& report,
                                 Clock::time_point now) {
  const size_t before = text.size();
  AppendStatusEvent(text, FieldEntryJson(report, now));
  size_t& largest = event_bytes_[report.key];
  const size_t size = text.size() - before;
  if (size > largest) {
    state_bytes_ += size - largest;
    largest = size;
  }
}

void EventHub::PushToAllLocked(const std::string& text) {
  for (Client& client : clients_) {
    // Only the growth is added: a client granted 1000 bytes gets 40 more when the state reaches
    // 1040. This comes before the push that may need the room.
    if (state_bytes_ > client.granted) {
      client.stream->RaiseCap(state_bytes_ - client.granted);
      client.granted = state_bytes_;
    }
    // A stream that has ended refuses the bytes; DropEndedLocked forgets it.
    client.stream->Push(text);
  }
}

void EventHub::DropEndedLocked() {
  std::erase_if(clients_, [](const Client& c) { return c.stream->closed(); });
}

}  // namespace live
