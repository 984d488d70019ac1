// JSON replies: the content type, the {"error": "..."} object every JSON
// path answers its errors with, and writing either as the reply. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "kestrand/http/handler.h"

namespace http {

inline constexpr std::string_view kJsonContentType = "application/json";

// {"error": "<message>"}; text that is not valid UTF-8 is repaired first
// (messages may quote a request's path).
std::string ErrorJson(std::string_view message);

// Writes `json` as the reply, with the status and the JSON content type.
void WriteJson(ResponseWriter& response, int status, std::string_view json);
void WriteJsonError(ResponseWriter& response, int status, std::string_view message);

}  // namespace http
