// End-to-end tests of whom the service answers: requests that name this
// machine (by address, as localhost or by its name) get their reply; a
// request naming another host, as a web page's own name made to resolve to
// this machine would, gets 403 and a warning.
#include <gtest/gtest.h>

#include <boost/asio/ip/host_name.hpp>
#include <boost/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "service_process.h"

namespace {

using namespace waymarrow::e2e;

using HostCheckTest = DemoServiceTest;

struct HostCase {
  std::string request;
  std::string statusLine;
};

TEST_F(HostCheckTest, OnlyRequestsNamingThisMachineAreAnswered) {
  const std::string machine = boost::asio::ip::host_name();
  const std::string label = machine.substr(0, machine.find('.'));
  const HostCase cases[] = {
      {"GET /spoiler HTTP/1.1\r\nHost: localhost:8000\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /spoiler HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /spoiler HTTP/1.1\r\nHost: " + machine + ":8000\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /spoiler HTTP/1.1\r\nHost: " + label + ".local:8000\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /spoiler HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /spoiler HTTP/1.1\r\nHost: attacker.example:8000\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      // Any device on the network may answer multicast DNS for another name.
      {"GET /spoiler HTTP/1.1\r\nHost: evil.local\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {"GET /spoiler HTTP/1.1\r\nHost: evil.example.local:8000\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      // The target's authority, not the Host header, names the host.
      {"GET http://attacker.example:8000/spoiler HTTP/1.1\r\nHost: localhost:8000\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.request);
    const std::optional<Response> r = exchange(c.request);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, c.statusLine);
    if (c.statusLine == "HTTP/1.1 200 OK") {
      EXPECT_NE(r->body.find("\"Seed\""), std::string::npos) << r->body;
    } else {
      EXPECT_EQ(r->header("Content-Type"), "application/json; charset=UTF-8");
      EXPECT_EQ(r->body, "{\"message\":\"Forbidden\"}\n");
    }
  }

  // One warning per refused request, naming the host it named. The log is
  // written by a writer thread of its own, so it may come a moment later.
  const std::string refusal = "Refused request for another host";
  EXPECT_TRUE(Service::eventually([&] { return occurrences(service_.err(), refusal) >= 4; }));
  std::vector<std::string> refused;
  for (const std::string& line : lines(service_.err())) {
    const boost::json::object entry = boost::json::parse(line).as_object();
    if (entry.at("msg").as_string() != "Refused request for another host") continue;
    EXPECT_EQ(entry.at("level").as_string(), "warn");
    refused.emplace_back(entry.at("host").as_string());
  }
  EXPECT_EQ(refused, (std::vector<std::string>{"attacker.example:8000", "evil.local",
                                               "evil.example.local:8000", "attacker.example:8000"}))
      << service_.err();
}

}  // namespace
