// Tournament-sized field logs and what the match directory makes of them.
//
//   match_bench tournament --db PATH --hours 4 --fields 40 [--day 2026-12-17]
//     a k4comm table as a day of matches leaves it, from 08:00 of `day`
//     (pages that show today's rows want today): every field plays
//     150-s matches with gaps of 40 to 70 s between them, 20 status reports
//     a second and one message of another direction every second while a
//     match runs; match numbers are unique across fields (each field plays
//     the next number when it starts); every 40th match is played again an
//     hour later on another field. Rows of all fields interleave in time
//     order, as the receiver stores them.
//   match_bench directory --db PATH --runs 30
//     in this process, over that file: the directory's build (time, bytes,
//     resident memory it added), then one match's export through the
//     export handler, read through the directory (median of `runs`) and
//     through the whole table (median of 3), and whether both sent the same
//     bytes.
//   match_bench teams --db PATH --runs 30
//     in this process, over that file: the match directory's build beside
//     the team index's (time, bytes), then the history of a team with 20
//     matches as /api/teams/<team> answers it (median of `runs`).
//   match_bench incidents --db PATH --runs 200
//     in this process, over that file: the one read of the rows for the
//     match directory and the team index (as before the incident index),
//     then for all three, and the incident index alone (time, bytes,
//     resident memory added), then the first page of the incidents, pages
//     filtered to a field and to a team, and the day's summary (p50/p99 of
//     `runs`).
// Each play's four stations carry teams of a pool of kTeamPool, in turn,
// so each team plays about 20 matches of a tournament day.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_flags.h"
#include "kestrand/db/database.h"
#include "kestrand/k4fieldlog/database_rows.h"
#include "kestrand/k4fieldlog/field_log_database.h"
#include "kestrand/k4fieldlog/k4comm.h"
#include "kestrand/fieldindex/field_indexes.h"
#include "kestrand/fieldindex/incident_index.h"
#include "kestrand/fieldindex/index_build.h"
#include "kestrand/fieldindex/match_directory.h"
#include "kestrand/k4fieldlog/matchquery.h"
#include "kestrand/fieldindex/team_index.h"
#include "kestrand/k4fieldlog/template_content.h"
#include "kestrand/k4fieldlog/testing/datagrams.h"
#include "kestrand/teams/team_json.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReportsPerSecond = 20;
constexpr int kMatchSeconds = 150;
constexpr int kFieldsPerSet = 20;
// 2,824 plays of four teams: about 20 matches each.
constexpr long kTeamPool = 565;
constexpr long kFirstTeamNumber = 1000;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// "2026-12-17 HH:MM:SS.mmm" for `ms` milliseconds after 08:00.
std::string Timestamp(const std::string& day, long ms) {
  const long total = 8 * 3600 * 1000L + ms;
  char text[80];
  std::snprintf(text, sizeof text, "%s %02ld:%02ld:%02ld.%03ld", day.c_str(), total / 3600000,
                total / 60000 % 60, total / 1000 % 60, total % 1000);
  return text;
}

struct Play {
  long start_tick = 0;  // in report ticks (50 ms)
  long num = 0;
  std::array<k4field::TeamName, 4> names;
};

// "1000A" to "1564A": the team at `station` of the `play`th play.
k4field::TeamName PoolName(long play, long station) {
  const std::string text =
      std::to_string(kFirstTeamNumber + (play * 4 + station) % kTeamPool) + "A";
  return k4fieldlog::testkit::Name(text.c_str());
}

// One field's schedule: what it plays when.
struct FieldPlan {
  long next_start = 0;
  Play playing;
  bool active = false;
};

