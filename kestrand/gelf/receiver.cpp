#include "kestrand/gelf/receiver.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

#include "kestrand/gelf/datagram.h"
#include "kestrand/gelf/inflate.h"
#include "kestrand/net/net_address.h"

namespace gelf {
namespace {

constexpr size_t kWorkBatch = 8;  // datagrams a worker takes at once
// A chunked message may itself be chunked; beyond this many rounds the
// datagram is dropped.
constexpr int kMaxReassemblyRounds = 4;

// The sink for a plain message handler: called in turn, so one at a time
// and in order.
class CallInTurn : public MessageSink {
 public:
  explicit CallInTurn(const std::function<void(std::string)>& on_message)
      : on_message_(on_message) {}
  void Take(std::string message, kestrand::Turn& turn) override {
    if (turn.Wait()) on_message_(std::move(message));
  }
  void Deliver() override {}

 private:
  const std::function<void(std::string)>& on_message_;
};

}  // namespace

Receiver::Receiver(ReceiverOptions options)
    : options_(std::move(options)),
      assembler_(options_.limits.chunks, &stats_),
      queue_(options_.limits.handoff_datagrams, options_.limits.handoff_bytes,
             [](const WorkItem& item) { return item.bytes.size(); }) {}

Receiver::~Receiver() { Stop(); }

kestrand::Status Receiver::Start() {
  kestrand::Status opened = listener_.Open(options_.address, options_.limits.socket_receive_buffer);
  if (!opened.ok()) return opened;
  for (size_t i = 0; i < options_.workers; ++i) workers_.emplace_back([this] { WorkLoop(); });
  // One byte over the largest datagram, cut off again, as the kernel reports no more.
  reader_ = std::thread([this] { listener_.ReceiveLoop(kMaxDatagramBytes + 1, *this); });
  return kestrand::Status();
}

void Receiver::Stop() {
  if (stopping_.exchange(true)) return;
  listener_.Wake();
  queue_.Close();
  turns_.Close();
  if (reader_.joinable()) reader_.join();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  listener_.Close();
}

void Receiver::OnDatagram(std::span<const uint8_t> bytes, const sockaddr_storage& sender) {
  stats_.datagrams.Add();
  const size_t size = std::min<size_t>(bytes.size(), kMaxDatagramBytes);
  TakeDatagram(std::string_view(reinterpret_cast<const char*>(bytes.data()), size), sender, batch_);
}

bool Receiver::OnBatchEnd() {
  // Chunks of unfinished sets give nothing to do: no need to wake anyone.
  if (batch_.empty()) return true;
  for (WorkItem& item : batch_) item.number = next_number_++;
  const bool handed_off = queue_.PushAll(batch_);
  batch_.clear();
  return handed_off;
}

void Receiver::OnIdle() { listener_.WaitReadable(std::chrono::milliseconds(-1)); }

void Receiver::OnReceiveError(const std::string& text) {
  if (options_.on_error) options_.on_error("", text);
}

void Receiver::TakeDatagram(std::string_view datagram, const sockaddr_storage& sender,
                            std::vector<WorkItem>& work) {
  if (Classify(datagram) == DatagramKind::kChunk) {
    AddChunk(datagram, sender, work);
  } else {
    work.push_back({WorkItem::Kind::kDatagram, std::string(datagram), sender});
  }
}

void Receiver::AddChunk(std::string_view chunk, const sockaddr_storage& sender,
                        std::vector<WorkItem>& work) {
  ChunkAssembler::Dropped dropped;
  kestrand::Result<std::optional<std::string>> joined =
      assembler_.Add(chunk, ChunkAssembler::Clock::now(), &dropped);
  if (!dropped.ids.empty()) {
    work.push_back({WorkItem::Kind::kError,
                    "dropped the " + std::to_string(dropped.ids.size()) +
                        " oldest incomplete chunked message(s): " + dropped.reason,
                    sender});
  }
  if (!joined.ok()) {
    work.push_back({WorkItem::Kind::kError, joined.error(), sender});
  } else if (joined->has_value()) {
    work.push_back({WorkItem::Kind::kJoined, std::move(**joined), sender});
  }
}

std::unique_ptr<MessageSink> Receiver::NewSink() const {
  if (options_.make_sink) return options_.make_sink();
  return std::make_unique<CallInTurn>(options_.on_message);
}

void Receiver::WorkLoop() {
  // Two sinks: one may wait at the gate for its turn while the worker
  // fills the other.
  const std::array<std::unique_ptr<MessageSink>, 2> sinks = {NewSink(), NewSink()};
  size_t next_sink = 0;
  std::deque<WorkItem> taken;
  // A few at a time: fewer lock hand-overs, still spread over the workers,
  // and one turn for the lot. The items of one pop are consecutive.
  while (queue_.PopBatch(taken, kWorkBatch)) {
    MessageSink& sink = *sinks[next_sink];
    next_sink = 1 - next_sink;
    turns_.Collect(sink);
    kestrand::Turn turn(turns_, taken.front().number, taken.back().number + 1);
    for (WorkItem& item : taken) Work(item, sink, turn);
    turns_.Finish(turn, sink);
    taken.clear();
  }
  // Another worker may be delivering one still.
  for (const std::unique_ptr<MessageSink>& sink : sinks) turns_.Collect(*sink);
}

void Receiver::ReportError(const sockaddr_storage& sender, std::string_view error) {
  if (!options_.on_error) return;
  const socklen_t length =
      sender.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  options_.on_error(kestrand::AddressText(reinterpret_cast<const sockaddr*>(&sender), length),
                    error);
}

void Receiver::Work(WorkItem& item, MessageSink& sink, kestrand::Turn& turn) {
  switch (item.kind) {
    case WorkItem::Kind::kDatagram:
      HandleMessage(std::move(item.bytes), item.sender, 0, sink, turn);
      return;
    case WorkItem::Kind::kJoined:
      HandleMessage(std::move(item.bytes), item.sender, 1, sink, turn);
      return;
    case WorkItem::Kind::kError:
      ReportError(item.sender, item.bytes);
      return;
  }
}

void Receiver::HandleDatagram(std::string_view datagram, const sockaddr_storage& sender) {
  stats_.datagrams.Add();
  std::vector<WorkItem> work;
  TakeDatagram(datagram, sender, work);
  const std::unique_ptr<MessageSink> sink = NewSink();
  kestrand::Turn alone;
  for (WorkItem& item : work) Work(item, *sink, alone);
  sink->Deliver();
}

void Receiver::HandleMessage(std::string message, const sockaddr_storage& sender, int round,
                             MessageSink& sink, kestrand::Turn& turn) {
  for (; round < kMaxReassemblyRounds; ++round) {
    const DatagramKind kind = Classify(message);
    if (kind == DatagramKind::kChunk) {
      // A joined message that is itself a chunk: rare, so reassembled here.
      std::vector<WorkItem> work;
      AddChunk(message, sender, work);
      std::optional<std::string> joined;
      for (WorkItem& item : work) {
        if (item.kind == WorkItem::Kind::kError) {
          ReportError(sender, item.bytes);
        } else {
          joined = std::move(item.bytes);
        }
      }
      if (!joined) return;  // waiting for more chunks, or an error
      message = std::move(*joined);
      continue;
    }
    if (kind == DatagramKind::kGzip || kind == DatagramKind::kZlib) {
      bool over_limit = false;
      kestrand::Result<std::string> inflated =
          Inflate(message, kind == DatagramKind::kGzip ? "gzip" : "zlib",
                  options_.limits.max_message_bytes, &over_limit);
      if (!inflated.ok()) {
        (over_limit ? stats_.dropped_over_limit : stats_.dropped_decompression).Add();
        ReportError(sender, inflated.error());
        return;
      }
      sink.Take(std::move(inflated).value(), turn);
      return;
    }
    sink.Take(std::move(message), turn);
    return;
  }
  stats_.dropped_chunk_error.Add();
  ReportError(sender, "chunked message nested too deeply");
}

}  // namespace gelf
