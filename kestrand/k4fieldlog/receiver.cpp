#include "kestrand/k4fieldlog/receiver.h"

#include <sys/socket.h>

#include <string>

#include "kestrand/k4fieldlog/datagram.h"

namespace k4fieldlog {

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
      options_(std::move(options)),
      // Not ":" + text: GCC 12 at -O3 reports a false -Wrestrict in that insert.
      address_(std::string(1, ':').append(std::to_string(options_.port))),
      writer_(std::make_unique<db::GroupCommitWriter<BatchedRow>>(
          database, std::string(kInsertStatement), BatchedRow::Bind, options_.limits)) {
  writer_->SetStats(&stats_.writer);
  if (MatchDirectory* directory = options_.directory) {
    writer_->SetOnStored([directory](const BatchedRow& row, int64_t rowid) {
      directory->Record(MatchRow{
          rowid, MatchKey{row.match_round, row.match_instance, row.match_num},
          static_cast<uint16_t>(row.fieldset_id << 8 | row.field_id), row.dir == "R",
          row.timestamp});
    });
  }
}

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
  listener_.ReceiveLoop(kMaxDatagramSize, *this);
  std::fflush(options_.console);
  writer_->Idle();
}

void Receiver::OnDatagram(std::span<const uint8_t> received, const sockaddr_storage&) {
  DatagramOutcome outcome = log_.HandleDatagram(received);
  if (!outcome.row) {
    (outcome.console_line == kBadMagicLine ? stats_.dropped_bad_magic
                                           : stats_.dropped_bad_header_length)
        .Add();
    PrintConsole(outcome.console_line);
    return;
  }
  const bool report = outcome.row->dir.size() == 1 &&
                      static_cast<uint8_t>(outcome.row->dir[0]) == kDirectionStatusReport;
  (report ? stats_.status_reports : stats_.other_datagrams).Add();
  writer_->Insert(BatchedRow::From(*outcome.row));
}

void Receiver::OnIdle() {
  const std::chrono::milliseconds sleep = writer_->IdleWait(
      [this](std::chrono::milliseconds timeout) { return listener_.WaitReadable(timeout); },
      [this] { std::fflush(options_.console); });
  // A commit that met readers keeps its rows: try again after a while even
  // when no datagram comes to prompt it.
  if (sleep.count() != 0) listener_.WaitReadable(sleep);
}

void Receiver::OnReceiveError(const std::string& text) { PrintConsole(ReceiveErrorLine(text)); }

void Receiver::PrintConsole(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), options_.console);
}

}  // namespace k4fieldlog
