// The HTTP request path: raw bytes as one client connection, served by the
// HTTP layer (heads, bodies, transfer codings, Host, pipelining, refusals)
// with route() and a table of two fake readers behind it, once with the
// bytes arriving all at once and once cut into small reads. Properties:
// - what the connection writes is a series of well-formed replies: one per
//   request the handler answered, in order, each with the handler's status,
//   headers and body, then Date, Content-Length and Connection; at most one
//   refusal (400, 413 or 431, text/plain), and only last; a go-ahead
//   (100 Continue) before a request's reply, or last when the client
//   hung up in the middle of that request's body;
// - how the bytes were cut changes none of the handler's replies on the
//   wire (nor anything in them but the Date);
// - a first request whose head parses but whose body cannot be framed, or
//   that names no host (HTTP/1.1) or two, reaches no handler;
// - a request for another host is refused with 403 and the Forbidden body;
//   every other answered reply is the one the reply table gives for the
//   method and path, and every body is the compact JSON text or its indented layout (as
//   the query's pretty parameter asks), ended by one line feed;
// - the connection never ends while it says it waits idle for a request.
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/connection.h"

#include "game/locations.h"
#include "property.h"
#include "report/json.h"
#include "report_checks.h"
#include "routes/routes.h"
#include "support/scripted_transport.h"

using namespace waymarrow;
namespace http = boost::beast::http;

