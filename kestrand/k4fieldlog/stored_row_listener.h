// What the receiver hands on of each row it stores: the row, its rowid and,
// for a status report, the record decoded from its payload (decoded once,
// by the intake, for the status table and every listener). Whatever derives
// a view from the stored rows (the indexes) is a StoredRowListener; the
// receiver knows it only through this interface.
#pragma once

#include <cstdint>
#include <optional>

#include "k4field/k4field.h"
#include "kestrand/k4fieldlog/k4comm.h"

namespace k4fieldlog {

// A row as the receiver's open batch keeps it until its commit: the row
// with its payload copied, and the status report decoded from it.
struct IntakeRow {
  OwnedK4commRow row;
  // Set for a status report ('R'); a payload shorter than a record reads as
  // the all-zero record.
  std::optional<k4field::SystemStatus> report;
};

// One stored row, as a listener sees it; valid during the call only.
struct StoredFieldRow {
  int64_t rowid = 0;
  const OwnedK4commRow& row;
  const k4field::SystemStatus* report = nullptr;  // see IntakeRow::report
};

// Threads: both calls come from the receiver thread, in order: the rows of
// a batch as they are inserted, then one Settle for the batch. A rolled-back
// batch is settled false and its rows that are then stored one by one come
// again, each as it is stored, and are then settled once more.
class StoredRowListener {
 public:
  virtual ~StoredRowListener() = default;
  // A row the receiver has inserted, before its commit.
  virtual void Record(const StoredFieldRow& stored) = 0;
  // The rows recorded since the last call were committed (true), or rolled
  // back (false) and are to be forgotten.
  virtual void Settle(bool committed) = 0;
};

}  // namespace k4fieldlog
