// One reply write from a connection's coroutine, counted as a wait on the
// client (client_waits.h) so that a client that does not read can be closed
// to make room for another.
//
// Threads: the connection's strand.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "kestrand/http/client_waits.h"

namespace http {

// Writes all of `bytes`; false when the write failed or the connection was
// closed to make room meanwhile.
boost::asio::awaitable<bool> WriteToClient(std::shared_ptr<ClientConnection> connection,
                                           ClientWaits& waits, std::string bytes);

}  // namespace http
