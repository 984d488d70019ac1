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
// Properties: nothing crashes; every chunk is taken, completes a message or
// is refused exactly as the model says, with the model's error text (the
// model computes each limit itself); a completed message equals the model's
// join; the sets dropped to make room are exactly the model's, oldest first,
// as many as it drops, with its reason; the pending counts match the model
// and stay within their limits; once every set has expired nothing is
// pending.
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
  uint64_t serial = 0;                  // order of creation: lower is older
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
    const Outcome expected = Model(chunk, now);
    CheckDropped(dropped, expected);
    if (!expected.error.empty()) {
      FUZZ_CHECK(!result.ok(), "a chunk was taken; the model: %s", expected.error.c_str());
      FUZZ_CHECK(result.error() == expected.error, "error %s, the model %s", result.error().c_str(),
                 expected.error.c_str());
      return;
    }
    FUZZ_CHECK(result.ok(), "error %s; the model took the chunk", result.error().c_str());
    FUZZ_CHECK(result->has_value() == expected.joined.has_value(), "completed: %d, the model: %d",
               result->has_value(), expected.joined.has_value());
    if (!expected.joined) return;
    FUZZ_CHECK(**result == *expected.joined, "joined %zu bytes, the model %zu", (*result)->size(),
               expected.joined->size());
    FUZZ_CHECK(expected.joined->size() <= limits_.max_message_bytes, "message of %zu bytes",
               expected.joined->size());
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
  // What one Add should do: the error (empty: taken), the message it
  // completes, the sets it drops to make room (oldest first) and why.
  struct Outcome {
    std::string error;
    std::optional<std::string> joined;
    std::vector<uint64_t> dropped;
    std::string drop_reason;
  };

  // Applies the rules to the model, limits computed here from limits_.
  Outcome Model(std::string_view chunk, Clock::time_point now) {
    Outcome out;
    std::erase_if(model_,
                  [&](const auto& entry) { return now - entry.second.first_seen >= kExpiry; });
    const uint64_t id = ChunkId(chunk);
    const size_t seq = static_cast<uint8_t>(chunk[gelf::kChunkSeqOffset]);
    const size_t count = static_cast<uint8_t>(chunk[gelf::kChunkCountOffset]);
    const std::string payload(chunk.substr(gelf::kChunkHeaderBytes));
    const auto seq_error = [&](size_t of) {
      return "invalid seqNum(" + std::to_string(seq) + ") with seqCount(" + std::to_string(of) +
             ")";
    };
    const std::string sets_full = "too many pending chunked messages (limit " +
                                  std::to_string(limits_.max_pending_sets) + ")";
    const std::string bytes_full =
        "pending chunked messages exceed " + std::to_string(limits_.max_pending_bytes) + " bytes";
    if (seq >= count) {
      out.error = seq_error(count);
      return out;
    }
    auto set = model_.find(id);
    if (set == model_.end()) {
      if (count > limits_.max_chunks) {
        out.error = "chunk count " + std::to_string(count) + " exceeds the limit of " +
                    std::to_string(limits_.max_chunks);
        return out;
      }
      while (model_.size() >= limits_.max_pending_sets && DropOldest(id, out)) {
        out.drop_reason = sets_full;
      }
      if (model_.size() >= limits_.max_pending_sets) {
        out.error = sets_full;
        return out;
      }
      set = model_.emplace(id, ModelSet{now, count, {}, next_serial_++}).first;
    }
    if (seq >= set->second.count) {
      out.error = seq_error(set->second.count);
      return out;
    }
    if (set->second.parts.contains(seq)) return out;  // a repeat
    if (SetBytes(set->second) + payload.size() > limits_.max_message_bytes) {
      model_.erase(set);
      out.error = "chunked message exceeds " + std::to_string(limits_.max_message_bytes) + " bytes";
      return out;
    }
    while (PendingBytes() + payload.size() > limits_.max_pending_bytes && DropOldest(id, out)) {
      out.drop_reason = bytes_full;
    }
    if (PendingBytes() + payload.size() > limits_.max_pending_bytes) {
      model_.erase(set);
      out.error = bytes_full;
      return out;
    }
    set->second.parts.emplace(seq, payload);
    if (set->second.parts.size() < set->second.count) return out;
    std::string joined;
    for (const auto& [part_seq, part] : set->second.parts) joined += part;
    model_.erase(set);
    out.joined = std::move(joined);
    return out;
  }

  // Drops the model's oldest set other than `keep`; false when there is none.
  bool DropOldest(uint64_t keep, Outcome& out) {
    auto oldest = model_.end();
    for (auto it = model_.begin(); it != model_.end(); ++it) {
      if (it->first != keep &&
          (oldest == model_.end() || it->second.serial < oldest->second.serial)) {
        oldest = it;
      }
    }
    if (oldest == model_.end()) return false;
    out.dropped.push_back(oldest->first);
    model_.erase(oldest);
    return true;
  }

  // The assembler dropped exactly the sets the model did, in that order,
  // for the same limit.
  static void CheckDropped(const gelf::ChunkAssembler::Dropped& dropped, const Outcome& expected) {
    FUZZ_CHECK(dropped.ids.size() == expected.dropped.size(), "dropped %zu sets, the model %zu",
               dropped.ids.size(), expected.dropped.size());
    for (size_t i = 0; i < dropped.ids.size(); ++i) {
      FUZZ_CHECK(dropped.ids[i] == expected.dropped[i], "dropped set %llx, the model %llx",
                 static_cast<unsigned long long>(dropped.ids[i]),
                 static_cast<unsigned long long>(expected.dropped[i]));
    }
    FUZZ_CHECK(dropped.reason == expected.drop_reason, "drop reason \"%s\", the model \"%s\"",
               dropped.reason.c_str(), expected.drop_reason.c_str());
  }

  static size_t SetBytes(const ModelSet& set) {
    size_t bytes = 0;
    for (const auto& [seq, part] : set.parts) bytes += part.size();
    return bytes;
  }
  size_t PendingBytes() const {
    size_t bytes = 0;
    for (const auto& [id, set] : model_) bytes += SetBytes(set);
    return bytes;
  }

  const gelf::ChunkLimits limits_;
  gelf::ChunkAssembler assembler_;
  std::map<uint64_t, ModelSet> model_;
  uint64_t next_serial_ = 0;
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
