/*
 * Keeps the ascending rowids of one match as a first rowid plus varint gaps, together with its
 * counts, fields and end times. Add and Merge append to the gap bytes when the new rowids all lie
 * above the last one. Otherwise they decode the whole list, combine it and encode it again through
 * SetRowids. Stretches walks the same bytes without building a list. No locks are taken here, so
 * callers must serialise changes to an entry.
 */
#include "kestrand/fieldindex/match_entry.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "kestrand/fieldindex/bounded_table.h"

namespace fieldindex {
namespace {

constexpr uint8_t kVarintMore = 0x80;
constexpr uint8_t kVarintBits = 0x7F;
constexpr int kVarintShift = 7;

void AppendVarint(std::vector<uint8_t>& bytes, uint64_t value) {
  // Low seven bits go first, and the high bit marks that more follow: 300 becomes 0xAC, 0x02.
  while (value >= kVarintMore) {
    bytes.push_back(static_cast<uint8_t>(value) | kVarintMore);
    value >>= kVarintShift;
  }
  bytes.push_back(static_cast<uint8_t>(value));
}

uint64_t Gap(int64_t from, int64_t to) {
  // Subtracting as unsigned keeps the gap defined even where the int64 difference would overflow.
  return static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
}

// Calls `visit` with each rowid, ascending, while it returns true.
void ForEachRowid(int64_t first_rowid, const std::vector<uint8_t>& deltas,
                  const std::function<bool(int64_t)>& visit) {
  uint64_t rowid = static_cast<uint64_t>(first_rowid);
  if (!visit(first_rowid)) return;
  uint64_t delta = 0;
  int shift = 0;
  for (const uint8_t byte : deltas) {
    delta |= static_cast<uint64_t>(byte & kVarintBits) << shift;
    if (byte & kVarintMore) {
      shift += kVarintShift;
      continue;
    }
    rowid += delta;  // wraps like the int64 sum it stands for
    if (!visit(static_cast<int64_t>(rowid))) return;
    delta = 0;
    shift = 0;
  }
}

std::vector<int64_t> Rowids(const MatchEntry& entry) {
  std::vector<int64_t> rowids;
  // ForEachRowid visits first_rowid unconditionally, so an empty entry would otherwise yield a
  // rowid 0 it does not hold.
  if (entry.rows == 0) return rowids;
  ForEachRowid(entry.first_rowid, entry.deltas, [&](int64_t rowid) {
    rowids.push_back(rowid);
    return true;
  });
  return rowids;
}

// Makes `entry` hold the ascending `rowids`.
void SetRowids(MatchEntry& entry, const std::vector<int64_t>& rowids) {
  entry.deltas.clear();
  for (size_t i = 1; i < rowids.size(); ++i)
    AppendVarint(entry.deltas, Gap(rowids[i - 1], rowids[i]));
  // front() and back() need at least one rowid; both callers pass a non-empty list.
  entry.first_rowid = rowids.front();
  entry.last_rowid = rowids.back();
}

void AddField(std::vector<FieldKey>& fields, FieldKey field_key) {
  // Insertion at the lower bound keeps the fields ascending and unique, which the binary search in
  // MatchPageQuery::Admits relies on.
  const auto at = std::lower_bound(fields.begin(), fields.end(), field_key);
  if (at == fields.end() || *at != field_key) fields.insert(at, field_key);
}

}  // namespace

void MatchEntry::Add(const MatchRow& row) {
  if (rows == 0) {
    first_rowid = last_rowid = row.rowid;
    first_time.assign(row.timestamp);
    last_time.assign(row.timestamp);
  } else if (row.rowid > last_rowid) {
    AppendVarint(deltas, Gap(last_rowid, row.rowid));
    last_rowid = row.rowid;
    last_time.assign(row.timestamp);  // in place: no allocation per row
  } else {
    // A rowid below the last one: rare, so the list is decoded and encoded
    // again.
    std::vector<int64_t> rowids = Rowids(*this);
    const auto place = std::lower_bound(rowids.begin(), rowids.end(), row.rowid);
    // Returning here leaves the counts untouched for a repeated rowid.
    if (place != rowids.end() && *place == row.rowid) return;  // held already
    rowids.insert(place, row.rowid);
    if (row.rowid < first_rowid) first_time.assign(row.timestamp);
    SetRowids(*this, rowids);
  }
  AddField(fields, row.field_key);
  rows += 1;
  reports += row.report ? 1 : 0;
}

void MatchEntry::Merge(MatchEntry&& later) {
  if (later.rows == 0) return;
  if (rows == 0) {
    *this = std::move(later);
    return;
  }
  if (later.first_rowid > last_rowid) {
    // Only the gap between the lists is new; the later deltas are relative to their own first
    // rowid and copy unchanged. Rowids 5, 7 joined by 20, 24 give gaps 2, 13, 4.
    AppendVarint(deltas, Gap(last_rowid, later.first_rowid));
    deltas.insert(deltas.end(), later.deltas.begin(), later.deltas.end());
    last_rowid = later.last_rowid;
    last_time = std::move(later.last_time);
    rows += later.rows;
    reports += later.reports;
  } else {
    // Overlapping rowids (rows inserted below the table's last rowid):
    // merge the two lists; a rowid in both counts once.
    const std::vector<int64_t> a = Rowids(*this);
    const std::vector<int64_t> b = Rowids(later);
    std::vector<int64_t> merged;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
    // Subtracts the shared rowids: lists of 3 and 2 with one in common merge to 4, so rows grows
    // by 2 - 1 = 1.
    rows += later.rows - static_cast<int64_t>(a.size() + b.size() - merged.size());
    reports += later.reports;
    if (later.first_rowid < first_rowid) first_time = std::move(later.first_time);
    if (later.last_rowid > last_rowid) last_time = std::move(later.last_time);
    SetRowids(*this, merged);
  }
  for (const FieldKey field : later.fields) AddField(fields, field);
}

std::vector<RowidStretch> MatchEntry::Stretches(int64_t up_to, uint64_t gap) const {
  std::vector<RowidStretch> stretches;
  if (rows == 0) return stretches;
  ForEachRowid(first_rowid, deltas, [&](int64_t rowid) {
    if (rowid > up_to) return false;
    // The distance is measured from the stretch's last rowid, not its start, so a stretch can grow
    // far longer than the gap. With gap 8, rowids 1, 10, 15, 20 give 1-1 and 10-20.
    if (!stretches.empty() && Gap(stretches.back().last, rowid) <= gap) {
      stretches.back().last = rowid;
    } else {
      stretches.push_back(RowidStretch{rowid, rowid});
    }
    return true;
  });
  return stretches;
}

size_t MatchEntry::HeapBytes() const {
  return deltas.capacity() + fields.capacity() * sizeof(FieldKey) + StringHeapBytes(first_time) +
         StringHeapBytes(last_time);
}

}  // namespace fieldindex
