#include "kestrand/k4fieldlog/receiver.h"

#include <sys/socket.h>

#include <string>
#include <utility>
#include <variant>

#include "kestrand/k4fieldlog/datagram.h"

namespace k4fieldlog {

Receiver::Receiver(FieldIntake& intake, db::Database& database, ReceiverOptions options)
    : intake_(intake),
      options_(std::move(options)),
      // Not ":" + text: GCC 12 at -O3 reports a false -Wrestrict in that insert.
      address_(std::string(1, ':').append(std::to_string(options_.port))),
      // The open batch keeps each row with its payload copied out of the
      // receive buffer, which is reused for the next datagram.
      writer_(std::make_unique<db::GroupCommitWriter<IntakeRow>>(
          database, std::string(kInsertStatement),
          [](db::Statement& insert, const IntakeRow& row) { return BindInsert(insert, row.row); },
          options_.limits)) {
  writer_->SetStats(&stats_.writer);
  if (options_.listeners.empty()) return;
  writer_->SetOnStored([this](const IntakeRow& row, int64_t rowid) {
    const StoredFieldRow stored{rowid, row.row, row.report ? &*row.report : nullptr};
    for (StoredRowListener* listener : options_.listeners) listener->Record(stored);
  });
  writer_->SetOnSettled([this](bool committed) {
    for (StoredRowListener* listener : options_.listeners) listener->Settle(committed);
  });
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
  IntakeOutcome outcome = intake_.Take(received);
  if (const DropReason* drop = std::get_if<DropReason>(&outcome)) {
    stats_.dropped_by(*drop).Add();
    PrintConsole(ConsoleText(*drop));
    return;
  }
  TakenRow& taken = std::get<TakenRow>(outcome);
  (taken.row.is_status_report() ? stats_.status_reports : stats_.other_datagrams).Add();
  writer_->Insert(IntakeRow{OwnRow(std::move(taken.row)), std::move(taken.report)});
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
