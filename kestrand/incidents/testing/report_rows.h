// Status report rows for the incident tests: each station's name, link,
// battery and radio, and the field's match timer, as a stored row; stored
// in a real k4comm file or handed to a listener as the receiver does.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "k4field/k4field.h"
#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/k4fieldlog/stored_row_listener.h"
#include "kestrand/k4fieldlog/testing/sqlite_k4comm.h"

namespace incidents::testkit {

// A station in a report; an empty name is a station without a team.
struct Station {
  const char* name = "";
  bool up = true;
  uint8_t battery = 80;
  uint8_t quality = 150;
};

struct Report {
  uint8_t field_set = 1;
  uint8_t field = 1;
  int64_t round = 2;
  int64_t instance = 1;
  int64_t num = 1;
  int seconds = 0;  // after 2026-12-18 10:00:00.000
  uint32_t timer = 0;
  std::array<Station, k4field::kTeamCount> stations{};
};

// "2026-12-18 10:00:00.000" plus `seconds`, as a stored time.
std::string StoredTime(int seconds);

k4fieldlog::OwnedK4commRow ReportRow(const Report& report);

// Inserts the report's row; false on failure.
bool Store(k4fieldlog::testkit::SqliteK4comm& table, const Report& report);

// Hands the report's row, stored as `rowid`, to `listener` as the receiver
// does (its record decoded from the stored payload).
void Record(k4fieldlog::StoredRowListener& listener, int64_t rowid, const Report& report);

}  // namespace incidents::testkit
