#pragma once
// What a player reads when a request fails because an input cannot be read:
// what is wrong, the setting it comes from and what to do, in words instead
// of the system's message and a trace.
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace waymarrow {

struct FailureWords {
  std::string words;     // "The spoiler log is not there: start the seed ..."
  std::string_view key;  // the setting ("saveFolder", "spoilerLocation"), or "save"
  std::string path;      // the key's value; empty when the setting is
};

// Nothing for a failure whose input is not known (no reader named it).
std::optional<FailureWords> failureWords(const platform::IoError& failure);

}  // namespace waymarrow
