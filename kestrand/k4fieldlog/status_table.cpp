/*
 * Keeps the latest decoded report per field in one map and hands out copies of it. An incoming
 * report is decoded first, then compared with the record it replaces and stored under the
 * exclusive lock; its field is marked in changed_ after that lock is released. The reading methods
 * hold the shared lock while they copy and return values, so a caller holds nothing that points
 * into the map. A field's report count and the size of the map form the version that tells whether
 * a page is out of date.
 */
#include "kestrand/k4fieldlog/status_table.h"

#include <algorithm>
#include <mutex>

#include "kestrand/k4fieldlog/urgent_change.h"

namespace k4fieldlog {
namespace {

field FieldOf(FieldKey key) { return field{FieldSetIDOf(key), FieldIDOf(key)}; }

}  // namespace

void StatusTable::ApplyReport(FieldKey key, std::span<const uint8_t> payload,
                              const ReportStamp& stamp) {
  // Decoded into a local before the lock is taken, so readers wait only for the copy into the map.
  // A failed decode is passed on as null, which keeps the stored record.
  k4field::SystemStatus record;
  ApplyDecoded(key, k4field::Decode(payload, record) ? &record : nullptr, stamp);
}

void StatusTable::ApplyDecoded(FieldKey key, const k4field::SystemStatus* record,
                               const ReportStamp& stamp) {
  bool urgent = false;
  {
    kestrand::WriterLock lock(mutex_);
    // try_emplace value-initialises: the all-zero record of a new field.
    auto [it, fresh] = records_.try_emplace(key);
    Entry& entry = it->second;
    // A short payload changes nothing, as intended. Decode never writes the
    // reserved byte, so the whole record is the decoded one.
    entry.previous_timer =
        fresh && record != nullptr ? record->FieldMatchTimer : entry.record.FieldMatchTimer;
    // previous_timer had to be read above, before the record is overwritten: with timers 1000 then
    // 1050 it holds 1000, and a short payload after that makes it 1050.
    if (record != nullptr) {
      // Must come before the assignment, as it compares old with new. On a field's first report
      // the old record is all zero, so teams that are already there count as a change.
      urgent = UrgentChange(entry.record, *record);
      entry.record = *record;
    }
    entry.stamp = stamp;  // reuses the time text's storage: no allocation per report
    // Short payloads count too, so the page version moves on even when the record stays the same.
    ++entry.reports;
  }
  // After the write, so whoever takes the mark reads this report or a later one.
  changed_.Mark(key, urgent);
}

size_t StatusTable::FieldCount() const {
  kestrand::ReaderLock lock(mutex_);
  return records_.size();
}

size_t StatusTable::CountReportedSince(std::chrono::steady_clock::time_point since) const {
  kestrand::ReaderLock lock(mutex_);
  size_t count = 0;
  // An entry applied without a stamp holds the clock's epoch, so it counts only for a `since` no
  // later than that.
  for (const auto& [key, entry] : records_) count += entry.stamp.received_at >= since ? 1 : 0;
  return count;
}

std::vector<field> StatusTable::Fields() const {
  kestrand::ReaderLock lock(mutex_);
  std::vector<field> fields;
  fields.reserve(records_.size());
  for (const auto& [key, entry] : records_) fields.push_back(FieldOf(key));
  return fields;
}

std::optional<k4field::SystemStatus> StatusTable::Find(FieldKey key) const {
  kestrand::ReaderLock lock(mutex_);
  auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  return it->second.record;
}

std::optional<PageVersion> StatusTable::VersionOf(FieldKey key) const {
  kestrand::ReaderLock lock(mutex_);
  auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  return PageVersion{it->second.reports, records_.size()};
}

FieldReport StatusTable::ReportOf(FieldKey key, const Entry& entry) {
  // Reads through a reference into the map, so the caller must hold mutex_ until the copy is made.
  return FieldReport{key, entry.record, entry.stamp, entry.reports, entry.previous_timer};
}

std::optional<FieldReport> StatusTable::FindReport(FieldKey key) const {
  kestrand::ReaderLock lock(mutex_);
  auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  return ReportOf(key, it->second);
}

std::vector<FieldReport> StatusTable::Reports() const {
  kestrand::ReaderLock lock(mutex_);
  std::vector<FieldReport> reports;
  reports.reserve(records_.size());
  // The map is ordered by key, which is FieldSetID then FieldID.
  for (const auto& [key, entry] : records_) reports.push_back(ReportOf(key, entry));
  return reports;
}

std::vector<FieldReport> StatusTable::Reports(std::span<const FieldKey> keys) const {
  // Works on a sorted copy without duplicates, made before the lock is taken: 513, 2313, 258, 513
  // becomes 258, 513, 2313, and a key not in the map is then skipped.
  std::vector<FieldKey> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<FieldReport> reports;
  reports.reserve(sorted.size());
  kestrand::ReaderLock lock(mutex_);
  for (FieldKey key : sorted) {
    auto it = records_.find(key);
    if (it != records_.end()) reports.push_back(ReportOf(key, it->second));
  }
  return reports;
}

std::optional<data> StatusTable::CopyPageData(int64_t cur_field_set_id, int64_t cur_field_id,
                                              PageVersion* version) const {
  constexpr int64_t kMaxID = 255;
  // The range check has to precede the casts to uint8_t, which would wrap 256 to 0 and -1 to 255
  // and so return another field's page.
  if (cur_field_set_id < 0 || cur_field_set_id > kMaxID || cur_field_id < 0 ||
      cur_field_id > kMaxID) {
    return std::nullopt;
  }
  const FieldKey key =
      MakeFieldKey(static_cast<uint8_t>(cur_field_set_id), static_cast<uint8_t>(cur_field_id));
  kestrand::ReaderLock lock(mutex_);
  auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  data page;
  page.Status = it->second.record;
  // Read under the same lock as the record and the field list, so the version matches the page
  // exactly. When nothing is returned, `version` is left untouched.
  if (version != nullptr) *version = PageVersion{it->second.reports, records_.size()};
  page.CurFieldSetID = cur_field_set_id;
  page.CurFieldID = cur_field_id;
  page.Fields.reserve(records_.size());
  // The map is ordered by key, which is FieldSetID then FieldID.
  for (const auto& [k, entry] : records_) page.Fields.push_back(FieldOf(k));
  return page;
}

}  // namespace k4fieldlog