namespace {

// A report with strings that need escaping, so a body that re-encodes or
// truncates them shows.
Save trickyReport() {
  Save report = emptySave();
  report.Debug.Name = "Slot <0> & \"1\".tunic";
  report.Debug.Seed = "12\\34\x01\xff";
  report.Scene = report.Scenes.begin()->first;
  auto& scene = report.Scenes.begin()->second;
  scene.Entrances["Door \xe2\x80\xa8 A"] = "Door\tB";
  scene.Checks["[Near] Chest: x"] = true;
  scene.Totals.Entrances.Total = 1;
  scene.Totals.Checks.Total = 1;
  return report;
}

struct Fixture {
  RouteTable routes;
  std::string spoilerCompact;
  std::string nospoilerCompact;
  Fixture() {
    Save spoiler = trickyReport();
    Save nospoiler = emptySave();
    appendReportJson(spoilerCompact, spoiler);
    appendReportJson(nospoilerCompact, nospoiler);
    routes.push_back({.path = "/spoiler",
                      .debugMessage = "Running /spoiler",
                      .read = [] { return RouteInputs{}; },
                      .build = [spoiler](const RouteInputs&) { return spoiler; }});
    routes.push_back({.path = "/nospoiler",
                      .debugMessage = "Running /nospoiler",
                      .read = [] { return RouteInputs{}; },
                      .build = [nospoiler](const RouteInputs&) { return nospoiler; }});
  }
};

// Whether the query plainly asks for the indented layout (a pair spelled
// exactly "pretty" or "pretty=" and a plain value, whatever the other pairs
// hold) or plainly does not (no "pretty" anywhere and nothing escaped that
// could decode to it). Pairs with escapes or semicolons are left to the
// routes' own tests.
enum class PrettyAsk { Yes, No, Unclear };
PrettyAsk plainPretty(std::string_view query) {
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    std::string_view pair = query.substr(pos, amp == std::string_view::npos ? amp : amp - pos);
    if (pair.substr(0, pair.find('=')) == "pretty" &&
        pair.find_first_of("%;") == std::string_view::npos) {
      return PrettyAsk::Yes;
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  if (query.find_first_of("%+;") == std::string_view::npos &&
      query.find("pretty") == std::string_view::npos) {
    return PrettyAsk::No;
  }
  return PrettyAsk::Unclear;
}


using test_support::ScriptedTransport;

struct Answered {
  std::string method;
  std::string target;
  bool hasHost = false;
  Reply reply;
};

struct WireReply {
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  friend bool operator==(const WireReply&, const WireReply&) = default;
};

// Reads the replies off the wire text, strictly: CR LF line ends, a
// Content-Length wherever a body follows (a reply to HEAD has none, and
// `heads` says which replies answer one).
std::vector<WireReply> wireReplies(std::string_view text, const std::vector<bool>& heads) {
  std::vector<WireReply> replies;
  std::size_t answered = 0;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n\r\n");
    fuzz::check(end != std::string_view::npos, "every reply head ends with a blank line");
    std::string_view head = text.substr(0, end + 2);
    text.remove_prefix(end + 4);
    WireReply reply;
    std::size_t line = head.find("\r\n");
    reply.statusLine = std::string(head.substr(0, line));
    head.remove_prefix(line + 2);
    while (!head.empty()) {
      line = head.find("\r\n");
      const std::string_view field = head.substr(0, line);
      head.remove_prefix(line + 2);
      const std::size_t colon = field.find(": ");
      fuzz::check(colon != std::string_view::npos && colon > 0, "header lines are name: value");
      reply.headers.emplace_back(std::string(field.substr(0, colon)),
                                 std::string(field.substr(colon + 2)));
    }
    fuzz::check(reply.statusLine.starts_with("HTTP/1.1 ") && reply.statusLine.size() > 12,
                "a status line starts with HTTP/1.1 and a code");
    const bool informational = reply.statusLine.starts_with("HTTP/1.1 1");
    const bool toHead = !informational && answered < heads.size() && heads[answered];
    if (!informational) ++answered;
    std::size_t length = 0;
    for (const auto& [name, value] : reply.headers) {
      if (name != "Content-Length") continue;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      fuzz::check(ec == std::errc() && ptr == value.data() + value.size(), "a plain length");
    }
    if (toHead) length = 0;
    fuzz::check(length <= text.size(), "a body as long as its Content-Length");
    reply.body = std::string(text.substr(0, length));
    text.remove_prefix(length);
    replies.push_back(std::move(reply));
  }
  return replies;
}

// Checks the connection's replies against what the handler answered, and
// returns the handler's (and the go-aheads before them) without their Date
// values.
std::vector<WireReply> checkConnection(const ScriptedTransport& transport,
                                       const std::vector<Answered>& answered) {
  std::vector<bool> heads;
  for (const Answered& a : answered) heads.push_back(a.method == "HEAD");
  heads.push_back(false);  // a refusal after them has a body
  std::vector<WireReply> replies = wireReplies(transport.written, heads);
  std::size_t next = 0;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    WireReply& wire = replies[i];
    const bool last = i + 1 == replies.size();
    if (wire.statusLine == "HTTP/1.1 100 Continue") {
      fuzz::check(wire.headers.empty(), "a go-ahead is a bare line");
      // A client that hangs up before its body is complete gets nothing
      // after the go-ahead; otherwise a reply follows it.
      fuzz::check(!last || transport.ended == "closed",
                  "a reply follows a go-ahead unless the client left mid-body");
      continue;
    }
    // Date is always there, in the same place: before the framing headers.
    std::size_t date = 0;
    while (date < wire.headers.size() && wire.headers[date].first != "Date") ++date;
    fuzz::check(date < wire.headers.size() && wire.headers[date].second.size() == 29,
                "every reply has a Date of an IMF-fixdate's length");
    wire.headers[date].second.clear();
    std::vector<std::pair<std::string, std::string>> framing(wire.headers.begin() + date + 1,
                                                              wire.headers.end());
    std::optional<std::string> connection;
    if (!framing.empty() && framing.back().first == "Connection") {
      connection = framing.back().second;
      framing.pop_back();
    }
    if (next == answered.size()) {
      // Not the handler's: a refusal by the HTTP layer.
      const std::string code = wire.statusLine.substr(9, 3);
      fuzz::check(code == "400" || code == "413" || code == "431", "a refusal is 400, 413 or 431");
      fuzz::check(last && transport.ended == "refused", "a refusal is the last reply and ends the connection");
      fuzz::check(connection == "close", "a refusal says the connection closes");
      fuzz::check(wire.headers.front() == std::pair<std::string, std::string>(
                                              "Content-Type", "text/plain; charset=utf-8"),
                  "a refusal is plain text");
      // Whether a head that is still arriving is refused early, and with
      // which status, may depend on how much of it the parser had.
      replies.pop_back();
      break;
    }
    const Answered& a = answered[next++];
    fuzz::check(wire.statusLine.substr(9, 3) == std::to_string(a.reply.status),
                "the handler's status on the wire");
    fuzz::check(date == a.reply.headers.size(), "the handler's headers, then Date");
    for (std::size_t h = 0; h < date; ++h) {
      fuzz::check(wire.headers[h].first == a.reply.headers[h].name &&
                      wire.headers[h].second == a.reply.headers[h].value,
                  "the handler's headers in its order");
    }
    const bool hasLength = a.reply.status != 204 && a.method != "HEAD";
    fuzz::check(framing.size() == (hasLength ? 1u : 0u), "Content-Length exactly where a body may be");
    if (hasLength) {
      fuzz::check(framing[0].first == "Content-Length" &&
                      framing[0].second == std::to_string(a.reply.body.text.size()),
                  "the body's length");
    }
    fuzz::check(wire.body == (a.method == "HEAD" ? std::string_view() : a.reply.body.text),
                "the handler's body, none for HEAD");
    fuzz::check(!connection || *connection == "keep-alive" || *connection == "close",
                "Connection is keep-alive or close");
    if (connection == "close") fuzz::check(last, "nothing after a reply that closes");
  }
  fuzz::check(next == answered.size(), "every answered request has its reply");
  // The listener may end a connection that says it waits idle: one that
  // ended so would have its closed socket ended later.
  fuzz::check(!transport.idle && !transport.endedWhileIdle, "a connection never ends while idle");
  return replies;
}

