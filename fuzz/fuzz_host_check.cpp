// Properties of the check of whom a request is for (http/host_check.h).
//
// Input: the host text, then optionally a line feed and the machine's name
// (otherwise "gamepc"). Properties: letter case never matters; a host that
// passes holds only the bytes of addresses, names and a port; any host
// followed by another domain (".attacker.example", with a port or a
// trailing dot) fails, whatever came before it; a name under ".local" that
// passes is the machine's first label followed by ".local"; a port or a
// single trailing dot added to a host without one changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/host_check.h"
#include "property.h"

using namespace waymarrow;

namespace {

std::string withCase(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isHostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view host = input.substr(0, split);
  const std::string_view machine =
      split == std::string_view::npos ? std::string_view("gamepc") : input.substr(split + 1);

  const bool local = isLocalHostName(host, machine);
  fuzz::check(isLocalHostName(withCase(host, true), machine) == local,
              "the host's letter case does not matter");
  fuzz::check(isLocalHostName(host, withCase(machine, false)) == local,
              "the machine name's letter case does not matter");
  if (local) {
    fuzz::check(std::all_of(host.begin(), host.end(), isHostByte),
                "a local host holds only address, name and port bytes");
  }

  // Any device on the network can answer for a name under ".local": only
  // the machine's own passes.
  std::string name = withCase(host.substr(0, host.find(':')), false);
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (local && name.ends_with(".local")) {
    std::string label = withCase(machine.substr(0, machine.find('.')), false);
    fuzz::check(name == label + ".local", "only the machine's own name passes under .local");
  }

  // A name under another domain is one its owner can point at this machine.
  if (withCase(machine, false).find("attacker.example") == std::string::npos) {
    for (const char* suffix : {".attacker.example", ".attacker.example:8000", ".attacker.example."}) {
      fuzz::check(!isLocalHostName(std::string(host) + suffix, machine),
                  "a host under another domain is refused");
    }
  }

  if (host.find(':') == std::string_view::npos) {
    fuzz::check(isLocalHostName(std::string(host) + ":8000", machine) == local,
                "a port changes nothing");
    if (!host.empty() && host.back() != '.') {
      fuzz::check(isLocalHostName(std::string(host) + ".", machine) == local,
                  "a trailing dot changes nothing");
    }
  }
  return 0;
}
