#pragma once
// What one GET through the route table gave, in a form two tables can be
// compared by: the reply, or the failure it raised, and the entries it
// logged as the logger has them before sampling (the process logger
// samples, so how many lines of a message are written depends on how many
// came before). Kept replies are held against building every reply this way.
#include <string>
#include <vector>

#include "http/reply.h"
#include "routes/routes.h"

namespace waymarrow::test_support {

struct RouteOutcome {
  int status = 0;
  std::vector<Header> headers;
  std::string body;
  std::string failure;
  std::vector<std::string> log;  // each entry: all of it but its time
  bool operator==(const RouteOutcome&) const = default;
};

RouteOutcome routeOutcome(const RouteTable& routes, const std::string& target);

}  // namespace waymarrow::test_support
