// Benchmarks of a whole reply as a client gets it on the realistic input: one
// keep-alive request through the HTTP layer's connection code (parser, host
// check, route, head with its Date, gather write) into a transport that only
// counts what is written, for a kept reply (a hit) and for a reply built
// anew; and the Date header's text alone.
//   served_bench --benchmark_filter='Served/hit'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/error.hpp>

#include "http/connection.h"
#include "http/http_date.h"
#include "inputs.h"
#include "platform/platform.h"
#include "routes/routes.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace {

using namespace waymarrow;

// One request, then the end of the stream; the reply's bytes are counted,
// not kept, as a socket would take them.
class CountingTransport final : public Transport {
 public:
  explicit CountingTransport(const std::string& request) : request_(request) {}

  boost::system::error_code readSome(boost::asio::mutable_buffer into, SteadyClock::time_point,
                                     std::size_t& count) override {
    if (read_) return boost::asio::error::eof;
    read_ = true;
    count = std::min(into.size(), request_.size());
    std::memcpy(into.data(), request_.data(), count);
    return {};
  }
  boost::system::error_code writeAll(std::span<const boost::asio::const_buffer> buffers,
                                     SteadyClock::time_point) override {
    for (const auto& b : buffers) {
      written += b.size();
      benchmark::DoNotOptimize(b.data());
    }
    return {};
  }
  void close() override {}
  void closeAfterRefusal(const Linger&) override {}
  void drop() override {}

  std::size_t written = 0;

 private:
  const std::string& request_;
  bool read_ = false;
};

void served(benchmark::State& state, const RouteTable& routes, std::string target) {
  ConnectionShared shared{.handler = [&routes](std::string_view method, std::string_view t,
                                               std::optional<std::string_view> host) {
    return routeForHost(routes, method, t, host, "bench-machine");
  }};
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost:8000\r\n\r\n";
  const std::string client = "127.0.0.1:50000";
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingTransport transport(request);
    serveConnection(shared, transport, client);
    bytes = transport.written;
  }
  if (bytes < 1000) state.SkipWithError("no report was sent");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void httpDate(benchmark::State& state) {
  std::int64_t seconds = platform::wallClockSeconds();
  for (auto _ : state) {
    std::string date;
    appendHttpDate(date, seconds++);
    benchmark::DoNotOptimize(date.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::tuneAllocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    const test_support::TempDir temp("served-bench");
    const std::string folder = bench::writeInput(temp.path().string(), bench::inputSize("realistic"));
    const Settings settings{folder + "/saves", folder + "/Spoiler.log"};
    const RouteTable kept = makeRoutes(settings);
    const RouteTable built = makeRoutes(settings, KeepReplies::No);
    for (const char* target : {"/spoiler", "/nospoiler"}) {
      const std::string name = std::string(target).substr(1);
      benchmark::RegisterBenchmark(("Served/hit/" + name).c_str(), served, std::cref(kept),
                                   std::string(target));
      benchmark::RegisterBenchmark(("Served/built/" + name).c_str(), served, std::cref(built),
                                   std::string(target));
    }
    benchmark::RegisterBenchmark("HttpDate", httpDate);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::cerr << "served_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
