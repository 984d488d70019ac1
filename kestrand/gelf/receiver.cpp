#include "kestrand/gelf/receiver.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "kestrand/gelf/datagram.h"
#include "kestrand/gelf/inflate.h"
#include "kestrand/net_address.h"

namespace gelf {
namespace {

constexpr size_t kReceiveBatch = 32;  // datagrams per recvmmsg
constexpr size_t kWorkBatch = 8;      // datagrams a worker takes at once
// A chunked message may itself be chunked; beyond this many rounds the
// datagram is dropped.
constexpr int kMaxReassemblyRounds = 4;

}  // namespace

Receiver::Receiver(ReceiverOptions options)
    : options_(std::move(options)), assembler_(options_.limits.chunks) {}

Receiver::~Receiver() { Stop(); }

kestrand::Status Receiver::Start() {
  kestrand::Status opened = listener_.Open(options_.address, options_.limits.socket_receive_buffer);
  if (!opened.ok()) return opened;
  for (size_t i = 0; i < options_.workers; ++i) workers_.emplace_back([this] { WorkLoop(); });
  reader_ = std::thread([this] { ReadLoop(); });
  return kestrand::Status();
}

void Receiver::Stop() {
  if (stopping_.exchange(true)) return;
  listener_.Wake();
  queue_not_full_.notify_all();
  queue_not_empty_.notify_all();
  if (reader_.joinable()) reader_.join();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  listener_.Close();
}

void Receiver::ReadLoop() {
  std::vector<char> buffers(kReceiveBatch * (kMaxDatagramBytes + 1));
  std::vector<iovec> iovecs(kReceiveBatch);
  std::vector<mmsghdr> headers(kReceiveBatch);
  std::vector<sockaddr_storage> senders(kReceiveBatch);
  std::vector<WorkItem> batch;
  while (!stopping_.load()) {
    for (size_t i = 0; i < kReceiveBatch; ++i) {
      iovecs[i] = {buffers.data() + i * (kMaxDatagramBytes + 1), kMaxDatagramBytes + 1};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &iovecs[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &senders[i];
      headers[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    const int received =
        ::recvmmsg(listener_.fd(), headers.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
    if (received < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        listener_.WaitReadable(std::chrono::milliseconds(-1));
        continue;
      }
      if (errno == EINTR) continue;
      const std::string error = std::strerror(errno);
      if (options_.on_error) options_.on_error("", "read udp " + options_.address + ": " + error);
      continue;
    }
    for (int i = 0; i < received; ++i) {
      const size_t size = std::min<size_t>(headers[i].msg_len, kMaxDatagramBytes);
      TakeDatagram(std::string_view(static_cast<const char*>(iovecs[i].iov_base), size),
                   senders[i], batch);
    }
    // Chunks of unfinished sets give nothing to do: no need to wake anyone.
    if (batch.empty()) continue;
    if (!Enqueue(batch)) return;
    batch.clear();
  }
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

bool Receiver::Enqueue(std::vector<WorkItem>& items) {
  std::unique_lock lock(queue_mutex_);
  for (WorkItem& item : items) {
    const size_t size = item.bytes.size();
    // Waiting here leaves further datagrams in the socket's receive buffer.
    if (queue_.size() >= options_.limits.handoff_datagrams ||
        (!queue_.empty() && queue_bytes_ + size > options_.limits.handoff_bytes)) {
      queue_not_empty_.notify_all();
      queue_not_full_.wait(lock, [&] {
        return stopping_.load() ||
               (queue_.size() < options_.limits.handoff_datagrams &&
                (queue_.empty() || queue_bytes_ + size <= options_.limits.handoff_bytes));
      });
    }
    if (stopping_.load()) return false;
    queue_bytes_ += size;
    queue_.push_back(std::move(item));
  }
  lock.unlock();
  if (items.size() == 1) {
    queue_not_empty_.notify_one();
  } else {
    queue_not_empty_.notify_all();
  }
  return true;
}

void Receiver::WorkLoop() {
  std::vector<WorkItem> taken;
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      queue_not_empty_.wait(lock, [&] { return stopping_.load() || !queue_.empty(); });
      if (stopping_.load()) return;
      // A few at a time: fewer lock hand-overs, still spread over the workers.
      for (size_t n = 0; n < kWorkBatch && !queue_.empty(); ++n) {
        queue_bytes_ -= queue_.front().bytes.size();
        taken.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    queue_not_full_.notify_one();
    for (WorkItem& item : taken) Work(item);
    taken.clear();
  }
}

void Receiver::ReportError(const sockaddr_storage& sender, std::string_view error) {
  if (!options_.on_error) return;
  const socklen_t length =
      sender.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  options_.on_error(kestrand::AddressText(reinterpret_cast<const sockaddr*>(&sender), length),
                    error);
}

void Receiver::Work(WorkItem& item) {
  switch (item.kind) {
    case WorkItem::Kind::kDatagram:
      HandleMessage(std::move(item.bytes), item.sender, 0);
      return;
    case WorkItem::Kind::kJoined:
      HandleMessage(std::move(item.bytes), item.sender, 1);
      return;
    case WorkItem::Kind::kError:
      ReportError(item.sender, item.bytes);
      return;
  }
}

void Receiver::HandleDatagram(std::string_view datagram, const sockaddr_storage& sender) {
  std::vector<WorkItem> work;
  TakeDatagram(datagram, sender, work);
  for (WorkItem& item : work) Work(item);
}

void Receiver::HandleMessage(std::string message, const sockaddr_storage& sender, int round) {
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
      kestrand::Result<std::string> inflated =
          Inflate(message, kind == DatagramKind::kGzip ? "gzip" : "zlib",
                  options_.limits.max_message_bytes);
      if (!inflated.ok()) {
        ReportError(sender, inflated.error());
        return;
      }
      options_.on_message(std::move(inflated).value());
      return;
    }
    options_.on_message(std::move(message));
    return;
  }
  ReportError(sender, "chunked message nested too deeply");
}

}  // namespace gelf
