// The status table: the latest decoded status report of every field that has
// reported, keyed by its field key (field_key.h), with where and when that
// report arrived and the match timer of the report before it. The receiver
// writes it; page handlers and the live event stream read copies of it, and
// the live event publisher takes its marks of changed fields (urgent ones
// apart: urgent_change.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "k4field/k4field.h"
#include "kestrand/base/mutex.h"
#include "kestrand/k4fieldlog/changed_fields.h"
#include "kestrand/k4fieldlog/field_key.h"

namespace k4fieldlog {

// One entry of the index list and of the tab bar.
struct field {
  uint32_t FieldSetID = 0;  // FieldSetIDOf(key)
  uint32_t FieldID = 0;     // FieldIDOf(key)
  bool operator==(const field&) const = default;
};

// What the field status page is rendered with: a copy of one whole report.
struct data {
  k4field::SystemStatus Status;
  int64_t CurFieldSetID = 0;
  int64_t CurFieldID = 0;
  std::vector<field> Fields;  // every field of the table, by FieldSetID then FieldID
};

// What a field page is built from changes only with these: the reports of
// its field and the number of fields in the table (entries are never
// removed, so the tab list changes only when the count does).
struct PageVersion {
  uint64_t reports = 0;  // reports applied to the field so far
  size_t fields = 0;
  bool operator==(const PageVersion&) const = default;
};

// Where and when a status report arrived: the match identity of its
// datagram's header and its time of receipt.
struct ReportStamp {
  uint8_t match_round = 0;
  uint8_t match_instance = 0;
  uint16_t match_num = 0;
  std::string received;                                 // the stored time text its k4comm row gets
  std::chrono::steady_clock::time_point received_at{};  // for the report's age
  bool operator==(const ReportStamp&) const = default;
};

// A copy of one field's latest report.
struct FieldReport {
  FieldKey key = 0;
  k4field::SystemStatus record;
  ReportStamp stamp;
  uint64_t reports = 0;  // reports applied to the field so far
  // The FieldMatchTimer of the record before the latest report (the
  // latest's own on a field's first report): with the record's, whether
  // the field's match is running.
  uint32_t previous_timer = 0;
};

// Thread use: the receiver thread is the only caller of ApplyReport; HTTP
// request threads call the const members at any time, and one thread (the
// live event publisher) TakeChanged and WaitForUrgent. mutex_ guards
// records_: the writer holds it exclusively around the lookup, the
// insertion, the decoding and the comparison with the record before, readers
// hold it shared while they copy, so a reader never sees a half-decoded
// report. Entries are never removed.
class StatusTable {
 public:
  // A status report of field `key`: creates an all-zero record on the field's
  // first report, then decodes `payload` into it (a payload shorter than a
  // record leaves the record as it was) and keeps `stamp` beside it, short
  // payload or not. Then marks the field as changed, and as urgent when
  // the report changed what must be shown at once (UrgentChange); that
  // wakes the publisher's WaitForUrgent. Never waits on the publisher.
  void ApplyReport(FieldKey key, std::span<const uint8_t> payload, const ReportStamp& stamp = {});
  // The same with the payload decoded already (the intake decodes each
  // report once): `record` null for a payload shorter than a record.
  void ApplyDecoded(FieldKey key, const k4field::SystemStatus* record,
                    const ReportStamp& stamp = {});

  // Every field in the table, in no defined order.
  std::vector<field> Fields() const;
  // How many fields have reported.
  size_t FieldCount() const;
  // How many fields had their latest report at `since` or later.
  size_t CountReportedSince(std::chrono::steady_clock::time_point since) const;

  // A copy of the record of `key`, or nothing when the field never reported.
  std::optional<k4field::SystemStatus> Find(FieldKey key) const;

  // The field page's data for field set `cur_field_set_id`, field
  // `cur_field_id` (each 0 to 255), all taken under one lock, with the
  // version it shows when `version` is given; nothing when that field never
  // reported.
  std::optional<data> CopyPageData(int64_t cur_field_set_id, int64_t cur_field_id,
                                   PageVersion* version = nullptr) const;

  // The version of field `key`'s page, or nothing when the field never reported.
  std::optional<PageVersion> VersionOf(FieldKey key) const;

  // Copies of the latest reports: of field `key` (nothing when it never
  // reported), of every field, or of the given fields that have reported;
  // each list sorted by key, that is by FieldSetID then FieldID, and taken
  // under one lock.
  std::optional<FieldReport> FindReport(FieldKey key) const;
  std::vector<FieldReport> Reports() const;
  std::vector<FieldReport> Reports(std::span<const FieldKey> keys) const;

  // The fields that had a report since the last call, and those of them
  // with an urgent change, ascending. For one caller; the receiver never
  // waits on it.
  ChangedMarks TakeChanged() { return changed_.Take(); }
  // For that caller: returns after an urgent change not yet taken, an
  // InterruptWait, or `timeout`.
  void WaitForUrgent(std::chrono::microseconds timeout) { changed_.WaitForUrgent(timeout); }
  void InterruptWait() { changed_.Interrupt(); }

 private:
  struct Entry {
    k4field::SystemStatus record;
    ReportStamp stamp;
    uint64_t reports = 0;
    uint32_t previous_timer = 0;
  };
  static FieldReport ReportOf(FieldKey key, const Entry& entry);

  mutable kestrand::SharedMutex mutex_;
  std::map<FieldKey, Entry> records_ GUARDED_BY(mutex_);
  ChangedFields changed_;
};

}  // namespace k4fieldlog
