/*
 * Builds the JSON error object and sends JSON replies: WriteJsonError passes ErrorJson's text to
 * WriteJson, which sets the header, then the status, then the body.
 */
#include "kestrand/http/json_reply.h"

#include "kestrand/base/json_writer.h"

namespace http {

std::string ErrorJson(std::string_view message) {
  kestrand::JsonWriter json;
  json.StartObject();
  json.Key("error");
  json.String(message);
  json.EndObject();
  return json.Text();
}

void WriteJson(ResponseWriter& response, int status, std::string_view json) {
  response.SetHeader("Content-Type", kJsonContentType);
  response.WriteHeader(status);
  response.Write(json);
}

void WriteJsonError(ResponseWriter& response, int status, std::string_view message) {
  // The temporary string lives until WriteJson returns, so the view of it stays valid.
  WriteJson(response, status, ErrorJson(message));
}

}  // namespace http
