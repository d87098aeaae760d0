#include "http/host_check.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace waymarrow {
namespace {

struct HostCase {
  std::string_view host;
  bool local;
};

void expectCases(std::string_view machineName, std::initializer_list<HostCase> cases) {
  for (const HostCase& c : cases) {
    EXPECT_EQ(isLocalHostName(c.host, machineName), c.local)
        << "host \"" << c.host << "\", machine \"" << machineName << "\"";
  }
}

TEST(IsLocalHostName, AddressesLoopbackAndLocalNames) {
  expectCases("gamepc", {
      // Any address: a device at home reaches the service by the PC's.
      {"127.0.0.1", true},
      {"127.0.0.1:8000", true},
      {"192.168.1.20:8000", true},
      {"0.0.0.0", true},
      {"127.0.0.1.:8000", true},
      {"[::1]", true},
      {"[::1]:8000", true},
      {"[fe80::1c2a:3bff:fe4d:5e6f]:8000", true},
      {"[::ffff:192.168.1.20]:8000", true},
      {"localhost", true},
      {"localhost:8000", true},
      {"LocalHost:8000", true},
      {"localhost.:8000", true},
      {"localhost:", true},  // an empty port is a port all the same
      {"tracker.localhost:8000", true},
      {"a.b.LOCALHOST", true},
  });
}

TEST(IsLocalHostName, OtherHostsAndMalformedText) {
  expectCases("gamepc", {
      {"attacker.example", false},
      {"attacker.example:8000", false},
      {"localhost.attacker.example", false},
      {"localhost.evil.com:8000", false},
      {"gamepc.attacker.example", false},
      // Any device on the network may answer multicast DNS for these.
      {"evil.local", false},
      {"evil.example.local", false},
      {"other-device.local:8000", false},
      {"gamepc.evil.local", false},
      {"evillocalhost", false},
      {"evil-local", false},
      {"local", false},
      {"127.0.0.1.attacker.example", false},
      {"127.0.0.1@attacker.example", false},
      {"attacker.example@127.0.0.1", false},
      {"user:pass@localhost", false},
      {"127.0.0.1:8000@attacker.example", false},
      {"localhost:8000:8000", false},
      {"localhost:80a", false},
      {"localhost:-1", false},
      {"local%68ost", false},
      {"localhost%00.attacker.example", false},
      {"attacker.example%2elocal", false},
      {"attacker.example/.local", false},
      {"attacker.example\\.local", false},
      {"attacker.example .local", false},
      {"localhost..", false},
      {"..localhost", false},
      {".localhost", false},
      {".local", false},
      {".", false},
      {"", false},
      {":8000", false},
      // Not dotted decimal: left to name lookup, which a page's owner controls.
      {"127.1", false},
      {"0x7f.0.0.1", false},
      {"127.000.000.001", false},
      {"256.0.0.1", false},
      // IPv6 only in brackets, and nothing but an address there.
      {"::1", false},
      {"::1:8000", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[]", false},
      {"[localhost]", false},
      {"[fe80::1%25eth0]", false},
      {"[v1.x]", false},
  });
}

// The machine's own name counts as the system gives it, with or without its
// domain, in any letter case; a name that merely starts with it does not.
TEST(IsLocalHostName, TheMachinesOwnName) {
  expectCases("GamePC", {
      {"gamepc", true},
      {"GAMEPC:8000", true},
      {"gamepc.", true},
      {"gamepc2", false},
      {"gamep", false},
      {"gamepc.local:8000", true},
      {"GamePC.Local.", true},
      {"GAMEPC.LOCAL:8000", true},
      {"gamepc2.local", false},
      {"gamep.local", false},
      {"xgamepc.local", false},
      {"gamepc.local.local", false},
      {"gamepc.home.arpa", false},
      {"gamepc.attacker.example", false},
  });
  expectCases("gamepc.home.arpa", {
      {"gamepc.home.arpa:8000", true},
      {"GamePC.Home.Arpa.", true},
      {"gamepc", true},
      {"gamepc.local", true},  // its first label is what multicast DNS answers for
      {"gamepc.home.arpa.local", false},
      {"gamepc.home", false},
      {"gamepc.attacker.example", false},
      {"home.arpa", false},
  });
  // A name the system could not give, or one that is no host name, matches
  // nothing; the other rules still hold.
  for (const std::string_view machine : {"", ".", "a b", "*", "pc..lan"}) {
    expectCases(machine, {
        {"localhost", true},
        {"127.0.0.1", true},
        {"", false},
        {"*", false},
        {"a", false},
        {"pc", false},
        {"pc.local", false},
        {".local", false},
    });
  }
}

}  // namespace
}  // namespace waymarrow