int Tournament(bench::Flags flags) {
  const long hours = bench::Flag(flags, "--hours", 4);
  const long fields = bench::Flag(flags, "--fields", 40);
  const std::string day = flags.count("--day") ? flags["--day"] : "2026-12-17";
  if (day.size() != 10) {
    std::fprintf(stderr, "--day: want YYYY-MM-DD, got \"%s\"\n", day.c_str());
    return 1;
  }
  auto database = std::move(db::Database::Open(flags["--db"])).value();
  if (kestrand::Status s = k4fieldlog::CreateFieldLogSchema(*database); !s.ok()) {
    std::fprintf(stderr, "schema: %s\n", s.error().c_str());
    return 1;
  }
  auto connection = std::move(database->Acquire()).value();
  auto insert = std::move(connection.Prepare(k4fieldlog::kInsertStatement)).value();

  const long ticks = hours * 3600 * kReportsPerSecond;
  const long match_ticks = kMatchSeconds * kReportsPerSecond;
  std::vector<FieldPlan> plans(static_cast<size_t>(fields));
  uint32_t random = 12345;
  const auto next_random = [&random](long below) {
    random = random * 1103515245u + 12345u;
    return static_cast<long>((random >> 8) % static_cast<uint32_t>(below));
  };
  for (FieldPlan& plan : plans) plan.next_start = next_random(60 * kReportsPerSecond);
  // Matches to play again later: (tick it is due, number).
  std::vector<std::pair<long, long>> replays;
  long next_num = 1;
  long rows = 0;
  long matches = 0;
  std::vector<uint8_t> report;
  k4field::SystemStatus status = k4fieldlog::testkit::SampleStatus(1);

  const auto start = Clock::now();
  if (!connection.Exec("BEGIN").ok()) return 1;
  for (long tick = 0; tick < ticks; ++tick) {
    const std::string timestamp = Timestamp(day, tick * 1000 / kReportsPerSecond);
    for (long f = 0; f < fields; ++f) {
      FieldPlan& plan = plans[static_cast<size_t>(f)];
      if (!plan.active && tick >= plan.next_start) {
        plan.active = true;
        plan.playing.start_tick = tick;
        const auto due = std::find_if(replays.begin(), replays.end(),
                                      [tick](const auto& r) { return r.first <= tick; });
        if (due != replays.end()) {
          plan.playing.num = due->second;
          replays.erase(due);
        } else {
          plan.playing.num = next_num++;
          if (plan.playing.num % 40 == 0) {
            replays.emplace_back(tick + 3600L * kReportsPerSecond, plan.playing.num);
          }
        }
        for (long station = 0; station < 4; ++station) {
          plan.playing.names[static_cast<size_t>(station)] = PoolName(matches, station);
        }
        ++matches;
      }
      if (!plan.active) continue;
      const long t = tick - plan.playing.start_tick;
      if (t >= match_ticks) {
        plan.active = false;
        plan.next_start = tick + (40 + next_random(31)) * kReportsPerSecond;
        continue;
      }
      // The teams' values drift through the match.
      for (int team = 0; team < 4; ++team) {
        k4field::TeamStatus& s = status.TeamStatus[static_cast<size_t>(team)];
        s.BatteryLevel = static_cast<uint8_t>(100 - t * 40 / match_ticks - team);
        s.RadioQuality = static_cast<uint8_t>(200 + (t + team * 7) % 50);
        s.RadioRSSI = static_cast<int8_t>(-40 - (t / 20 + team) % 30);
        s.Status = k4field::TeamStatusFlags((t / 400 + team) % 9 == 8 ? 0x0006 : 0x0007);
        s.FieldBits = k4field::FieldBits(t < 15 * kReportsPerSecond ? 0x11 : 0x21);
        s.TeamName = plan.playing.names[static_cast<size_t>(team)];
      }
      status.FieldMatchTimer = static_cast<uint32_t>(t * 1000 / kReportsPerSecond);
      report = k4fieldlog::testkit::EncodeReport(status);
      const bool other = t % kReportsPerSecond == 0;
      for (int row = 0; row < (other ? 2 : 1); ++row) {
        const bool is_report = row == 0;
        k4fieldlog::K4commRow stored;
        stored.timestamp = timestamp;
        stored.dir = is_report ? "R" : "T";
        stored.fieldset_id = 1 + f / kFieldsPerSet;
        stored.field_id = 1 + f % kFieldsPerSet;
        stored.match_round = 1;
        stored.match_instance = 1;
        stored.match_num = plan.playing.num;
        stored.data = std::span<const uint8_t>(report).first(is_report ? report.size() : 16);
        insert.Reset();
        (void)k4fieldlog::BindInsert(insert, stored);
        if (kestrand::Status s = insert.Run(); !s.ok()) {
          std::fprintf(stderr, "insert: %s\n", s.error().c_str());
          return 1;
        }
        ++rows;
      }
    }
    if (tick % (600 * kReportsPerSecond) == 0) {
      if (!connection.Exec("COMMIT").ok() || !connection.Exec("BEGIN").ok()) return 1;
    }
  }
  if (!connection.Exec("COMMIT").ok()) return 1;
  std::printf("tournament: %ld h, %ld fields, %ld plays of %ld match numbers, %ld rows in %.0f s\n",
              hours, fields, matches, next_num - 1, rows, Seconds(start));
  return 0;
}

