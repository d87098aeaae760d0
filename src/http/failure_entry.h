#pragma once
// The entry the HTTP layer writes on stdout about a request whose handler
// threw. On a pipe or in a file it is "waymarrow: http: panic serving
// CLIENT: TEXT" and the trace of where the failure was raised. For people
// (stdout a terminal), a failure to read one of the service's inputs is
// said in words instead, with the local time as the log's lines show it
// and what to do; any other failure keeps the line, followed by the
// service's own frames.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "readers/failure_words.h"

namespace waymarrow {

// One failed request as its entry will say it.
struct FailedRequest {
  // What the entry says after the client's address, as one line with its
  // control characters escaped: the failure's message or, in words, the
  // words and the setting's path.
  std::string text;
  // Which input it concerns ("saveFolder", "save", "spoilerLocation"; ""
  // when none is known): the same text about two inputs is two failures.
  std::string origin;
  std::optional<FailureWords> words;  // shown for people when there are any
};

// `failure` is null for an exception of no known type.
FailedRequest describeFailure(std::string_view what, const std::exception* failure, bool forPeople);

// Call while the failure is being handled: the trace is taken from it.
std::string failedRequestEntry(std::string_view client, const FailedRequest& failed,
                               bool forPeople);

}  // namespace waymarrow
