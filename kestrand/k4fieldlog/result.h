// A value or the text of what went wrong: how the field log's functions
// return failures (nothing is thrown across components).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace k4fieldlog {

template <typename T>
class Result {
 public:
  static Result Ok(T value) { return Result(std::move(value), {}); }
  static Result Error(std::string text) { return Result(std::nullopt, std::move(text)); }

  bool ok() const { return value_.has_value(); }
  // Only when ok().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  // Only when !ok(): what failed, with the value involved.
  const std::string& error() const { return error_; }

 private:
  Result(std::optional<T> value, std::string error)
      : value_(std::move(value)), error_(std::move(error)) {}

  std::optional<T> value_;
  std::string error_;
};

}  // namespace k4fieldlog
