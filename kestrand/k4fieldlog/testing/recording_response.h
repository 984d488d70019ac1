// An in-memory http::ResponseWriter for handler tests: keeps the status, the
// headers as they stood at the first body byte, the body and the size of
// each write.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kestrand/http/handler.h"

namespace k4fieldlog::testkit {

class RecordingResponse : public http::ResponseWriter {
 public:
  void SetHeader(std::string_view name, std::string_view value) override {
    if (!body_started_) headers[std::string(name)] = std::string(value);
  }
  void WriteHeader(int code) override {
    if (status == 0) status = code;
  }
  void Write(std::string_view bytes) override {
    if (status == 0) status = 200;
    body_started_ = true;
    body.append(bytes);
    write_sizes.push_back(bytes.size());
  }

  // The header's value, or "(absent)".
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "(absent)" : it->second;
  }

  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
  std::vector<size_t> write_sizes;

 private:
  bool body_started_ = false;
};

}  // namespace k4fieldlog::testkit