// A first request that reaches no handler, by an independent reading of its
// head: one whose body cannot be framed or whose Host is missing (HTTP/1.1)
// or doubled.
bool firstIsUnserveable(std::string_view input) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(1 << 20);
  boost::beast::error_code ec;
  while (!input.empty() && (input.front() == '\r' || input.front() == '\n')) input.remove_prefix(1);
  parser.put(boost::asio::buffer(input.data(), input.size()), ec);
  if (ec || !parser.is_header_done()) return false;
  const auto& request = parser.get();
  const std::size_t hosts = request.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && request.version() >= 11)) return true;
  return request.count(http::field::transfer_encoding) > 0 && !parser.chunked();
}

// The reply table's row for one answered request.
void checkRouteReply(const Fixture& fixture, std::string_view method, std::string_view target,
                     const Reply& reply) {
  std::size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  std::string_view query =
      question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  bool known = path == "/spoiler" || path == "/nospoiler";

  // Which path an absolute-form or asterisk target names is the HTTP
  // layer's business: for those only the body's form is checked.
  if (target.empty() || target.front() != '/') {
    fuzz::check(reply.status == 200 || reply.status == 204 || reply.status == 404 ||
                    reply.status == 405,
                "the status is one of the reply table's");
    if (const std::string_view body = reply.body.text; !body.empty()) {
      std::string_view content(body.data(), body.size() - 1);
      fuzz::checkJsonBody(body, fuzz::compactJson(content));
    }
    return;
  }

  // The reply table, row by row.
  int status;
  bool hasBody;
  if (known && method == "GET") {
    status = 200;
    hasBody = true;
  } else if (known && method == "OPTIONS") {
    status = 204;
    hasBody = false;
  } else if (known) {
    status = 405;
    hasBody = method != "HEAD";
  } else {
    status = 404;
    hasBody = method != "HEAD";
  }
  fuzz::check(reply.status == status, "the status is the reply table's");
  std::vector<Header> headers;
  if (known && status != 200) headers.push_back({"Allow", "OPTIONS, GET"});
  if (hasBody) headers.push_back({"Content-Type", "application/json; charset=UTF-8"});
  fuzz::check(reply.headers == headers,
              "Allow only on the two paths' refusals, Content-Type exactly with a JSON body");
  const std::string_view body = reply.body.text;
  fuzz::check(body.empty() == !hasBody, "a body exactly where the reply table has one");
  if (!hasBody) return;

  std::string compact;
  if (status == 200) {
    compact = path == "/spoiler" ? fixture.spoilerCompact : fixture.nospoilerCompact;
  } else {
    compact = status == 404 ? R"({"message":"Not Found"})" : R"({"message":"Method Not Allowed"})";
  }
  fuzz::checkJsonBody(body, compact);
  // checkJsonBody has matched the body with the compact text or checked
  // it as that text's indented layout.
  bool indented = body.size() != compact.size() + 1;
  fuzz::check(indented == wantsPretty(query), "the body is indented exactly when pretty is asked");
  PrettyAsk ask = plainPretty(query);
  if (ask != PrettyAsk::Unclear) {
    fuzz::check(indented == (ask == PrettyAsk::Yes), "a plain pretty parameter decides the layout");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<WireReply> seen[2];
  const std::size_t pieces[2] = {0, 1 + size % 61};
  for (int run = 0; run < 2; ++run) {
    std::vector<Answered> answered;
    ConnectionShared shared;
    shared.handler = [&](std::string_view method, std::string_view target,
                         std::optional<std::string_view> host) {
      Reply reply = routeForHost(fixture.routes, method, target, host, "gamepc");
      answered.push_back({std::string(method), std::string(target), host.has_value(), reply});
      return reply;
    };
    ScriptedTransport transport(test_support::cut(std::string(input), pieces[run]));
    serveConnection(shared, transport, "192.0.2.1:4444");
    fuzz::check(transport.endings == 1, "the connection ends once, with its input");
    fuzz::check(!transport.writtenAfterEnd, "nothing is written once the connection has ended");
    seen[run] = checkConnection(transport, answered);
    if (firstIsUnserveable(input)) fuzz::check(answered.empty(), "an unserveable first request reaches no handler");
    if (run == 0) {
      for (const Answered& a : answered) {
        if (a.reply.status == 403) {
          // Another host's request: refused by name, whatever was asked
          // (the host check has a fuzz target of its own).
          fuzz::check(a.hasHost || !a.target.starts_with("/"),
                      "only a request naming a host is refused for it");
          if (a.method != "HEAD") fuzz::checkJsonBody(a.reply.body.text, R"({"message":"Forbidden"})");
          continue;
        }
        checkRouteReply(fixture, a.method, a.target, a.reply);
      }
    }
  }
  fuzz::check(seen[0] == seen[1], "how the bytes are cut changes none of the handler's replies");
  return 0;
}
