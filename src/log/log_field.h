#pragma once
// The fields of a log entry: typed views for the logging call itself, and
// the owning form for an entry (or a problem to be logged) kept for later.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace waymarrow {

// One typed member of a log entry. It only refers to its key and value, so
// it must not outlive the logging call it is built for.
struct LogField {
  enum class Kind { String, Integer };
  std::string_view key;
  Kind kind = Kind::String;
  std::string_view text;
  std::int64_t number = 0;
};

inline LogField strField(std::string_view key, std::string_view value) {
  return {key, LogField::Kind::String, value, 0};
}
inline LogField intField(std::string_view key, std::int64_t value) {
  return {key, LogField::Kind::Integer, {}, value};
}
// An error, written under the key "error" with its message text.
inline LogField errorField(std::string_view message) {
  return {"error", LogField::Kind::String, message, 0};
}

// A field that holds its key and value, so it can be logged long after it
// was made; view() is the field to log, valid while this one lives.
struct OwnedLogField {
  std::string key;
  std::variant<std::string, std::int64_t> value;

  static OwnedLogField of(const LogField& field) {
    if (field.kind == LogField::Kind::Integer) return {std::string(field.key), field.number};
    return {std::string(field.key), std::string(field.text)};
  }
  LogField view() const {
    if (const auto* text = std::get_if<std::string>(&value)) return strField(key, *text);
    return intField(key, std::get<std::int64_t>(value));
  }
  friend bool operator==(const OwnedLogField&, const OwnedLogField&) = default;
};

}  // namespace waymarrow
