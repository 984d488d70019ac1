#include "kestrand/http/handler.h"

#include <string>

namespace http {

void WriteError(ResponseWriter& response, int status, std::string_view message) {
  response.SetHeader("Content-Type", "text/plain; charset=utf-8");
  response.SetHeader("X-Content-Type-Options", "nosniff");
  response.WriteHeader(status);
  std::string body(message);
  body += '\n';
  response.Write(body);
}

}  // namespace http
