// End-to-end test of the service whose stdout and stderr are pipes that
// nobody reads any more (`./run.sh | head -n1` after head has ended): the
// lines it cannot write are lost, and it goes on serving.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service_process.h"

namespace {

using namespace waymarrow::e2e;

TEST(ClosedStreams, ServiceOutlivesStdoutAndStderrWithoutReaders) {
  TempDir dir;
  fs::create_directory(dir.path() / "saves");
  writeFile(dir.path() / "saves" / "Slot_0.tunic", "seed|7\n");
  // A member of the wrong type: a warning on stderr before anything else.
  writeFile(dir.path() / "settings.json",
            R"({"saveFolder":"saves","spoilerLocation":"missing.log","x":1,"SPOILERLOCATION":2})");
  waitUntilPortFree();
  Service service(dir.path());
  service.start(Service::Streams::ClosedPipes);
  ASSERT_TRUE(service.waitUntilListening()) << "the service ended";

  // The failed request's line on stdout cannot be written either.
  Client failing;
  ASSERT_TRUE(failing.connected());
  failing.send(request("GET", "/spoiler"));
  Response ignored;
  EXPECT_EQ(failing.readReply(ignored), ReadOutcome::Closed);

  const std::optional<Response> r = exchange(request("GET", "/nospoiler"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
  EXPECT_NE(r->body.find(R"("Seed":"7")"), std::string::npos) << r->body;
  EXPECT_TRUE(service.running());
}

}  // namespace
