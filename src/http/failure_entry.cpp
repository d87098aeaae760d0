#include "http/failure_entry.h"

#include <vector>

#include "http/connection.h"
#include "log/logger.h"
#include "log/stack_trace.h"
#include "platform/platform.h"
#include "text/control_escape.h"

namespace waymarrow {

FailedRequest describeFailure(std::string_view what, const std::exception* failure,
                              bool forPeople) {
  FailedRequest failed;
  if (const auto* ioError = dynamic_cast<const platform::IoError*>(failure))
    failed.words = failureWords(*ioError);
  if (failed.words) failed.origin = failed.words->key;
  // A file name must not make a second entry, nor act on a console.
  if (forPeople && failed.words) {
    appendControlEscaped(failed.text, failed.words->words);
    if (!failed.words->path.empty()) {
      failed.text += ' ';
      failed.text += failed.words->key;
      failed.text += '=';
      appendControlEscaped(failed.text, failed.words->path);
    }
  } else {
    appendControlEscaped(failed.text, what);
  }
  return failed;
}

std::string failedRequestEntry(std::string_view client, const FailedRequest& failed,
                               bool forPeople) {
  if (forPeople && failed.words) {
    // A warning: no frames, and a level that draws the eye.
    const FailureWords& words = *failed.words;
    if (words.path.empty()) return logger.entryText(LogLevel::Warn, words.words);
    return logger.entryText(LogLevel::Warn, words.words, {strField(words.key, words.path)});
  }
  std::string entry = httpLine("panic serving " + std::string(client) + ": " + failed.text);
  // Where the failure was raised; for people, only the service's own frames.
  const std::vector<ResolvedFrame> frames = handledFailureFrames();
  entry += forPeople ? ownFramesText(frames) : stackTraceText(frames);
  if (entry.back() != '\n') entry += '\n';
  return entry;
}

}  // namespace waymarrow
