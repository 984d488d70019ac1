/*
 * Parses a datagram, brings the status table up to date when it is a status report, and returns
 * the row to store or the reason for dropping it.
 */
#include "kestrand/k4fieldlog/field_intake.h"

#include <chrono>
#include <string>
#include <utility>

#include "kestrand/base/log_time.h"

namespace k4fieldlog {

IntakeOutcome FieldIntake::Take(std::span<const uint8_t> received) {
  const ParsedDatagram parsed = ParseDatagram(received);
  if (!parsed.accepted) return parsed.drop;
  const logHeader& h = parsed.header;
  std::string now = logtime::Now();
  std::optional<k4field::SystemStatus> report;
  if (h.Direction == kDirectionStatusReport) {
    // Value-initialised: a short payload reads as the all-zero record.
    report.emplace();
    const bool whole = k4field::Decode(parsed.payload, *report);
    stamp_.match_round = h.MatchRound;
    stamp_.match_instance = h.MatchInstance;
    stamp_.match_num = h.MatchNum;
    stamp_.received = now;
    stamp_.received_at = std::chrono::steady_clock::now();
    // For a short payload the table gets the stamp with a null record, while the returned row
    // still carries the all-zero report.
    status_.ApplyDecoded(MakeFieldKey(h.FieldSetID, h.FieldID), whole ? &*report : nullptr,
                         stamp_);
  }
  // The time text is moved away here, after the stamp has taken its copy.
  return TakenRow{MakeK4commRow(h, parsed.payload, std::move(now)), std::move(report)};
}

}  // namespace k4fieldlog
