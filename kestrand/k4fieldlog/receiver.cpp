#include "kestrand/k4fieldlog/receiver.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kestrand/diag_log.h"
#include "kestrand/k4fieldlog/datagram.h"

namespace k4fieldlog {
namespace {

constexpr size_t kReceiveBatch = 32;  // datagrams per recvmmsg

void ReportInsertError(std::string_view error) {
  diag::Logf("insert error: %.*s", static_cast<int>(error.size()), error.data());
}

}  // namespace

// A row as the open batch keeps it until its commit: the payload copied out
// of the receive buffer, which is reused for the next datagram.
struct Receiver::BatchedRow {
  std::string timestamp;
  std::string dir;
  int64_t fieldset_id = 0;
  int64_t field_id = 0;
  int64_t match_round = 0;
  int64_t match_instance = 0;
  int64_t match_num = 0;
  std::string data;

  static BatchedRow From(K4commRow& row) {
    return BatchedRow{std::move(row.timestamp),
                      std::move(row.dir),
                      row.fieldset_id,
                      row.field_id,
                      row.match_round,
                      row.match_instance,
                      row.match_num,
                      std::string(row.data.begin(), row.data.end())};
  }

  // The insert's parameters, in kInsertStatement's order.
  static kestrand::Status Bind(db::Statement& s, const BatchedRow& row) {
    const kestrand::Status results[] = {
        s.BindText(1, row.timestamp),    s.BindText(2, row.dir),
        s.BindInt64(3, row.fieldset_id), s.BindInt64(4, row.field_id),
        s.BindInt64(5, row.match_round), s.BindInt64(6, row.match_instance),
        s.BindInt64(7, row.match_num),   s.BindBlob(8, row.data),  // empty: an empty blob
    };
    for (const kestrand::Status& status : results) {
      if (!status.ok()) return status;
    }
    return kestrand::Status();
  }
};

Receiver::Receiver(fieldLog& log, db::Database& database, ReceiverOptions options)
    : log_(log),
      database_(database),
      options_(std::move(options)),
      address_(":" + std::to_string(options_.port)) {}

Receiver::~Receiver() { Stop(); }

kestrand::Status Receiver::Start() {
  kestrand::Status opened = listener_.Open(address_, options_.socket_receive_buffer);
  if (!opened.ok()) return opened;
  thread_ = std::thread([this] { Serve(); });
  return kestrand::Status();
}

void Receiver::Stop() {
  if (stopping_.exchange(true)) return;
  listener_.Wake();
  if (thread_.joinable()) thread_.join();
  listener_.Close();
}

void Receiver::Serve() {
  std::vector<uint8_t> buffers(kReceiveBatch * kMaxDatagramSize);
  std::array<iovec, kReceiveBatch> iovecs{};
  std::array<mmsghdr, kReceiveBatch> headers{};
  while (!stopping_.load()) {
    for (size_t i = 0; i < kReceiveBatch; ++i) {
      iovecs[i] = {buffers.data() + i * kMaxDatagramSize, kMaxDatagramSize};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &iovecs[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    // Without MSG_TRUNC a longer datagram fills its buffer and the rest is lost.
    const int received =
        ::recvmmsg(listener_.fd(), headers.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
    if (received < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitWhileIdle();
      } else if (errno != EINTR) {
        PrintConsole(ReceiveErrorLine("read udp " + address_ + ": " + std::strerror(errno)));
      }
      continue;
    }
    for (int i = 0; i < received; ++i) {
      const size_t size = std::min<size_t>(headers[i].msg_len, kMaxDatagramSize);
      Handle(std::span<const uint8_t>(buffers.data() + i * kMaxDatagramSize, size));
    }
  }
  std::fflush(options_.console);
  if (inserter_ != nullptr) inserter_->Idle();
}

void Receiver::Handle(std::span<const uint8_t> received) {
  DatagramOutcome outcome = log_.HandleDatagram(received);
  if (!outcome.row) {
    PrintConsole(outcome.console_line);
    return;
  }
  Inserter* inserter = EnsureInserter();
  if (inserter != nullptr) inserter->Insert(BatchedRow::From(*outcome.row));
}

void Receiver::WaitWhileIdle() {
  std::fflush(options_.console);
  if (inserter_ == nullptr || inserter_->pending_rows() == 0) {
    listener_.WaitReadable(std::chrono::milliseconds(-1));
    return;
  }
  if (listener_.WaitReadable(options_.idle_linger)) return;
  inserter_->Idle();
  // A commit that met readers keeps its rows: try again after a while even
  // when no datagram comes to prompt it.
  if (inserter_->pending_rows() > 0) {
    listener_.WaitReadable(options_.limits.max_batch_age);
  } else {
    listener_.WaitReadable(std::chrono::milliseconds(-1));
  }
}

Receiver::Inserter* Receiver::EnsureInserter() {
  if (inserter_ != nullptr) return inserter_.get();
  // Set up again for each datagram until it works; each failure costs that
  // datagram's row and says why.
  kestrand::Result<db::Connection> connection = database_.Acquire();
  if (!connection.ok()) {
    ReportInsertError(connection.error());
    return nullptr;
  }
  kestrand::Result<db::Statement> insert = connection->Prepare(kInsertStatement);
  if (!insert.ok()) {
    ReportInsertError(insert.error());
    return nullptr;
  }
  inserter_ = std::make_unique<Inserter>(std::move(*connection), std::move(insert).value(),
                                         BatchedRow::Bind, ReportInsertError, options_.limits);
  return inserter_.get();
}

void Receiver::PrintConsole(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), options_.console);
}

}  // namespace k4fieldlog
