// The connection's side of a ReplyStream (reply_stream.h): sends the header
// block, then the pushed bytes as they come, waiting asynchronously in
// between, so an open stream holds a suspended coroutine and a buffer but no
// thread. A second coroutine reads the socket meanwhile to notice the
// client going away. Also the set of open streams the server cuts off when
// it stops.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <set>

#include "kestrand/base/mutex.h"
#include "kestrand/http/client_waits.h"
#include "kestrand/http/reply_framing.h"
#include "kestrand/http/reply_stream.h"

namespace http {

// The streams being sent. Threads: Add and Remove from I/O threads, CutOffAll
// from the controlling thread; `mutex_` guards every member below it.
class OpenStreams {
 public:
  // Registers `stream`; when the server is stopping it is cut off at once.
  void Add(const std::shared_ptr<ReplyStream>& stream);
  void Remove(const std::shared_ptr<ReplyStream>& stream);
  // Cuts off every stream, now and as they are added (the server stops).
  void CutOffAll();

 private:
  kestrand::Mutex mutex_;
  std::set<std::shared_ptr<ReplyStream>> streams_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
};

// Sends `stream` on `connection` as the reply of status `status` with
// `headers`, framed by `framer`, until the stream ends; listed in `open`
// meanwhile. Runs on the connection's strand; the caller closes the
// connection afterwards.
boost::asio::awaitable<void> SendStream(std::shared_ptr<ClientConnection> connection,
                                        ClientWaits& waits, OpenStreams& open,
                                        std::shared_ptr<ReplyStream> stream, ReplyFramer framer,
                                        int status, ReplyHeaders headers);

}  // namespace http
