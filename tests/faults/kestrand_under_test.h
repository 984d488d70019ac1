// kestrand on its fixed ports for the fault tests, with its databases under
// a folder the test chooses (its own, or a tiny filesystem): HOME,
// XDG_CACHE_HOME and -file point there; the console files and the working
// folder stay in the test's folder. Runs in the end-to-end environment
// (testing/process_environment.h), in UTC so stored times can be
// predicted. Test thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "kestrand/ports.h"
#include "testing/kestrand_process.h"
#include "testing/wait.h"

namespace faults {

using kestrand::kFieldPort;
using kestrand::kGelfPort;
using kestrand::kHttpPort;

// The time one page request may take while the server is under attack.
inline constexpr std::chrono::milliseconds kPageDeadline{1000};

class KestrandUnderTest {
 public:
  KestrandUnderTest(std::string work_folder, std::string data_folder);
  ~KestrandUnderTest();

  // Starts kestrand and waits until its three ports are open; false (with
  // the reason in `error`) when it does not get there.
  bool Start(std::string& error);
  // SIGKILL, as a power loss looks to the databases.
  void KillHard();
  bool Running();

  pid_t pid() const;
  std::string Stderr() const;
  std::string Stdout() const;
  // Lines of standard error that start with the date prefix and `text`.
  int CountDiagnostics(const std::string& text) const;

  const std::string& app_db() const { return app_db_; }
  const std::string& field_db() const { return field_db_; }

 private:
  std::string work_folder_;
  std::string data_folder_;
  std::string app_db_;
  std::string field_db_;
  std::unique_ptr<testlib::KestrandProcess> process_;
};

// True when something listens on UDP `port` (IPv4 or IPv6), from
// /proc/net of this network namespace.
bool UdpBound(uint16_t port);
// True when something listens on TCP `port`.
bool TcpListening(uint16_t port);

// Long enough for anything the server does on a loaded 2-core machine.
inline constexpr std::chrono::milliseconds kSettleBound{30000};

}  // namespace faults