std::string ExportBytes(k4fieldlog::MatchRowSource& rows, const k4fieldlog::TemplateSet& templates,
                        long num) {
  struct Collect : http::ResponseWriter {
    void SetHeader(std::string_view, std::string_view) override {}
    void WriteHeader(int) override {}
    void Write(std::string_view bytes) override { body.append(bytes); }
    std::string body;
  } reply;
  http::Request post;
  post.method = "POST";
  post.content_type = "application/x-www-form-urlencoded";
  post.body = "matchRound=1&matchInstance=1&matchNum=" + std::to_string(num);
  k4fieldlog::MatchQuery(reply, post, templates, rows);
  return reply.body;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Directory(bench::Flags flags) {
  const long runs = bench::Flag(flags, "--runs", 30);
  auto database = std::move(db::Database::Open(flags["--db"])).value();
  const k4fieldlog::TemplateSet templates =
      k4fieldlog::TemplateSet::Parse(k4fieldlog::EmbeddedTemplates()).value();

  const long rss_before = ResidentKiB();
  const double cpu_before = CpuSeconds();
  auto start = Clock::now();
  fieldindex::MatchDirectory directory;
  directory.Build(*database);
  directory.WaitBuilt();
  if (!directory.ready()) return 1;
  const double build_seconds = Seconds(start);
  const double build_cpu = CpuSeconds() - cpu_before;
  const std::vector<fieldindex::MatchSummary> list = *directory.List();
  int64_t rows = 0;
  for (const auto& m : list) rows += m.rows;
  std::printf("directory: %zu matches, %lld rows, built in %.2f s (%.2f s of CPU); %.1f MiB by "
              "its count, %.1f MiB resident added (%.1f MiB per 10 million rows)\n",
              list.size(), static_cast<long long>(rows), build_seconds, build_cpu,
              directory.MemoryBytes() / 1048576.0, (ResidentKiB() - rss_before) / 1024.0,
              directory.MemoryBytes() / 1048576.0 * 1e7 / static_cast<double>(rows));

  // A match from the middle of the day, and one that was played twice.
  for (const long num : {list.size() / 2 == 0 ? 1L : static_cast<long>(list.size() / 2), 40L}) {
    k4fieldlog::DatabaseRowSource through_directory(*database, &directory);
    k4fieldlog::DatabaseRowSource whole_table(*database);
    std::vector<double> fast;
    std::string fast_bytes;
    for (long i = 0; i < runs; ++i) {
      start = Clock::now();
      fast_bytes = ExportBytes(through_directory, templates, num);
      fast.push_back(Seconds(start) * 1000);
    }
    std::vector<double> slow;
    std::string slow_bytes;
    for (int i = 0; i < 3; ++i) {
      start = Clock::now();
      slow_bytes = ExportBytes(whole_table, templates, num);
      slow.push_back(Seconds(start) * 1000);
    }
    const auto stretches = directory.Stretches({1, 1, num}, INT64_MAX);
    int64_t covered = 0;
    for (const auto& st : *stretches) covered += st.last - st.first + 1;
    std::printf("match 1-1-%ld: %zu stretches of rowids, %lld rowids in all\n", num,
                stretches->size(), static_cast<long long>(covered));
    const auto lines = std::count(fast_bytes.begin(), fast_bytes.end(), '\n') - 1;
    std::printf("export of match 1-1-%ld (%ld rows of CSV, %zu bytes): through the directory "
                "median %.1f ms (min %.1f, max %.1f, %ld runs); whole table median %.0f ms; "
                "same bytes: %s\n",
                num, static_cast<long>(lines), fast_bytes.size(), Median(fast),
                *std::min_element(fast.begin(), fast.end()),
                *std::max_element(fast.begin(), fast.end()), runs, Median(slow),
                fast_bytes == slow_bytes ? "yes" : "NO");
    if (fast_bytes != slow_bytes) return 1;
  }
  return 0;
}

int Teams(bench::Flags flags) {
  const long runs = bench::Flag(flags, "--runs", 30);
  auto database = std::move(db::Database::Open(flags["--db"])).value();

  // Both indexes from one read, as kestrand builds them at start: when each
  // is ready (looked at every millisecond), and the CPU of the whole build.
  const long rss_before = ResidentKiB();
  const double cpu_before = CpuSeconds();
  auto start = Clock::now();
  fieldindex::FieldIndexes indexes;
  indexes.Build(*database);
  std::optional<double> directory_ready;
  std::optional<double> teams_ready;
  while (!directory_ready || !teams_ready) {
    if (!directory_ready && indexes.directory().ready()) directory_ready = Seconds(start);
    if (!teams_ready && indexes.teams().ready()) teams_ready = Seconds(start);
    if (!indexes.directory().State().error.empty()) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  indexes.WaitBuilt();
  const double build_cpu = CpuSeconds() - cpu_before;
  const fieldindex::TeamIndex& index = indexes.teams();
  const fieldindex::TeamListPage list = *index.List(fieldindex::kMaxTeamMatches, std::nullopt);
  std::printf(
      "one read for both: match directory ready %.2f s, team index ready %.2f s (%.2f s of CPU "
      "for both); %zu teams, %zu entries, %.1f MiB by its count; both %.1f MiB resident added\n",
      *directory_ready, *teams_ready, build_cpu, list.teams.size(), index.EntryCount(),
      index.MemoryBytes() / 1048576.0, (ResidentKiB() - rss_before) / 1024.0);

  // Each alone, as the tests build them.
  start = Clock::now();
  {
    fieldindex::MatchDirectory directory;
    directory.Build(*database);
    directory.WaitBuilt();
    if (!directory.ready()) return 1;
  }
  const double directory_alone = Seconds(start);
  start = Clock::now();
  {
    fieldindex::TeamIndex alone;
    alone.Build(*database);
    alone.WaitBuilt();
    if (!alone.ready()) return 1;
  }
  std::printf("each alone: match directory %.2f s, team index %.2f s\n", directory_alone,
              Seconds(start));

  const auto twenty = std::find_if(list.teams.begin(), list.teams.end(),
                                   [](const fieldindex::TeamCount& t) { return t.matches == 20; });
  if (twenty == list.teams.end()) return 1;
  std::vector<double> times;
  size_t bytes = 0;
  for (long i = 0; i < runs; ++i) {
    start = Clock::now();
    const fieldindex::TeamHistory history = index.Matches(twenty->team);
    bytes = teams::TeamHistoryJson(twenty->team, history.matches).size();
    times.push_back(Seconds(start) * 1000);
  }
  std::printf(
      "history of team %s (%lld matches, %lld link losses, %zu bytes of JSON): median "
      "%.3f ms (min %.3f, max %.3f, %ld runs)\n",
      twenty->team.c_str(), static_cast<long long>(twenty->matches),
      static_cast<long long>(twenty->link_losses), bytes, Median(times),
      *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
      runs);
  return 0;
}

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

int Incidents(bench::Flags flags) {
  const long runs = bench::Flag(flags, "--runs", 200);
  const std::string path = flags["--db"];
  auto database = std::move(db::Database::Open(path)).value();
  const std::atomic<bool> stopping{false};

  // The read the server made before the incident index: two indexes.
  auto start = Clock::now();
  double cpu_before = CpuSeconds();
  {
    fieldindex::MatchDirectory directory;
    fieldindex::TeamIndex teams;
    if (!fieldindex::ReadIndexes(path, std::nullopt, stopping, {&directory, &teams}).ok()) return 1;
  }
  std::printf("one read, match directory and team index: %.2f s (%.2f s of CPU)\n",
              Seconds(start), CpuSeconds() - cpu_before);

  long rss_before = ResidentKiB();
  cpu_before = CpuSeconds();
  start = Clock::now();
  fieldindex::FieldIndexes indexes;
  indexes.Build(*database);
  indexes.WaitBuilt();
  if (!indexes.incidents().ready()) return 1;
  std::printf("one read, all three as kestrand builds them: %.2f s (%.2f s of CPU); %.1f MiB "
              "resident added\n",
              Seconds(start), CpuSeconds() - cpu_before, (ResidentKiB() - rss_before) / 1024.0);

  rss_before = ResidentKiB();
  cpu_before = CpuSeconds();
  start = Clock::now();
  fieldindex::IncidentIndex alone(
      fieldindex::IncidentLimits{.clock_interval = std::chrono::milliseconds(0)});
  if (!fieldindex::ReadIndexes(path, std::nullopt, stopping, {&alone}).ok()) return 1;
  const auto started = alone.started_total();
  std::printf("incident index alone: %.2f s (%.2f s of CPU); %zu incidents (", Seconds(start),
              CpuSeconds() - cpu_before, alone.size());
  for (problems::ProblemKind kind : problems::kAllProblemKinds) {
    std::printf("%s %llu ", std::string(problems::ProblemName(kind)).c_str(),
                static_cast<unsigned long long>(started[static_cast<size_t>(kind)]));
  }
  std::printf("), %.1f MiB by its count, %.1f MiB resident added\n", alone.MemoryBytes() / 1048576.0,
              (ResidentKiB() - rss_before) / 1024.0);

  const fieldindex::IncidentIndex& index = indexes.incidents();
  const auto newest = index.List({}, 1, std::nullopt);
  if (!newest || newest->incidents.empty()) return 1;
  const std::string day = newest->incidents.front().start.substr(0, 10);
  auto time = [&](const char* what, const std::function<size_t()>& run) {
    std::vector<double> times;
    size_t count = 0;
    for (long i = 0; i < runs; ++i) {
      const auto at = Clock::now();
      count = run();
      times.push_back(Seconds(at) * 1000);
    }
    std::printf("%s: %zu lines, p50 %.3f ms, p99 %.3f ms (%ld runs)\n", what, count,
                Percentile(times, 0.5), Percentile(times, 0.99), runs);
  };
  fieldindex::IncidentFilter none;
  time("first page (100)", [&] { return index.List(none, 100, std::nullopt)->incidents.size(); });
  fieldindex::IncidentFilter field;
  field.field = fieldindex::MakeFieldKey(1, 5);
  time("field=1-5 (100)", [&] { return index.List(field, 100, std::nullopt)->incidents.size(); });
  fieldindex::IncidentFilter team;
  team.team = "1000A";
  time("team=1000A (100)", [&] { return index.List(team, 100, std::nullopt)->incidents.size(); });
  time(("summary of " + day).c_str(), [&] {
    const auto summary = index.Summary(day);
    return summary->fields.size() + summary->teams.size();
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "tournament") return Tournament(bench::ReadFlags(argc, argv));
  if (command == "directory") return Directory(bench::ReadFlags(argc, argv));
  if (command == "teams") return Teams(bench::ReadFlags(argc, argv));
  if (command == "incidents") return Incidents(bench::ReadFlags(argc, argv));
  std::fprintf(stderr,
               "usage: match_bench tournament --db PATH --hours H --fields F [--day YYYY-MM-DD]\n"
               "       match_bench directory --db PATH --runs N\n"
               "       match_bench teams --db PATH --runs N\n"
               "       match_bench incidents --db PATH --runs N\n");
  return 2;
}
