#include "bench/logs/log_rows.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace logbench {
namespace {

// 2026-12-17 08:00:00 as seconds since the epoch (the text is written as
// is; no time zone is applied).
constexpr time_t kStart = 1797465600 + 8 * 3600;

constexpr std::array<const char*, 10> kHosts = {
    "scoring-server", "field-01", "field-02", "field-03", "field-04",
    "field-05",       "field-06", "field-07", "field-08", "audience-display"};

struct Source {
  const char* app;
  const char* logger;
  const char* function;
  const char* file;
};

// Three code locations for each of the six apps.
constexpr std::array<Source, 18> kSources = {{
    {"scorekeeper", "score.commit", "commit_score", "score/commit.py"},
    {"scorekeeper", "score.review", "review_match", "score/review.py"},
    {"scorekeeper", "db.session", "flush", "db/session.py"},
    {"field-control", "field.robots", "on_robot_status", "field/robots.py"},
    {"field-control", "field.network", "poll_access_point", "field/network.py"},
    {"field-control", "field.estop", "handle_stop", "field/estop.py"},
    {"match-timer", "timer.clock", "tick", "timer/clock.py"},
    {"match-timer", "timer.phases", "enter_phase", "timer/phases.py"},
    {"match-timer", "timer.sync", "sync_fields", "timer/sync.py"},
    {"audience", "display.scenes", "show_scene", "display/scenes.py"},
    {"audience", "display.queue", "push_announcement", "display/queue.py"},
    {"audience", "display.video", "switch_source", "display/video.py"},
    {"team-checkin", "checkin.desk", "check_in", "checkin/desk.py"},
    {"team-checkin", "checkin.inspection", "record_inspection", "checkin/inspection.py"},
    {"team-checkin", "checkin.badges", "print_badge", "checkin/badges.py"},
    {"scheduler", "schedule.build", "build_schedule", "schedule/build.py"},
    {"scheduler", "schedule.queue", "call_next_match", "schedule/queue.py"},
    {"scheduler", "schedule.breaks", "plan_break", "schedule/breaks.py"},
}};

constexpr std::array<const char*, 20> kWords = {
    "status",  "update",   "ready", "field", "timer",   "queue", "referee",
    "display", "alliance", "robot", "score", "period",  "auto",  "teleop",
    "endgame", "reset",    "sync",  "ok",    "pending", "done"};

// "needle" as senders might write it; the search must find every one.
constexpr std::array<const char*, 5> kNeedles = {"needle", "Needle", "NEEDLE", "NeEdLe", "nEEDLE"};

// Levels out of 1000 rows: mostly info (6) and debug (7), some warnings,
// few errors and worse.
int64_t LevelFor(uint64_t draw) {
  static constexpr std::array<int, 8> kPerThousand = {1, 1, 3, 15, 60, 40, 560, 320};
  int64_t bound = 0;
  for (size_t level = 0; level < kPerThousand.size(); ++level) {
    bound += kPerThousand[level];
    if (static_cast<int64_t>(draw % 1000) < bound) return static_cast<int64_t>(level);
  }
  return 6;
}

}  // namespace

LogRowMaker::LogRowMaker() = default;

uint64_t LogRowMaker::Random() {
  // xorshift64*: fast, and the same rows on every run.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545f4914f6cdd1dULL;
}

int64_t LogRowMaker::Next(LogRow& row) {
  ++rowid_;
  // About 1 ms apart: steps of 0, 1 or 2 ms.
  millis_ += static_cast<int64_t>(Random() % 3);
  const time_t seconds = kStart + static_cast<time_t>(millis_ / 1000);
  if (seconds != second_) {
    second_ = seconds;
    tm parts{};
    gmtime_r(&seconds, &parts);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.000", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    stamp_ = stamp;
  }
  const int milli = static_cast<int>(millis_ % 1000);
  char* digits = stamp_.data() + stamp_.size() - 3;
  digits[0] = static_cast<char>('0' + milli / 100);
  digits[1] = static_cast<char>('0' + milli / 10 % 10);
  digits[2] = static_cast<char>('0' + milli % 10);
  row.timestamp = stamp_;

  const uint64_t host = Random() % kHosts.size();
  row.host = kHosts[host];
  const Source& source = kSources[Random() % kSources.size()];
  row.app = source.app;
  char client[32];
  std::snprintf(client, sizeof client, "client-%02d", static_cast<int>(host * 4 + Random() % 4));
  row.client = client;
  row.level = LevelFor(Random());
  row.logger = source.logger;
  row.function = source.function;
  row.file = source.file;
  row.line = static_cast<int64_t>(20 + Random() % 600);

  const int match = static_cast<int>(1 + rowid_ / 4000);
  const int field = static_cast<int>(host >= 1 && host <= 8 ? host : 1 + host % 8);
  char head[160];
  if (rowid_ % kNeedleEvery == 0) {
    std::snprintf(head, sizeof head, "found a %s in the haystack of match %d on field %d:",
                  kNeedles[static_cast<size_t>(rowid_ / kNeedleEvery) % kNeedles.size()], match,
                  field);
  } else {
    switch (Random() % 6) {
      case 0:
        std::snprintf(head, sizeof head,
                      "match %d: red alliance scored %d points, blue alliance scored %d points",
                      match, static_cast<int>(Random() % 300), static_cast<int>(Random() % 300));
        break;
      case 1:
        std::snprintf(head, sizeof head, "field %d: robot %d connected from 10.%d.%d.%d", field,
                      static_cast<int>(Random() % 99999), static_cast<int>(Random() % 100),
                      static_cast<int>(Random() % 100), static_cast<int>(Random() % 250));
        break;
      case 2:
        std::snprintf(head, sizeof head, "posted score for match %d after review by the referee",
                      match);
        break;
      case 3:
        std::snprintf(head, sizeof head, "heartbeat from field %d, round trip %d ms", field,
                      static_cast<int>(Random() % 40));
        break;
      case 4:
        std::snprintf(head, sizeof head, "queued %d announcements for the audience display",
                      static_cast<int>(Random() % 12));
        break;
      default:
        std::snprintf(head, sizeof head, "team %d checked in at the pit table, inspection %s",
                      static_cast<int>(Random() % 30000), Random() % 2 ? "passed" : "pending");
        break;
    }
  }
  // 60 to 200 bytes: the head, then words.
  const size_t length = 60 + Random() % 141;
  row.message = head;
  while (row.message.size() < length) {
    row.message += ' ';
    row.message += kWords[Random() % kWords.size()];
  }
  if (row.message.size() > 200) row.message.resize(200);
  return rowid_;
}

bool HoldsNeedle(const std::string& text) {
  static constexpr char kWord[] = "needle";
  // ASCII letters differ from their lower case in bit 0x20 only.
  for (size_t at = 0; at + 6 <= text.size(); ++at) {
    if ((text[at] | 0x20) != 'n') continue;
    size_t i = 1;
    while (i < 6 && (text[at + i] | 0x20) == kWord[i]) ++i;
    if (i == 6) return true;
  }
  return false;
}

}  // namespace logbench
