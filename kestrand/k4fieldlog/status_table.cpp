#include "kestrand/k4fieldlog/status_table.h"

#include <mutex>

namespace k4fieldlog {
namespace {

field FieldOf(FieldKey key) { return field{key / 256u, key % 256u}; }

}  // namespace

void StatusTable::ApplyReport(FieldKey key, std::span<const uint8_t> payload) {
  kestrand::WriterLock lock(mutex_);
  // try_emplace value-initialises: the all-zero record of a new field.
  Entry& entry = records_.try_emplace(key).first->second;
  k4field::Decode(payload, entry.record);  // a short payload changes nothing, as intended
  ++entry.reports;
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

std::optional<data> StatusTable::CopyPageData(int64_t cur_field_set_id, int64_t cur_field_id,
                                              PageVersion* version) const {
  constexpr int64_t kMaxID = 255;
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
  if (version != nullptr) *version = PageVersion{it->second.reports, records_.size()};
  page.CurFieldSetID = cur_field_set_id;
  page.CurFieldID = cur_field_id;
  page.Fields.reserve(records_.size());
  // The map is ordered by key, which is FieldSetID then FieldID.
  for (const auto& [k, entry] : records_) page.Fields.push_back(FieldOf(k));
  return page;
}

}  // namespace k4fieldlog
