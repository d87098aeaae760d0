#pragma once
// Whether a request is meant for this machine, judged by the host it names.
// The service answers any client that can reach it, and a web page can make
// a name of its own resolve to this machine (DNS rebinding); such a page's
// requests name its own host, so answering only requests that name this
// machine keeps the reports out of its reach.
#include <string_view>

namespace waymarrow {

// Whether `host` (a Host header's value, "name" or "name:port", or the
// authority of a target in absolute form) names this machine: any IP
// literal (IPv4 dotted decimal, IPv6 in brackets: another device at home
// reaches the service by the machine's address), "localhost" and names
// under ".localhost", and `machineName` as the system gives it, in any
// letter case, with its domain when it has one, as its first label alone, or
// as that label followed by ".local" (its multicast DNS name; no other name
// under ".local"). A single trailing dot (a name written as absolute) changes
// nothing. Anything else, text that is no host
// at all included ("", "a@b", "a b", "%6c"), names another host.
bool isLocalHostName(std::string_view host, std::string_view machineName);

}  // namespace waymarrow
