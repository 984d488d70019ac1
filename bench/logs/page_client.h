// Timed GET requests to kestrand's log viewer over one kept-alive
// connection, and the JSON page of /api/logs read back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/http_client.h"

namespace logbench {

// "http://127.0.0.1:8089" -> 8089; 0 when the text is not such a URL.
uint16_t PortOf(const std::string& url);

struct Timed {
  int status = 0;  // 0: no answer (the error says why)
  std::string body;
  double ms = 0;
  std::string error;
};

class PageClient {
 public:
  explicit PageClient(uint16_t port) : port_(port) {}
  // One request; a connection the server closed is opened again once, and
  // the time counts only the attempt that answered.
  Timed Get(const std::string& target);

 private:
  uint16_t port_;
  std::unique_ptr<testlib::Client> client_;
};

struct Page {
  std::string error;  // empty when the body was a page
  std::vector<int64_t> ids;
  std::vector<std::string> messages;
  std::vector<std::string> hosts;
  std::vector<std::string> timestamps;
  std::vector<int64_t> levels;
  std::optional<int64_t> next;
  bool complete = true;
  std::optional<int64_t> searched_back_to;
  // The rows the whole search matches, when the server counts them, and
  // its "matchedAtLeast" as written (a number or true/false).
  std::optional<int64_t> matched;
  std::string matched_at_least;
};

Page ReadPage(const std::string& body);

// Milliseconds of `sorted` at fraction `p` (0.5 median, 1 max).
double Percentile(const std::vector<double>& sorted, double p);

}  // namespace logbench
