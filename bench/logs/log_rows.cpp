/*
 * Makes log rows whose host, time, severity and searched words follow from the rowid. FillPlan
 * answers by arithmetic or by hashing the rowid, so it can be asked about rows in any order
 * without making them. LogRowMaker asks it about the next rowid and draws the rest from a running
 * generator, so that part of a row depends on the rows made before it. Messages put the planned
 * words first and filler last.
 */
#include "bench/logs/log_rows.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace logbench {

// The order matters: FillPlan::Host returns an index into this list, kClockOffsetMillis follows
// the same order, and Next uses indexes 1 to 8 as field numbers.
const char* const kHosts[kHostCount] = {"scoring-server", "field-01",        "field-02", "field-03",
                                        "field-04",       "field-05",        "field-06", "field-07",
                                        "field-08",       "audience-display"};

namespace {

// Each host's clock against the true one: field-08 ten minutes behind,
// field-03 25 s behind, the audience display 4 s ahead; the rest right.
constexpr std::array<int64_t, kHostCount> kClockOffsetMillis = {0, 0, 0, -25000,  0,
                                                                0, 0, 0, -600000, 4000};

// Next copies all four from one entry, so a row's app, logger, function and file agree.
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

// None of these may contain a searched word: Fill checks every message against the plan and stops
// at a word the plan does not have there.
constexpr std::array<const char*, 20> kWords = {
    "status",  "update",   "ready", "field", "timer",   "queue", "referee",
    "display", "alliance", "robot", "score", "period",  "auto",  "teleop",
    "endgame", "reset",    "sync",  "ok",    "pending", "done"};

// "needle" as senders might write it; the search must find every one.
constexpr std::array<const char*, 5> kNeedles = {"needle", "Needle", "NEEDLE", "NeEdLe", "nEEDLE"};

// The levels of the 2,000 severe rows, in turn: mostly errors (3).
constexpr std::array<int, 10> kSevereLevels = {3, 3, 2, 3, 3, 1, 3, 3, 2, 0};

// Of 1000 other rows: notices (4), warnings (5), info (6) and debug (7).
int64_t OtherLevel(uint64_t draw) {
  // The running bounds are 60, 100, 660 and 1000: a draw of 75 passes the first, falls below the
  // second and gives level 5. As the shares add up to 1000, the loop always returns.
  static constexpr std::array<int, 4> kPerThousand = {60, 40, 560, 340};
  int64_t bound = 0;
  for (size_t i = 0; i < kPerThousand.size(); ++i) {
    bound += kPerThousand[i];
    if (static_cast<int64_t>(draw % 1000) < bound) return 4 + static_cast<int64_t>(i);
  }
  return 6;
}

// splitmix64's finaliser: a rowid's own random bits, the same on every run.
uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Takes 0 to 99 and writes no terminator, so the punctuation around the digits stays.
void TwoDigits(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

// At 5,000,000 rows the steps are 2,500 rows, 250,000 rows and 17 ms. Below kSevereRows rows,
// severe_every_ would be 0 and Severe would divide by it.
FillPlan::FillPlan(int64_t rows)
    : rows_(rows),
      severe_every_(rows / kSevereRows),
      rare_every_(rows / kRareRows),
      step_millis_(kDayMillis / rows) {}

bool FillPlan::Rare(int64_t rowid) const {
  // At 5,000,000 rows this picks 83,333, then every 250,000th row after it, up to 4,833,333.
  return rowid % rare_every_ == rare_every_ / 3 && rowid / rare_every_ < kRareRows;
}

bool FillPlan::Severe(int64_t rowid) const {
  // The second test keeps the count at 2,000 when the division leaves a remainder: with 21,999
  // rows the step is 10 and the picks run from 5 to 19,995, but 20,005 would match too.
  return rowid % severe_every_ == severe_every_ / 2 && rowid / severe_every_ < kSevereRows;
}

bool FillPlan::Watchdog(int64_t rowid) const {
  // At 5,000,000 rows the first such row is 11,250, in the middle of step 4.
  if (Severe(rowid)) return rowid / severe_every_ % kSevereWatchdogEvery == 4;
  // The XOR gives a draw apart from Host's. With the same hash, a remainder of 7 out of 5000 would
  // also be 7 out of 10, and all these rows would come from one host.
  return Mix(rowid ^ 0x77617463ULL) % 5000 == 7;
}

int FillPlan::Host(int64_t rowid) const {
  return static_cast<int>(Mix(static_cast<uint64_t>(rowid)) % kHostCount);
}

int64_t FillPlan::StoredMillis(int64_t rowid) const {
  // The true time: the row's share of the day, plus jitter smaller than the
  // fewest milliseconds between two rows, so it never goes back.
  const int64_t nominal = (rowid - 1) * kDayMillis / rows_;
  // Above 86,400,000 rows the step is 0 ms, and the remainder would divide by zero.
  const int64_t jitter = step_millis_ > 0
                             ? static_cast<int64_t>(Mix(static_cast<uint64_t>(rowid) * 31 + 7) %
                                                    static_cast<uint64_t>(step_millis_))
                             : 0;
  return nominal + jitter + kClockOffsetMillis[static_cast<size_t>(Host(rowid))];
}

std::string StoredTime(int64_t millis) {
  // The date changes about once in a fill: keep its text.
  thread_local int64_t cached_day = INT64_MIN;
  thread_local std::string date;
  // Rounds down, where plain division would round towards zero. For -600000 the day is -1 and the
  // time within it 85,800,000 ms, which gives 23:50:00.000 on the day before.
  const int64_t day =
      millis >= 0 ? millis / kDayMillis : -((-millis + kDayMillis - 1) / kDayMillis);
  if (day != cached_day) {
    const time_t seconds = static_cast<time_t>(kDayStartMillis / 1000 + day * 86400);
    tm parts{};
    // UTC, so the machine's time zone does not shift the date.
    gmtime_r(&seconds, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday);
    date = text;
    cached_day = day;
  }
  const int64_t in_day = millis - day * kDayMillis;
  char clock[] = "00:00:00.000";
  TwoDigits(clock, static_cast<int>(in_day / 3600000));
  TwoDigits(clock + 3, static_cast<int>(in_day / 60000 % 60));
  TwoDigits(clock + 6, static_cast<int>(in_day / 1000 % 60));
  const int milli = static_cast<int>(in_day % 1000);
  clock[9] = static_cast<char>('0' + milli / 100);
  TwoDigits(clock + 10, milli % 100);
  return date + clock;
}

// The state must never be 0, which these steps would leave at 0 for good; from any other value
// they cannot reach it.
uint64_t LogRowMaker::Random() {
  // xorshift64*: fast, and the same rows on every run.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545f4914f6cdd1dULL;
}

// An extra or missing Random() call here changes the drawn parts of this row and of those after
// it, but nothing that FillPlan decides.
int64_t LogRowMaker::Next(LogRow& row) {
  const int64_t rowid = ++rowid_;
  row.timestamp = StoredTime(plan_.StoredMillis(rowid));
  const int host = plan_.Host(rowid);
  row.host = kHosts[host];
  const Source& source = kSources[Random() % kSources.size()];
  row.app = source.app;
  char client[32];
  // Each host has four clients of its own: host 9 has client-36 to client-39.
  std::snprintf(client, sizeof client, "client-%02d", static_cast<int>(host * 4 + Random() % 4));
  row.client = client;
  const bool severe = plan_.Severe(rowid);
  const int64_t severe_turn = rowid / (plan_.rows() / kSevereRows);
  // The turn uses the same step as FillPlan::Severe, so it counts severe rows from 0 and the ten
  // levels repeat evenly: 1,200 rows of level 3, 400 of level 2 and 200 each of 1 and 0.
  row.level = severe ? kSevereLevels[static_cast<size_t>(severe_turn) % kSevereLevels.size()]
                     : OtherLevel(Random());
  row.logger = source.logger;
  row.function = source.function;
  row.file = source.file;
  row.line = static_cast<int64_t>(20 + Random() % 600);

  // A match every 4 minutes of the day.
  const int match = static_cast<int>(1 + plan_.StoredMillis(rowid) / 240000 % 400);
  // The two hosts that are not fields borrow a number: host 0 writes about field 1 and host 9
  // about field 2.
  const int field = host >= 1 && host <= 8 ? host : 1 + host % 8;
  // The words a search looks for come first, so the cut at 200 bytes
  // never takes them.
  char head[200];
  int used = 0;
  const auto add = [&](const char* format, auto... values) {
    // snprintf returns the length it wanted to write, so a text that did not fit would move `used`
    // past the end of `head`. The parts one row can combine stay well under 200 bytes; keep that
    // so when changing a format.
    used += std::snprintf(head + used, sizeof head - static_cast<size_t>(used), format, values...);
  };
  // A row can be planned for several words, so these add to the head rather than exclude each
  // other.
  if (plan_.Watchdog(rowid)) add("watchdog fired on field %d; ", field);
  if (plan_.Rare(rowid)) add("counted the last haybale of match %d; ", match);
  if (plan_.Needle(rowid)) {
    // The spellings take turns: row 1000 has "Needle", row 5000 "needle".
    add("found a %s in the haystack of match %d on field %d:",
        kNeedles[static_cast<size_t>(rowid / kNeedleEvery) % kNeedles.size()], match, field);
  } else {
    switch (Random() % 6) {
      case 0:
        add("match %d: red alliance scored %d points, blue alliance scored %d points", match,
            static_cast<int>(Random() % 300), static_cast<int>(Random() % 300));
        break;
      case 1:
        add("field %d: robot %d connected from 10.%d.%d.%d", field,
            static_cast<int>(Random() % 99999), static_cast<int>(Random() % 100),
            static_cast<int>(Random() % 100), static_cast<int>(Random() % 250));
        break;
      case 2:
        add("posted score for match %d after review by the referee", match);
        break;
      case 3:
        add("heartbeat from field %d, round trip %d ms", field, static_cast<int>(Random() % 40));
        break;
      case 4:
        add("queued %d announcements for the audience display", static_cast<int>(Random() % 12));
        break;
      default:
        add("team %d checked in at the pit table, inspection %s",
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
  // The loop stops only after a whole word, so a 199-byte message can grow to 208 with "
  // alliance"; the cut may leave part of a word.
  if (row.message.size() > 200) row.message.resize(200);
  return rowid;
}

// `word` must not be empty, since its first letter is read unchecked. A text shorter than `word`
// gives false.
bool HoldsWord(std::string_view text, std::string_view word) {
  // ASCII letters differ from their lower case in bit 0x20 only; `word`
  // holds letters only.
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    // Setting the bit cannot turn a byte that is not a letter into one: '[' becomes '{', so only
    // real letters match.
    if ((text[at] | 0x20) != word[0]) continue;
    size_t i = 1;
    while (i < word.size() && (text[at + i] | 0x20) == word[i]) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

}  // namespace logbench
