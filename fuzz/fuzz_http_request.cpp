// The HTTP request path: raw bytes through Beast's request parser and, when
// a whole request parses, through route() with a table of two fake readers.
// The reply must be the one the reply table gives for the method and path,
// and every body must be the compact JSON text or its indented layout
// (as the query's pretty parameter asks), ended by one line feed.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/locations.h"
#include "property.h"
#include "report/json.h"
#include "report_checks.h"
#include "routes/routes.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;

  http::request_parser<http::string_body> parser;
  parser.eager(true);
  boost::beast::error_code ec;
  const char* next = reinterpret_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0 && !parser.is_done()) {
    std::size_t used = parser.put(boost::asio::buffer(next, left), ec);
    if (ec || used == 0) break;
    next += used;
    left -= used;
  }
  if (!ec && !parser.is_done() && parser.is_header_done()) parser.put_eof(ec);
  if (ec || !parser.is_done()) return 0;

  const auto& request = parser.get();
  std::string_view method = request.method_string();
  std::string_view target = request.target();
  Reply reply = route(fixture.routes, method, target);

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
    if (!reply.body.empty()) {
      std::string_view content(reply.body.data(), reply.body.size() - 1);
      fuzz::checkJsonBody(reply.body, fuzz::compactJson(content));
    }
    return 0;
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
  fuzz::check(reply.body.empty() == !hasBody, "a body exactly where the reply table has one");
  if (!hasBody) return 0;

  std::string compact;
  if (status == 200) {
    compact = path == "/spoiler" ? fixture.spoilerCompact : fixture.nospoilerCompact;
  } else {
    compact = status == 404 ? R"({"message":"Not Found"})" : R"({"message":"Method Not Allowed"})";
  }
  fuzz::checkJsonBody(reply.body, compact);
  // checkJsonBody has matched the body with the compact text or checked
  // it as that text's indented layout.
  bool indented = reply.body.size() != compact.size() + 1;
  fuzz::check(indented == wantsPretty(query), "the body is indented exactly when pretty is asked");
  PrettyAsk ask = plainPretty(query);
  if (ask != PrettyAsk::Unclear) {
    fuzz::check(indented == (ask == PrettyAsk::Yes), "a plain pretty parameter decides the layout");
  }
  return 0;
}
