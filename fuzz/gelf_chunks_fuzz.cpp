// Chunk reassembly over a sequence of datagrams, against a plain model of
// the rules: a set has the count of its first chunk, repeats are ignored,
// payloads are joined in sequence order, a set is dropped `expiry` after its
// first chunk, a chunk over a per-message limit drops its set, and a new set
// or chunk that finds no room drops the oldest other incomplete sets.
//
// Input: 4 bytes choosing small limits (chunks per message, bytes per
// message, pending sets, pending bytes), then pieces (see fuzz_input.h),
// each 1 byte of clock advance in tenths of the expiry and one chunk
// datagram.
//
// Properties: nothing crashes; every completed message equals the model's
// join; an error is either the seqNum error or a limit; the pending counts
// stay within their limits; the sets dropped to make room were the oldest
// others; once every set has expired nothing is pending.
#include <cstring>
#include <map>
#include <string>

#include "fuzz/fuzz_input.h"
#include "kestrand/gelf/chunk_assembler.h"
#include "kestrand/gelf/datagram.h"

namespace {

using Clock = gelf::ChunkAssembler::Clock;
constexpr std::chrono::milliseconds kExpiry{5000};
constexpr int kTenths = 10;

gelf::ChunkLimits LimitsFrom(fuzzing::Pieces& input) {
  gelf::ChunkLimits limits;
  limits.max_chunks = 1 + input.Byte() % 16;
  limits.max_message_bytes = 16 + input.Byte() * 16;
  limits.max_pending_sets = 1 + input.Byte() % 8;
  limits.max_pending_bytes = 16 + input.Byte() * 32;
  limits.expiry = kExpiry;
  return limits;
}

struct ModelSet {
  Clock::time_point first_seen;
  size_t count = 0;
  std::map<size_t, std::string> parts;  // by sequence number, first arrival
};

// As the assembler reports dropped sets: the id's bytes in host order.
uint64_t ChunkId(std::string_view chunk) {
  uint64_t id = 0;
  std::memcpy(&id, chunk.data() + gelf::kChunkIdOffset, sizeof id);
  return id;
}

// Feeds one chunk to the assembler and the model, and checks the outcome.
class Checker {
 public:
  explicit Checker(const gelf::ChunkLimits& limits) : limits_(limits), assembler_(limits) {}

  void Add(std::string_view chunk, Clock::time_point now) {
    gelf::ChunkAssembler::Dropped dropped;
    const auto result = assembler_.Add(chunk, now, &dropped);
    if (chunk.size() < gelf::kChunkHeaderBytes) {
      FUZZ_CHECK(!result.ok(), "a %zu-byte chunk was taken", chunk.size());
      return;
    }
    std::erase_if(model_,
                  [&](const auto& entry) { return now - entry.second.first_seen >= kExpiry; });
    const uint64_t id = ChunkId(chunk);
    ForgetDropped(dropped, id);
    const size_t seq = static_cast<uint8_t>(chunk[gelf::kChunkSeqOffset]);
    const size_t count = static_cast<uint8_t>(chunk[gelf::kChunkCountOffset]);
    auto set = model_.find(id);

    if (!result.ok()) {
      const std::string& error = result.error();
      const bool seq_error = error.starts_with("invalid seqNum(");
      const bool limit_error =
          error.find("exceed") != std::string::npos || error.starts_with("too many pending");
      FUZZ_CHECK(seq_error || limit_error, "unexpected error text %s", error.c_str());
      // The chunk's own count first, then the count its set began with.
      const size_t set_count = set == model_.end() ? count : set->second.count;
      const size_t named_count = seq >= count ? count : set_count;
      FUZZ_CHECK(!seq_error || (seq >= named_count &&
                                error == "invalid seqNum(" + std::to_string(seq) +
                                             ") with seqCount(" + std::to_string(named_count) +
                                             ")"),
                 "%s for seq %zu of %zu (set of %zu)", error.c_str(), seq, count, set_count);
      // A seqNum error leaves an existing set; a limit drops it.
      if (!seq_error && set != model_.end()) model_.erase(set);
      return;
    }
    FUZZ_CHECK(seq < count, "seq %zu of a chunk counting %zu was taken", seq, count);
    if (set == model_.end()) {
      set = model_.emplace(id, ModelSet{now, count, {}}).first;
    }
    FUZZ_CHECK(seq < set->second.count, "seq %zu of a set of %zu was taken", seq,
               set->second.count);
    set->second.parts.try_emplace(seq, chunk.substr(gelf::kChunkHeaderBytes));
    if (!result->has_value()) {
      FUZZ_CHECK(set->second.parts.size() < set->second.count,
                 "a set with all %zu parts did not complete", set->second.count);
      return;
    }
    FUZZ_CHECK(set->second.parts.size() == set->second.count, "completed with %zu of %zu parts",
               set->second.parts.size(), set->second.count);
    std::string joined;
    for (const auto& [part_seq, part] : set->second.parts) joined += part;
    FUZZ_CHECK(**result == joined, "joined %zu bytes, the model %zu", (*result)->size(),
               joined.size());
    FUZZ_CHECK(joined.size() <= limits_.max_message_bytes, "message of %zu bytes", joined.size());
    model_.erase(set);
  }

  // Sets dropped to make room were pending, were not the one growing, and
  // none left behind is older.
  void ForgetDropped(const gelf::ChunkAssembler::Dropped& dropped, uint64_t growing) {
    for (uint64_t id : dropped.ids) {
      auto set = model_.find(id);
      FUZZ_CHECK(set != model_.end(), "dropped set %llx was not pending",
                 static_cast<unsigned long long>(id));
      FUZZ_CHECK(id != growing, "dropped the set of the chunk itself");
      for (const auto& [other_id, other] : model_) {
        FUZZ_CHECK(other_id == growing || other.first_seen >= set->second.first_seen,
                   "dropped a newer set before an older one");
      }
      model_.erase(set);
    }
  }

  // The assembler holds what the model holds, within the limits.
  void CheckPending() const {
    size_t bytes = 0;
    for (const auto& [id, set] : model_) {
      for (const auto& [seq, part] : set.parts) bytes += part.size();
    }
    FUZZ_CHECK(assembler_.pending_sets() == model_.size(), "%zu pending sets, the model %zu",
               assembler_.pending_sets(), model_.size());
    FUZZ_CHECK(assembler_.pending_bytes() == bytes, "%zu pending bytes, the model %zu",
               assembler_.pending_bytes(), bytes);
    FUZZ_CHECK(model_.size() <= limits_.max_pending_sets, "%zu pending sets", model_.size());
    FUZZ_CHECK(bytes <= limits_.max_pending_bytes, "%zu pending bytes", bytes);
  }

 private:
  const gelf::ChunkLimits limits_;
  gelf::ChunkAssembler assembler_;
  std::map<uint64_t, ModelSet> model_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Pieces input(data, size);
  Checker checker(LimitsFrom(input));
  Clock::time_point now{};
  while (!input.empty()) {
    now += kExpiry * input.Byte() / kTenths;
    checker.Add(input.Next(), now);
    checker.CheckPending();
  }
  // Long after everything, a one-chunk message completes and nothing is left.
  now += 2 * kExpiry;
  const std::string probe =
      std::string("\x1e\x0f", 2) + std::string(8, '\x01') + std::string("\x00\x01x", 3);
  checker.Add(probe, now);
  checker.CheckPending();
  return 0;
}
