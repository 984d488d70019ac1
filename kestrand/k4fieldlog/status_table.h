// The status table: the latest decoded status report of every field that has
// reported, keyed by FieldSetID * 256 + FieldID. The receiver writes it; page
// handlers read copies of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "k4field/k4field.h"
#include "kestrand/base/mutex.h"

namespace k4fieldlog {

using FieldKey = uint16_t;

inline constexpr FieldKey MakeFieldKey(uint8_t field_set_id, uint8_t field_id) {
  return static_cast<FieldKey>(field_set_id * 256 + field_id);
}

// One entry of the index list and of the tab bar.
struct field {
  uint32_t FieldSetID = 0;  // key / 256
  uint32_t FieldID = 0;     // key % 256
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

// Thread use: the receiver thread is the only caller of ApplyReport; HTTP
// request threads call the const members at any time. mutex_ guards
// records_: the writer holds it exclusively around the lookup, the insertion
// and the decoding, readers hold it shared while they copy, so a reader never
// sees a half-decoded report. Entries are never removed.
class StatusTable {
 public:
  // A status report of field `key`: creates an all-zero record on the field's
  // first report, then decodes `payload` into it (a payload shorter than a
  // record leaves the record as it was).
  void ApplyReport(FieldKey key, std::span<const uint8_t> payload);

  // Every field in the table, in no defined order.
  std::vector<field> Fields() const;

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

 private:
  struct Entry {
    k4field::SystemStatus record;
    uint64_t reports = 0;
  };
  mutable kestrand::SharedMutex mutex_;
  std::map<FieldKey, Entry> records_ GUARDED_BY(mutex_);
};

}  // namespace k4fieldlog
