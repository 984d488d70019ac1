// Errors as values: Status (ok, or an error: its kind and its text) and
// Result<T> (a value, or such an error). Nothing in kestrand throws across
// components; a function that can fail returns one of these, and its caller
// decides whether to log, drop the item, retry or stop. The kind lets a
// caller act on a failure without looking below the component that made it
// (a busy database is retried, any other failure is reported).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kestrand {

enum class ErrorKind {
  kFailed,  // any failure the caller can only report
  kBusy,    // a resource held by someone else for now: the same call may work later
  // A read of stored rows that stopped, by where it stopped (the export
  // words each its own way):
  kQuery,  // preparing, binding or the first step of a statement
  kScan,   // reading a row's columns
  kRow,    // a later step of the iteration
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Error(std::string text, ErrorKind kind = ErrorKind::kFailed) {
    return Status(kind, std::move(text));
  }

  bool ok() const { return !error_.has_value(); }
  // The error text; empty when ok.
  const std::string& error() const {
    static const std::string kEmpty;
    return error_ ? *error_ : kEmpty;
  }
  // Only meaningful when !ok().
  ErrorKind kind() const { return kind_; }
  bool busy() const { return !ok() && kind_ == ErrorKind::kBusy; }

 private:
  Status(ErrorKind kind, std::string text) : kind_(kind), error_(std::move(text)) {}
  ErrorKind kind_ = ErrorKind::kFailed;
  std::optional<std::string> error_;
};

// The error a Result made from an OK Status carries instead.
inline constexpr char kResultFromOkStatus[] = "result made from an ok status, without a value";

// A value or an error, never neither: a Result made from a Status that is
// OK (a caller's slip) becomes the error kResultFromOkStatus, in every build
// type, so that no caller reads a value that is not there.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}         // NOLINT: implicit on purpose
  Result(Status status) : status_(std::move(status)) {  // NOLINT: implicit on purpose
    if (status_.ok()) status_ = Status::Error(kResultFromOkStatus);
  }
  static Result Ok(T value) { return Result(std::move(value)); }
  static Result Error(std::string text, ErrorKind kind = ErrorKind::kFailed) {
    return Result(Status::Error(std::move(text), kind));
  }

  bool ok() const { return value_.has_value(); }
  // Only when !ok(): what failed, with the value involved.
  const std::string& error() const { return status_.error(); }
  const Status& status() const { return status_; }

  // Only when ok().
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
