#include "support/route_outcome.h"

#include <exception>

#include "log/logger.h"

namespace waymarrow::test_support {

namespace {

std::string entryText(const RecordedEntry& e) {
  std::string text = std::to_string(static_cast<int>(e.level)) + " " + e.caller + " " + e.msg;
  for (const OwnedLogField& f : e.fields) {
    const LogField view = f.view();
    text += " " + f.key + "=" + std::string(view.text) + "/" + std::to_string(view.number);
  }
  return text + "\n" + e.stackTrace;
}

}  // namespace

RouteOutcome routeOutcome(const RouteTable& routes, const std::string& target) {
  RouteOutcome out;
  Logger::Recording recording(logger);
  try {
    const Reply reply = route(routes, "GET", target);
    out.status = reply.status;
    out.headers = reply.headers;
    out.body = reply.body.text;
  } catch (const std::exception& e) {
    out.failure = e.what();
  }
  for (const RecordedEntry& entry : recording.take()) out.log.push_back(entryText(entry));
  return out;
}

}  // namespace waymarrow::test_support
