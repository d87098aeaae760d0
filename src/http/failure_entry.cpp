#include "http/failure_entry.h"

#include <optional>
#include <vector>

#include "http/connection.h"
#include "log/logger.h"
#include "log/stack_trace.h"
#include "platform/platform.h"
#include "readers/failure_words.h"
#include "text/control_escape.h"

namespace waymarrow {

namespace {

// The words for a failure of one of the service's inputs, as an entry of
// the log's form; nothing for any other failure.
std::optional<std::string> wordsEntry(const std::exception* failure) {
  const auto* ioError = dynamic_cast<const platform::IoError*>(failure);
  if (ioError == nullptr) return std::nullopt;
  const std::optional<FailureWords> words = failureWords(*ioError);
  if (!words) return std::nullopt;
  // A warning: no frames, and the level people's eyes are drawn to.
  if (words->path.empty()) return logger.entryText(LogLevel::Warn, words->words);
  return logger.entryText(LogLevel::Warn, words->words, {strField(words->key, words->path)});
}

}  // namespace

std::string failureText(std::string_view what) {
  std::string text;
  appendControlEscaped(text, what);
  return text;
}

std::string failedRequestEntry(std::string_view client, std::string_view text,
                               const std::exception* failure, bool forPeople) {
  if (forPeople) {
    if (std::optional<std::string> entry = wordsEntry(failure)) return std::move(*entry);
  }
  std::string entry = httpLine("panic serving " + std::string(client) + ": " + std::string(text));
  // Where the failure was raised; for people, only the service's own frames.
  const std::vector<ResolvedFrame> frames = handledFailureFrames();
  entry += forPeople ? ownFramesText(frames) : stackTraceText(frames);
  if (entry.back() != '\n') entry += '\n';
  return entry;
}

}  // namespace waymarrow
