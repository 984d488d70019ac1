// One route as the router mounts it: its pattern, the group its requests
// are counted in, where its requests run and its handler. The router knows
// routes only as this plain data; which routes the server has is the start-up
// code's route table.
#pragma once

#include <string>
#include <string_view>

#include "kestrand/http/handler.h"

namespace http {

// Where a handler runs. One that only reads memory and writes a short reply
// may run on the I/O thread that read its request, which saves two thread
// hops per request; one that may wait (database reads, long replies to slow
// clients) runs on a handler thread.
enum class Runs { kOnHandlerThread, kOnIoThread };

// Where a request runs, from its path as the router sees it. Most routes
// place every request alike; a subtree may place some of its paths apart.
using RunsRule = Runs (*)(std::string_view path);
inline Runs OnIoThread(std::string_view) { return Runs::kOnIoThread; }
inline Runs OnHandlerThread(std::string_view) { return Runs::kOnHandlerThread; }

struct Route {
  std::string pattern;  // "/logs/" (a subtree) or "/api/logs" (one path)
  std::string group;    // one of the router's route groups
  RunsRule runs = OnHandlerThread;
  Handler handler;
};

}  // namespace http
