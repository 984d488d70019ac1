/*
 * Launches kestrand as a child process and watches it from outside. Start prepares the data folder
 * and environment, spawns the process, then waits for its stderr line and after that for its
 * ports. Port state comes from the kernel's tables in /proc/net, so probing sends the server no
 * traffic. The process handle is null until Start: KillHard, Running and pid allow for that, while
 * Stderr, Stdout and CountDiagnostics need an earlier Start.
 */
#include "tests/faults/kestrand_under_test.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "testing/process_environment.h"

namespace faults {
namespace {

constexpr int kTcpListenState = 0x0A;

// Whether a line of /proc/net/<file> has local port `port` (and, for TCP,
// the listening state).
bool ProcNetHas(const std::string& file, uint16_t port, bool listening) {
  std::ifstream table("/proc/net/" + file);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const size_t colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    // The local column is address:port in hexadecimal, so port 8080 appears as 1F90 and has to be
    // parsed in base 16.
    if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    if (!listening || std::stoi(state, nullptr, 16) == kTcpListenState) return true;
  }
  return false;
}

}  // namespace

bool UdpBound(uint16_t port) {
  // A socket opened as IPv6 is listed in udp6 alone, even when it also takes IPv4 traffic, so both
  // tables are searched.
  return ProcNetHas("udp", port, false) || ProcNetHas("udp6", port, false);
}

bool TcpListening(uint16_t port) {
  return ProcNetHas("tcp", port, true) || ProcNetHas("tcp6", port, true);
}

KestrandUnderTest::KestrandUnderTest(std::string work_folder, std::string data_folder)
    : work_folder_(std::move(work_folder)),
      data_folder_(std::move(data_folder)),
      app_db_(data_folder_ + "/app.log"),
      field_db_(data_folder_ + "/cache/Brackwell/Data/k4.log") {}

KestrandUnderTest::~KestrandUnderTest() = default;

bool KestrandUnderTest::Start(std::string& error) {
  std::filesystem::create_directories(data_folder_ + "/home");
  testlib::Environment env = testlib::EndToEndEnvironment(data_folder_ + "/home");
  env["XDG_CACHE_HOME"] = data_folder_ + "/cache";
  // The new process is created before the old handle is released, so a restart needs KillHard
  // first; otherwise the old process could still hold the fixed ports.
  process_ = std::make_unique<testlib::KestrandProcess>(
      KESTRAND_BINARY, std::vector<std::string>{"-file", app_db_}, work_folder_, env);
  if (!process_->WaitForStderr("K4 log: ")) {
    error = "no \"K4 log:\" line; stderr: " + process_->Stderr();
    return false;
  }
  if (!testlib::WaitUntil(
          [] { return UdpBound(kGelfPort) && UdpBound(kFieldPort) && TcpListening(kHttpPort); },
          kSettleBound)) {
    error = "ports not open; stderr: " + process_->Stderr();
    return false;
  }
  return true;
}

void KestrandUnderTest::KillHard() {
  if (process_ != nullptr) process_->Kill();
}

bool KestrandUnderTest::Running() { return process_ != nullptr && process_->Running(); }

pid_t KestrandUnderTest::pid() const { return process_ != nullptr ? process_->pid() : -1; }

std::string KestrandUnderTest::Stderr() const { return process_->Stderr(); }
std::string KestrandUnderTest::Stdout() const { return process_->Stdout(); }

int KestrandUnderTest::CountDiagnostics(const std::string& text) const {
  static const std::regex kDatePrefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::istringstream lines(Stderr());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    std::smatch prefix;
    // The date prefix is 20 characters long, so `text` is compared literally from index 20; regex
    // characters in it have no special meaning.
    if (std::regex_search(line, prefix, kDatePrefix) &&
        line.compare(prefix.length(), text.size(), text) == 0) {
      ++count;
    }
  }
  return count;
}

}  // namespace faults
