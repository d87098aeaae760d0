#pragma once
// Every end-to-end test uses port 8000. So that CTest can run the tests side
// by side, each test program moves into a network namespace of its own
// before its first test (as root, or through an unprivileged user namespace
// that maps the user to itself), with only the loopback interface, brought
// up. Where the machine allows neither, or WAYMARROW_E2E_NETNS=off asks to
// share the caller's network (Wine's sockets are made by a wineserver that
// lives outside any namespace the test would make), the program instead
// holds a lock on the port of the network it shares for its whole run: one
// test at a time there.
#include <string>

namespace waymarrow::e2e {

enum class Network {
  Own,     // a namespace of its own: port 8000 is this program's alone
  Locked,  // the caller's network, under the lock
};

struct NetworkChoice {
  Network network;
  std::string why;  // how it came to be, for the test log
};

// Moves this process into its own network namespace, or takes the lock.
// Must be called while the process has one thread (a user namespace can be
// entered only then). Fails only when a namespace it made cannot be set up.
NetworkChoice enterOwnNetwork(std::string& error);

}  // namespace waymarrow::e2e
