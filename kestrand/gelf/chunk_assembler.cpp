/*
 * Rebuilds chunked GELF messages from datagrams that arrive in any order, within limits on count,
 * bytes and age. Add checks the header, takes the lock, expires old sets, finds or starts the
 * chunk's set, makes room, stores the payload and joins the parts once the last place fills. Each
 * set's start is noted in by_age_ as a (first_seen, id) pair that can outlast the set, so a pair
 * counts only while the set under that id has the same first_seen. Sets leave through DropLocked
 * alone, which keeps pending_bytes_ equal to the sum of their bytes.
 */
#include "kestrand/gelf/chunk_assembler.h"

#include <cstring>

#include "kestrand/gelf/datagram.h"

namespace gelf {

using kestrand::Result;
using kestrand::Status;

void ChunkAssembler::DropLocked(std::unordered_map<uint64_t, ChunkSet>::iterator set) {
  // The bytes come off first, since the erase destroys the set. Its by_age_ entry is left to the
  // caller or to a later pass.
  pending_bytes_ -= set->second.bytes;
  sets_.erase(set);
}

void ChunkAssembler::ExpireLocked(Clock::time_point now) {
  while (!by_age_.empty() && now - by_age_.front().first >= limits_.expiry) {
    // A copy, not a reference: pop_front destroys the entry before its id is looked up.
    const auto [first_seen, id] = by_age_.front();
    by_age_.pop_front();
    auto set = sets_.find(id);
    // The id may have completed and started a newer set since.
    if (set != sets_.end() && set->second.first_seen == first_seen) {
      DropLocked(set);
      Count(&GelfStats::dropped_chunk_set_expired);
    }
  }
}

void ChunkAssembler::PruneCompletedLocked() {
  std::erase_if(by_age_,
                [this](const std::pair<Clock::time_point, uint64_t>& entry) REQUIRES(mutex_) {
                  auto set = sets_.find(entry.second);
                  return set == sets_.end() || set->second.first_seen != entry.first;
                });
}

bool ChunkAssembler::DropOldestLocked(uint64_t keep, Dropped* dropped) {
  for (auto entry = by_age_.begin(); entry != by_age_.end();) {
    const auto [first_seen, id] = *entry;
    auto set = sets_.find(id);
    if (set == sets_.end() || set->second.first_seen != first_seen) {
      entry = by_age_.erase(entry);  // completed or dropped before
      continue;
    }
    // The growing set keeps its entry and so its place in the age order; the walk goes on to the
    // next oldest.
    if (id == keep) {
      ++entry;
      continue;
    }
    by_age_.erase(entry);
    DropLocked(set);
    Count(&GelfStats::dropped_chunk_set_evicted);
    if (dropped != nullptr) dropped->ids.push_back(id);
    return true;
  }
  return false;
}

Result<std::optional<std::string>> ChunkAssembler::Add(std::string_view chunk,
                                                       Clock::time_point now, Dropped* dropped) {
  if (chunk.size() < kChunkHeaderBytes) {
    Count(&GelfStats::dropped_chunk_error);
    return Status::Error("chunk of " + std::to_string(chunk.size()) +
                         " bytes is shorter than its 12-byte header");
  }
  uint64_t id = 0;
  std::memcpy(&id, chunk.data() + kChunkIdOffset, sizeof id);
  // Where char is signed, a byte such as 0x80 would widen to a huge size_t without the cast; with
  // it the value is 128.
  const size_t seq = static_cast<uint8_t>(chunk[kChunkSeqOffset]);
  const size_t count = static_cast<uint8_t>(chunk[kChunkCountOffset]);
  const std::string_view payload = chunk.substr(kChunkHeaderBytes);

  kestrand::MutexLock lock(mutex_);
  // Expiry has no timer: it happens here, so stale sets stay until the next chunk with a full
  // header. A count of 0 fails the check below for any seq, so a set has at least one place.
  ExpireLocked(now);
  // Checked against the chunk's own count, whatever the set's first chunk said.
  if (seq >= count) {
    Count(&GelfStats::dropped_chunk_error);
    return Status::Error("invalid seqNum(" + std::to_string(seq) + ") with seqCount(" +
                         std::to_string(count) + ")");
  }
  auto set = sets_.find(id);
  if (set == sets_.end()) {
    if (count > limits_.max_chunks) {
      Count(&GelfStats::dropped_over_limit);
      return Status::Error("chunk count " + std::to_string(count) + " exceeds the limit of " +
                           std::to_string(limits_.max_chunks));
    }
    while (sets_.size() >= limits_.max_pending_sets && DropOldestLocked(id, dropped)) {
      if (dropped != nullptr) {
        dropped->reason = "too many pending chunked messages (limit " +
                          std::to_string(limits_.max_pending_sets) + ")";
      }
    }
    if (sets_.size() >= limits_.max_pending_sets) {
      Count(&GelfStats::dropped_over_limit);
      return Status::Error("too many pending chunked messages (limit " +
                           std::to_string(limits_.max_pending_sets) + ")");
    }
    ChunkSet fresh;
    fresh.first_seen = now;
    fresh.count = count;
    fresh.parts.resize(count);
    set = sets_.emplace(id, std::move(fresh)).first;
    by_age_.emplace_back(now, id);
    if (by_age_.size() > 2 * limits_.max_pending_sets) PruneCompletedLocked();
  }
  // Stays valid while other sets are dropped below: erasing from an unordered_map leaves
  // references to the remaining elements intact, and `keep` spares this one.
  ChunkSet& s = set->second;
  if (seq >= s.count) {
    Count(&GelfStats::dropped_chunk_error);
    return Status::Error("invalid seqNum(" + std::to_string(seq) + ") with seqCount(" +
                         std::to_string(s.count) + ")");
  }
  if (s.parts[seq].has_value()) return std::optional<std::string>();  // a repeat
  if (s.bytes + payload.size() > limits_.max_message_bytes) {
    DropLocked(set);
    Count(&GelfStats::dropped_over_limit);
    return Status::Error("chunked message exceeds " + std::to_string(limits_.max_message_bytes) +
                         " bytes");
  }
  while (pending_bytes_ + payload.size() > limits_.max_pending_bytes &&
         DropOldestLocked(id, dropped)) {
    if (dropped != nullptr) {
      dropped->reason =
          "pending chunked messages exceed " + std::to_string(limits_.max_pending_bytes) + " bytes";
    }
  }
  // Alone over the limit (only when it is below max_message_bytes).
  if (pending_bytes_ + payload.size() > limits_.max_pending_bytes) {
    DropLocked(set);
    Count(&GelfStats::dropped_over_limit);
    return Status::Error("pending chunked messages exceed " +
                         std::to_string(limits_.max_pending_bytes) + " bytes");
  }
  // Stored only after the checks have passed, with both byte totals raised together, so DropLocked
  // later subtracts exactly what was added.
  s.parts[seq] = std::string(payload);
  s.bytes += payload.size();
  pending_bytes_ += payload.size();
  if (++s.received < s.count) return std::optional<std::string>();

  // Repeats returned earlier, so received == count means that every part is filled and can be
  // dereferenced. The join must come before DropLocked, which frees the parts.
  std::string joined;
  joined.reserve(s.bytes);
  for (const std::optional<std::string>& part : s.parts) joined += *part;
  DropLocked(set);
  return std::optional<std::string>(std::move(joined));
}

// Does not expire anything: sets past their expiry still count until the next Add.
size_t ChunkAssembler::pending_sets() const {
  kestrand::MutexLock lock(mutex_);
  return sets_.size();
}

size_t ChunkAssembler::pending_bytes() const {
  kestrand::MutexLock lock(mutex_);
  return pending_bytes_;
}

}  // namespace gelf
