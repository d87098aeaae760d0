#include "http/host_check.h"

#include <algorithm>
#include <optional>

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>

#include "text/ascii.h"

namespace waymarrow {

namespace {

bool isDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The host without its ":port" (the port may be empty, as URIs allow), or
// none when what follows the host is no port.
std::optional<std::string_view> withoutPort(std::string_view host) {
  std::size_t end = 0;
  if (!host.empty() && host.front() == '[') {
    end = host.find(']');
    if (end == std::string_view::npos) return std::nullopt;
    ++end;
  } else {
    end = std::min(host.find(':'), host.size());
  }
  const std::string_view rest = host.substr(end);
  if (!rest.empty() && (rest.front() != ':' || !isDigits(rest.substr(1)))) return std::nullopt;
  return host.substr(0, end);
}

bool isLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Dot-separated labels, none empty, of letters, digits, '-' and '_'.
// Percent escapes are refused rather than decoded: no client that writes
// names as sent to a resolver escapes them.
bool isWellFormedName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c == '.' || isLabelCharacter(c); });
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equalsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view withoutTrailingDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

// Only the machine's name as the system gives it, its first label, or that
// label under ".local" (the name multicast DNS answers for it): a name under
// any other domain ("mypc.attacker.example") is one a web page's owner can
// make resolve to this machine, and so is any other name under ".local",
// which any device on the network may answer for.
bool namesMachine(std::string_view name, std::string_view machineName) {
  machineName = withoutTrailingDot(machineName);
  if (!isWellFormedName(machineName)) return false;
  const std::string_view label = machineName.substr(0, machineName.find('.'));
  constexpr std::string_view local = ".local";
  const bool asLocal = name.size() == label.size() + local.size() &&
                       equalsIgnoringAsciiCase(name.substr(label.size()), local) &&
                       equalsIgnoringAsciiCase(name.substr(0, label.size()), label);
  return equalsIgnoringAsciiCase(name, machineName) || equalsIgnoringAsciiCase(name, label) ||
         asLocal;
}

}  // namespace

bool isLocalHostName(std::string_view host, std::string_view machineName) {
  const std::optional<std::string_view> bare = withoutPort(host);
  if (!bare || bare->empty()) return false;
  if (bare->front() == '[') {
    const std::string_view inside = bare->substr(1, bare->size() - 2);
    return boost::urls::parse_ipv6_address({inside.data(), inside.size()}).has_value();
  }
  const std::string_view name = withoutTrailingDot(*bare);
  if (boost::urls::parse_ipv4_address({name.data(), name.size()}).has_value()) return true;
  if (!isWellFormedName(name)) return false;
  return equalsIgnoringAsciiCase(name, "localhost") || endsWithIgnoringCase(name, ".localhost") ||
         namesMachine(name, machineName);
}

}  // namespace waymarrow
