#include "routes/routes.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/url/decode_view.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include "log/logger.h"
#include "readers/nospoiler.h"
#include "readers/spoiler.h"
#include "report/indent.h"
#include "report/json.h"
#include "routes/host_check.h"
#include "text/ascii.h"

namespace waymarrow {

namespace {

// The indented layout of compact text that already ends in its line feed.
std::string indentedBody(std::string_view compactWithNewline) {
  std::string out;
  out.reserve(compactWithNewline.size() * 2);
  appendIndented(out, compactWithNewline);
  return out;
}

// What follows "http://" or "https://" in a target in absolute form
// ("http://host:8000/spoiler", as sent to a proxy); none for any other.
std::optional<std::string_view> afterScheme(std::string_view target) {
  if (target.empty() || target[0] == '/') return std::nullopt;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (equalsIgnoringAsciiCase(target.substr(0, scheme.size()), scheme))
      return target.substr(scheme.size());
  }
  return std::nullopt;
}

// A target in absolute form names the same resource as its path; drop the
// scheme and host.
std::string_view originForm(std::string_view target) {
  const std::optional<std::string_view> rest = afterScheme(target);
  if (!rest) return target;
  const std::size_t start = rest->find_first_of("/?");
  return start == std::string_view::npos ? std::string_view() : rest->substr(start);
}

// The methods the two paths answer: the reply to OPTIONS and to any other
// method on them names them.
Header allowHeader() { return {"Allow", "OPTIONS, GET"}; }

Header jsonType() { return {"Content-Type", "application/json; charset=UTF-8"}; }

Reply noContent() { return {.status = 204, .headers = {allowHeader()}}; }

// A refusal with `message` as its JSON body, after the `headers` it
// carries. A HEAD request gets neither the body nor, with it, its type.
Reply refusal(int status, std::string_view message, bool head, std::string_view query,
              std::vector<Header> headers = {}) {
  Reply reply{.status = status, .headers = std::move(headers)};
  if (head) return reply;
  std::string compact = "{\"message\":";
  appendJsonString(compact, message);
  compact += "}\n";
  reply.headers.push_back(jsonType());
  reply.body = sharedText(wantsPretty(query) ? indentedBody(compact) : std::move(compact));
  return reply;
}

// The report's body, indented or not, built from the inputs: the compact
// text is written straight into the buffer the replies send it from.
SharedText buildBody(const Route& route, const RouteInputs& inputs, bool pretty) {
  const Save report = route.build(inputs);
  ReportText compact;
  appendReportJson(compact, report);
  compact.push_back('\n');
  if (!pretty) {
    auto owner = std::make_shared<const ReportText>(std::move(compact));
    return {owner, std::string_view(owner->data(), owner->size())};
  }
  auto indented =
      std::make_shared<const std::string>(indentedBody(std::string_view(compact.data(), compact.size())));
  return {indented, *indented};
}

}  // namespace

RouteTable makeRoutes(const Settings& settings, KeepReplies keep, std::shared_ptr<InputReading> reading) {
  if (reading == nullptr) reading = std::make_shared<InputReading>();
  RouteTable routes;
  routes.push_back({.path = "/spoiler",
                    .debugMessage = "Running /spoiler",
                    .read =
                        [settings, reading] {
                          return readRequestFiles(reading, settings.SaveLocation, &settings.SpoilerLocation);
                        },
                    .build =
                        [settings](const RouteInputs& in) {
                          return reportWithSpoiler(in.log, in.save, settings.SpoilerLocation);
                        }});
  routes.push_back({.path = "/nospoiler",
                    .debugMessage = "Running /nospoiler",
                    .read =
                        [settings, reading] { return readRequestFiles(reading, settings.SaveLocation, nullptr); },
                    .build = [](const RouteInputs& in) { return reportWithoutSpoiler(in.save); }});
  if (keep == KeepReplies::Yes) {
    for (Route& r : routes) {
      r.compactMemo = std::make_shared<ReplyMemo>();
      r.indentedMemo = std::make_shared<ReplyMemo>();
    }
  }
  return routes;
}

namespace {

// What follows the first '?' of a request target; empty when there is none.
std::string_view queryOf(std::string_view target) {
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

}  // namespace

bool wantsPretty(std::string_view query) {
  namespace urls = boost::urls;
  constexpr std::string_view wanted = "pretty";
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    const std::string_view name = param.substr(0, param.find('='));
    if (name == wanted) return true;
    // Only a name holding an escape or a plus can decode to "pretty"; a
    // malformed escape makes just this parameter unreadable.
    if (name.size() > wanted.size() &&
        name.find_first_of("%+") != std::string_view::npos) {
      const auto encoded = urls::make_pct_string_view(urls::string_view(name.data(), name.size()));
      if (encoded) {
        const urls::decode_view decoded(*encoded, urls::encoding_opts(true));
        if (decoded.size() == wanted.size() &&
            decoded.compare(urls::string_view(wanted.data(), wanted.size())) == 0)
          return true;
      }
    }
    if (amp == std::string_view::npos) return false;
    query.remove_prefix(amp + 1);
  }
}

Reply routeForHost(const RouteTable& routes, std::string_view method, std::string_view target,
                   std::optional<std::string_view> hostHeader, std::string_view machineName) {
  // An absolute target's authority replaces the Host header, whatever that says.
  std::optional<std::string_view> host = hostHeader;
  if (const std::optional<std::string_view> rest = afterScheme(target))
    host = rest->substr(0, rest->find_first_of("/?#"));
  if (host && !isLocalHostName(*host, machineName)) {
    logger.warn("Refused request for another host", {strField("host", *host)});
    return refusal(403, "Forbidden", method == "HEAD", queryOf(target));  // no authority holds a '?'
  }
  return route(routes, method, target);
}

Reply route(const RouteTable& routes, std::string_view method, std::string_view target) {
  target = originForm(target);
  const std::string_view path = target.substr(0, target.find('?'));
  const std::string_view query = queryOf(target);
  const bool head = method == "HEAD";

  const Route* found = nullptr;
  for (const Route& r : routes) {
    if (r.path == path) {
      found = &r;
      break;
    }
  }
  // A request for the whole server: the same methods as the two paths.
  if (!found && path == "*" && method == "OPTIONS") return noContent();
  if (!found) return refusal(404, "Not Found", head, query);
  if (method == "OPTIONS") return noContent();
  if (method != "GET") return refusal(405, "Method Not Allowed", head, query, {allowHeader()});

  // A failing read's exception passes, before any reply is looked for.
  const RouteInputs inputs = found->read();
  const bool pretty = wantsPretty(query);
  Reply reply{.status = 200, .headers = {jsonType()}};
  ReplyMemo* memo = (pretty ? found->indentedMemo : found->compactMemo).get();
  const std::string_view save = inputs.save.bytes.view();
  const std::string_view log = inputs.log.view();
  if (auto entry = memo != nullptr ? memo->find(inputs.save.name, save, log) : nullptr) {
    logger.replay(entry->logged);
    reply.body = entry->body;
  } else {
    // One call of the build for both cases, so that the stack an entry of
    // the build carries is the same whether or not replies are kept.
    std::optional<Logger::Recording> recording;
    if (memo != nullptr) recording.emplace(logger);
    reply.body = buildBody(*found, inputs, pretty);
    if (memo != nullptr) {
      memo->publish({.saveName = inputs.save.name,
                     .save = save,
                     .log = log,
                     .saveOwner = inputs.save.bytes.data,
                     .logOwner = inputs.log.data},
                    reply.body, recording->take());
    }
  }
  logger.debug(found->debugMessage);
  return reply;
}

}  // namespace waymarrow
