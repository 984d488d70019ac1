#include "kestrand/http/json_reply.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "k4field/json_text.h"

namespace http {

std::string ErrorJson(std::string_view message) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> json(buffer);
  const std::string valid = k4field::ToValidUTF8(message);
  json.StartObject();
  json.Key("error");
  json.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
  json.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void WriteJson(ResponseWriter& response, int status, std::string_view json) {
  response.SetHeader("Content-Type", kJsonContentType);
  response.WriteHeader(status);
  response.Write(json);
}

void WriteJsonError(ResponseWriter& response, int status, std::string_view message) {
  WriteJson(response, status, ErrorJson(message));
}

}  // namespace http
