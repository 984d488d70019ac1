// The field intake: what becomes of one received field datagram before it
// is stored. It checks the header, takes the payload, applies a status
// report to the status table and forms the k4comm row; or it names why the
// datagram is dropped. The receiver around it does the I/O (the insert, the
// console line, the counts); the /fields/ pages only read the table it
// writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "k4field/k4field.h"
#include "kestrand/k4fieldlog/datagram.h"
#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/status_table.h"

namespace k4fieldlog {

// A datagram to store: its row, and a status report's decoded record.
struct TakenRow {
  K4commRow row;
  std::optional<k4field::SystemStatus> report;  // a status report's only
};

// The row to insert, or why the datagram is dropped (the receiver counts
// drops by their reason).
using IntakeOutcome = std::variant<TakenRow, DropReason>;

// Thread use: Take from the receiver thread only (the report stamp is
// reused between calls); the status table locks itself for its readers.
class FieldIntake {
 public:
  // `status` must outlive the intake.
  explicit FieldIntake(StatusTable& status) : status_(status) {}
  FieldIntake(const FieldIntake&) = delete;
  FieldIntake& operator=(const FieldIntake&) = delete;

  // Checks the magic and the header length, takes the payload, updates the
  // status table for a status report ('R', with the header's match identity
  // and the row's time), and returns the row to insert, stamped with the
  // current local time. The row's data points into `received`. A status
  // report's payload is decoded here, once, for the table and the rest.
  IntakeOutcome Take(std::span<const uint8_t> received);

 private:
  StatusTable& status_;
  ReportStamp stamp_;  // kept so its time text keeps its storage between reports
};

}  // namespace k4fieldlog
