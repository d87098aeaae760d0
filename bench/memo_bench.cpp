// Benchmarks of the kept replies on the realistic input, per route and
// layout: a hit (the files are as the last reply was built from), a miss (the
// save differs from the kept one in its last byte only, so the comparison
// runs to the end before the report is built), the same request building
// every reply (no replies kept: what every request cost before), and a save
// rewritten before every request (with and without kept replies; the write
// is part of the time). Counters give the sizes a kept entry holds.
//   memo_bench --benchmark_filter='Hit|Miss'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "inputs.h"
#include "platform/platform.h"
#include "routes/routes.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace {

using namespace waymarrow;

struct Input {
  std::string saveFolder;
  std::string spoilerLog;
  std::string savePath;
  std::string save;  // the newest save's bytes
};

struct Endpoint {
  std::string target;
  std::size_t route;  // index in the table
  bool pretty;
};

const Route& routeOf(const RouteTable& routes, const Endpoint& e) { return routes.at(e.route); }
ReplyMemo& memoOf(const Route& r, const Endpoint& e) { return e.pretty ? *r.indentedMemo : *r.compactMemo; }

void sendOne(benchmark::State& state, const RouteTable& routes, const Endpoint& e, std::size_t& bytes) {
  Reply reply = route(routes, "GET", e.target);
  if (reply.status != 200) state.SkipWithError("not 200");
  bytes = reply.body.text.size();
  benchmark::DoNotOptimize(reply.body.text.data());
}

// The entry that the route's present inputs find.
void entryCounters(benchmark::State& state, const Route& route, const ReplyMemo& memo) {
  const RouteInputs read = route.read();
  const auto entry = memo.find(read.save.name, read.save.bytes.view(), read.log.view());
  if (entry == nullptr) return;
  state.counters["entry_body_bytes"] = static_cast<double>(entry->body.text.size());
  state.counters["entry_input_bytes"] =
      static_cast<double>(entry->inputs.save.size() + entry->inputs.log.size());
  state.counters["entry_log_entries"] = static_cast<double>(entry->logged.size());
}

void hit(benchmark::State& state, const Input& in, Endpoint e) {
  const RouteTable routes = makeRoutes(Settings{in.saveFolder, in.spoilerLog});
  std::size_t bytes = 0;
  sendOne(state, routes, e, bytes);  // builds and keeps the reply
  for (auto _ : state) sendOne(state, routes, e, bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  entryCounters(state, routeOf(routes, e), memoOf(routeOf(routes, e), e));
}

void miss(benchmark::State& state, const Input& in, Endpoint e) {
  RouteTable routes = makeRoutes(Settings{in.saveFolder, in.spoilerLog});
  Route& r = routes.at(e.route);
  const RouteInputs read = r.read();
  // Inputs of the same sizes as the files, the save's last byte changed.
  std::string save(read.save.bytes.view());
  if (save.empty()) throw std::runtime_error("the realistic save is empty");
  save.back() ^= 1;
  const auto saveCopy = std::make_shared<const std::string>(std::move(save));
  const auto logCopy = std::make_shared<const std::string>(read.log.view());
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto memo = std::make_shared<ReplyMemo>();
    memo->publish({.saveName = read.save.name,
                   .save = *saveCopy,
                   .log = *logCopy,
                   .saveOwner = saveCopy,
                   .logOwner = logCopy},
                  SharedText{}, {});
    (e.pretty ? r.indentedMemo : r.compactMemo) = std::move(memo);
    state.ResumeTiming();
    sendOne(state, routes, e, bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void buildEvery(benchmark::State& state, const Input& in, Endpoint e) {
  const RouteTable routes = makeRoutes(Settings{in.saveFolder, in.spoilerLog}, KeepReplies::No);
  std::size_t bytes = 0;
  for (auto _ : state) sendOne(state, routes, e, bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The save rewritten before every request, alternately with one of two
// versions (a key line's value differs), as a game saving on every request
// would.
void saveChanges(benchmark::State& state, const Input& in, Endpoint e, KeepReplies keep) {
  const RouteTable routes = makeRoutes(Settings{in.saveFolder, in.spoilerLog}, keep);
  const std::string versions[2] = {in.save + "extra line|1\n", in.save + "extra line|2\n"};
  std::size_t bytes = 0;
  std::size_t round = 0;
  for (auto _ : state) {
    {
      std::ofstream out(in.savePath, std::ios::binary | std::ios::trunc);
      out << versions[round++ % 2];
    }
    sendOne(state, routes, e, bytes);
  }
  std::ofstream(in.savePath, std::ios::binary | std::ios::trunc) << in.save;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  platform::tuneAllocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    const test_support::TempDir temp("memo-bench");
    const std::string folder = bench::writeInput(temp.path().string(), bench::inputSize("realistic"));
    const bench::GeneratedInput generated = bench::generateInput(bench::inputSize("realistic"));
    const Input in{folder + "/saves", folder + "/Spoiler.log", folder + "/saves/" + generated.saveName,
                   generated.save};
    const std::vector<Endpoint> endpoints = {{"/spoiler", 0, false},
                                             {"/spoiler?pretty", 0, true},
                                             {"/nospoiler", 1, false},
                                             {"/nospoiler?pretty", 1, true}};
    for (const Endpoint& e : endpoints) {
      const std::string name = e.target.substr(1);
      benchmark::RegisterBenchmark(("Hit/" + name).c_str(), hit, std::cref(in), e);
      benchmark::RegisterBenchmark(("Miss/" + name).c_str(), miss, std::cref(in), e);
      benchmark::RegisterBenchmark(("BuildEvery/" + name).c_str(), buildEvery, std::cref(in), e);
    }
    for (const Endpoint& e : {endpoints[0], endpoints[2]}) {
      const std::string name = e.target.substr(1);
      benchmark::RegisterBenchmark(("SaveChanges/kept/" + name).c_str(), saveChanges, std::cref(in), e,
                                   KeepReplies::Yes);
      benchmark::RegisterBenchmark(("SaveChanges/none/" + name).c_str(), saveChanges, std::cref(in), e,
                                   KeepReplies::No);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::cerr << "memo_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
