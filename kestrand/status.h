// Errors as values: Status (ok or an error text) and Result<T> (a value or an
// error text). Nothing in kestrand throws across components; a function that
// can fail returns one of these, and its caller decides whether to log, drop
// the item or stop.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kestrand {

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Error(std::string text) { return Status(std::move(text)); }

  bool ok() const { return !error_.has_value(); }
  // The error text; empty when ok.
  const std::string& error() const {
    static const std::string kEmpty;
    return error_ ? *error_ : kEmpty;
  }

 private:
  explicit Status(std::string text) : error_(std::move(text)) {}
  std::optional<std::string> error_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: implicit on purpose
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: must be an error

  bool ok() const { return value_.has_value(); }
  const std::string& error() const { return status_.error(); }
  const Status& status() const { return status_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace kestrand
