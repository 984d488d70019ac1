/*
 * Builds stored status report rows from the short Report description, for tests that need an
 * incident index fed. ReportRow does the work: it fills a status, encodes it as a payload and puts
 * the match and time around it. Store and Record pass that same row on, one to a database table
 * and the other to a listener, so both ways see equal data.
 */
#include "kestrand/incidents/testing/report_rows.h"

#include <cstdio>
#include <vector>

#include "kestrand/k4fieldlog/testing/datagrams.h"

namespace incidents::testkit {

constexpr uint16_t kConnected = 0x0001;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;

// 3725 seconds give "11:02:05.000". From 50400 on the hour would reach 24, as the date does not
// advance.
std::string StoredTime(int seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-12-18 %02d:%02d:%02d.000", 10 + seconds / kSecondsPerHour,
                seconds % kSecondsPerHour / kSecondsPerMinute, seconds % kSecondsPerMinute);
  return text;
}

k4fieldlog::OwnedK4commRow ReportRow(const Report& report) {
  k4field::SystemStatus status;
  for (size_t s = 0; s < k4field::kTeamCount; ++s) {
    const Station& station = report.stations[s];
    status.TeamStatus[s].TeamName = k4fieldlog::testkit::Name(station.name);
    status.TeamStatus[s].Status = k4field::TeamStatusFlags(station.up ? kConnected : 0);
    status.TeamStatus[s].BatteryLevel = station.battery;
    status.TeamStatus[s].RadioQuality = station.quality;
  }
  status.FieldMatchTimer = report.timer;
  const std::vector<uint8_t> payload = k4fieldlog::testkit::EncodeReport(status);
  k4fieldlog::OwnedK4commRow row;
  row.timestamp = StoredTime(report.seconds);
  row.dir = "R";
  row.fieldset_id = report.field_set;
  row.field_id = report.field;
  row.match_round = report.round;
  row.match_instance = report.instance;
  row.match_num = report.num;
  // Copied because `payload` ends with this function.
  row.data.assign(payload.begin(), payload.end());
  return row;
}

bool Store(k4fieldlog::testkit::SqliteK4comm& table, const Report& report) {
  return table.Insert(ReportRow(report));
}

void Record(k4fieldlog::StoredRowListener& listener, int64_t rowid, const Report& report) {
  k4fieldlog::testkit::RecordStored(listener, rowid, ReportRow(report));
}

}  // namespace incidents::testkit
