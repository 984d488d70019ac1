/*
 * Holds the plain-text error reply and the HTML escaping that handlers share.
 */
#include "kestrand/http/handler.h"

#include <string>

namespace http {

void WriteError(ResponseWriter& response, int status, std::string_view message) {
  // Headers and status precede the body, since changes are ignored once body bytes have gone out.
  response.SetHeader("Content-Type", "text/plain; charset=utf-8");
  response.SetHeader("X-Content-Type-Options", "nosniff");
  response.WriteHeader(status);
  std::string body(message);
  body += '\n';
  response.Write(body);
}

// Each input character is replaced once, so '<' becomes "&lt;" and its '&' is not escaped again.
std::string EscapeHTML(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace http
