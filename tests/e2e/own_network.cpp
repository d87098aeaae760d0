#include "own_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace waymarrow::e2e {
namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeWhole(const char* path, const std::string& text, std::string& error) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    error = systemError(std::string("open ") + path);
    return false;
  }
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!ok) error = systemError(std::string("write ") + path);
  ::close(fd);
  return ok;
}

// A new network namespace has a loopback interface that is down.
bool bringLoopbackUp(std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = systemError("socket");
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!ok) error = systemError("bring lo up");
  ::close(fd);
  return ok;
}

// Maps the user to itself in the user namespace just entered (not root, so
// the service sees the files as it would outside), so that it may set up
// the network namespace that namespace owns.
bool mapUserToItself(uid_t uid, gid_t gid, std::string& error) {
  return writeWhole("/proc/self/setgroups", "deny", error) &&
         writeWhole("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1", error) &&
         writeWhole("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1", error);
}

// Taken for the whole run and released when the process ends, however it
// ends. One lock per network namespace, as port 8000 is one per namespace.
void holdPortLock() {
  char ns[64] = {};
  if (::readlink("/proc/self/ns/net", ns, sizeof ns - 1) < 0) std::strcpy(ns, "net");
  std::string path = "/tmp/waymarrow-e2e-port8000-";
  for (const char* c = ns; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) path += *c;
  path += ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;  // nothing to wait on: the tests still wait for a free port
  ::fchmod(fd, 0666);  // so that other users' runs can take it too
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace

NetworkChoice enterOwnNetwork(std::string& error) {
  const char* setting = std::getenv("WAYMARROW_E2E_NETNS");
  if (setting != nullptr && std::string(setting) == "off") {
    holdPortLock();
    return {Network::Locked, "WAYMARROW_E2E_NETNS=off"};
  }
  std::string why;
  if (::unshare(CLONE_NEWNET) == 0) {
    why = "network namespace";
  } else {
    const std::string asRoot = systemError("unshare(CLONE_NEWNET)");
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      holdPortLock();
      return {Network::Locked, asRoot + "; " + systemError("unshare(CLONE_NEWUSER | CLONE_NEWNET)")};
    }
    why = "user and network namespace";
    // Inside the new namespaces already: there is no way back to the port
    // lock, so a failure here is the run's failure.
    if (!mapUserToItself(uid, gid, error)) return {Network::Own, why};
  }
  bringLoopbackUp(error);
  return {Network::Own, why};
}

namespace {

class OwnNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    const NetworkChoice choice = enterOwnNetwork(error);
    ASSERT_TRUE(error.empty()) << error;
    if (choice.network == Network::Locked)
      std::cout << "[ network  ] one test at a time, under a lock (" << choice.why << ")\n";
  }
};

// Set up when the tests run, never when CTest only lists them.
[[maybe_unused]] ::testing::Environment* const ownNetwork =
    ::testing::AddGlobalTestEnvironment(new OwnNetworkEnvironment);

}  // namespace
}  // namespace waymarrow::e2e
