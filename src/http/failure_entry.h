#pragma once
// The entry the HTTP layer writes on stdout about a request whose handler
// threw. On a pipe or in a file it is "waymarrow: http: panic serving
// CLIENT: TEXT" and the trace of where the failure was raised. For people
// (stdout a terminal), a failure to read one of the service's inputs is
// said in words instead, with the local time as the log's lines show it
// and what to do; any other failure keeps the line, followed by the
// service's own frames.
#include <exception>
#include <string>
#include <string_view>

namespace waymarrow {

// The failure's message as the entry shows it: control characters escaped,
// so that a file name cannot make a second entry or act on a console.
std::string failureText(std::string_view what);

// Call while the failure is being handled: the trace is taken from it.
// `text` is failureText's; `failure` is null for an exception of no known
// type.
std::string failedRequestEntry(std::string_view client, std::string_view text,
                               const std::exception* failure, bool forPeople);

}  // namespace waymarrow
