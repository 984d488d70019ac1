// Field controllers for the live wall benchmark (bench/wall/run.sh).
//
//   wall_bench send --port PORT --fields 40 --per-field 20 --seconds 60
//                   --changes FILE [--change-every-ms 2000]
//     sends `per-field` status reports a second from each of `fields`
//     fleet fields (tests/loadkit/field_fleet.h), spread evenly over each
//     period, for `seconds`. Radio quality and battery wander from report to
//     report as they do on a real field. Every `change-every-ms`, at a phase
//     of its own, each field makes one change that must show at once: a
//     team loses its link, gets it back, goes autonomous, goes back to
//     driver control (one team after another). For each change it appends
//     a line to FILE when it sends the first report that carries it:
//       <wall-clock ms, 3 decimals> <field key> <team> link|mode <text the tile shows>
//     so the driver can time the page's change against it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_flags.h"
#include "kestrand/ports.h"
#include "tests/loadkit/field_fleet.h"

namespace {

constexpr long kNanosPerSecond = 1000000000L;
constexpr uint8_t kBatteryStart = 95;
constexpr uint8_t kRadioBase = 190;
constexpr long kRadioSwing = 40;  // quality wanders over this many steps

double WallMillis() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void AddNanos(timespec& t, long nanos) {
  t.tv_nsec += nanos;
  while (t.tv_nsec >= kNanosPerSecond) {
    t.tv_nsec -= kNanosPerSecond;
    ++t.tv_sec;
  }
}

// One field's teams and the change it makes next.
struct FieldState {
  std::array<loadkit::FleetTeam, k4field::kTeamCount> teams;
  long next_change = 0;  // counts the changes made
  // The change to log with the next report sent, if any.
  std::string pending_change;
};

// Applies change number `n` of a field: per team, link off, link on,
// autonomous, driver; then the next team. Returns "<team> link|mode <text>".
std::string MakeChange(FieldState& field, long n) {
  const size_t team = static_cast<size_t>(n / 4) % k4field::kTeamCount;
  loadkit::FleetTeam& t = field.teams[team];
  switch (n % 4) {
    case 0:
      t.linked = false;
      return std::to_string(team) + " link NO LINK";
    case 1:
      t.linked = true;
      return std::to_string(team) + " link Link";
    case 2:
      t.autonomous = true;
      return std::to_string(team) + " mode Autonomous";
    default:
      t.autonomous = false;
      return std::to_string(team) + " mode Driver";
  }
}

int Send(const bench::Flags& flags) {
  const int port = static_cast<int>(bench::Flag(flags, "--port", kestrand::kFieldPort));
  const long fields = bench::Flag(flags, "--fields", 40);
  const long per_field = bench::Flag(flags, "--per-field", 20);
  const long seconds = bench::Flag(flags, "--seconds", 60);
  const long change_every_ms = bench::Flag(flags, "--change-every-ms", 2000);
  const auto changes_path = flags.find("--changes");
  if (fields <= 0 || per_field <= 0 || change_every_ms <= 0 || changes_path == flags.end()) {
    std::fprintf(stderr, "wall_bench send: needs --changes FILE and positive counts\n");
    return 2;
  }
  FILE* changes = std::fopen(changes_path->second.c_str(), "w");
  if (changes == nullptr) {
    std::fprintf(stderr, "wall_bench send: open %s: %s\n", changes_path->second.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  std::vector<FieldState> states(static_cast<size_t>(fields));
  for (FieldState& state : states) {
    for (loadkit::FleetTeam& team : state.teams) team.battery = kBatteryStart;
  }
  // One report every `slot_ns`, round robin over the fields.
  const long slot_ns = kNanosPerSecond / (per_field * fields);
  const long total_slots = seconds * per_field * fields;
  const long change_every_reports = std::max(1L, change_every_ms * per_field / 1000);
  long sent = 0;
  long refused = 0;
  long changes_made = 0;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (long slot = 0; slot < total_slots; ++slot) {
    const size_t index = static_cast<size_t>(slot % fields);
    const long report = slot / fields;
    FieldState& state = states[index];
    // Each field changes at its own phase of the period, so changes arrive
    // spread out, as on a real venue.
    const long phase = static_cast<long>(index) * change_every_reports / fields;
    if (report > 0 && report % change_every_reports == phase) {
      state.pending_change = MakeChange(state, state.next_change++);
    }
    for (size_t t = 0; t < state.teams.size(); ++t) {
      loadkit::FleetTeam& team = state.teams[t];
      team.radio = static_cast<uint8_t>(kRadioBase + (report * 7 + static_cast<long>(t) * 11 +
                                                      static_cast<long>(index)) % kRadioSwing);
      team.battery = static_cast<uint8_t>(kBatteryStart - (report / (per_field * 30)) % 60);
    }
    const std::vector<uint8_t> datagram =
        loadkit::FleetReport(index, state.teams, static_cast<uint32_t>(report * 1000 / per_field));
    const double at = WallMillis();
    if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) > 0) {
      ++sent;
      if (!state.pending_change.empty()) {
        std::fprintf(changes, "%.3f %u %s\n", at, loadkit::FleetFieldAt(index).key(),
                     state.pending_change.c_str());
        std::fflush(changes);
        state.pending_change.clear();
        ++changes_made;
      }
    } else {
      ++refused;  // the change goes with the next report
    }
    AddNanos(next, slot_ns);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  close(fd);
  std::fclose(changes);
  std::printf("sent %ld reports (%ld refused), %ld changes\n", sent, refused, changes_made);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "send") != 0) {
    std::fprintf(stderr, "usage: wall_bench send --changes FILE [--port P] [--fields N] "
                         "[--per-field N] [--seconds N] [--change-every-ms N]\n");
    return 2;
  }
  return Send(bench::ReadFlags(argc, argv));
}
