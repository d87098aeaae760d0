// Benchmarks of the readers' pieces on generated inputs of three sizes: line
// splitting, the two spoiler-log patterns and the hand-written matchers that
// stand in for them, the save pass, both readers, the report's JSON text, and
// one whole route (reader, JSON, body) per endpoint.
// The inputs are written into a fresh temporary folder at start-up and
// removed at the end. Usual Google Benchmark flags apply, e.g.
//   readers_bench --benchmark_filter='ParseWithSpoiler'
#include <benchmark/benchmark.h>

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/locations.h"
#include "game/name_index.h"
#include "inputs.h"
#include "platform/platform.h"
#include "readers/input_files.h"
#include "readers/line_matchers.h"
#include "readers/line_reader.h"
#include "readers/nospoiler.h"
#include "line_patterns.h"
#include "readers/save_pass.h"
#include "readers/spoiler.h"
#include "readers/spoiler_log.h"
#include "report/indent.h"
#include "report/json.h"
#include "report/save.h"
#include "routes/routes.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace waymarrow;

// Holds one input twice, as text in memory and as files under folder, so a benchmark can work with
// or without reading files.
struct Prepared {
  std::string name;
  bench::GeneratedInput input;
  std::string folder;
  std::string saveFolder;
  std::string spoilerLog;
  std::int64_t inputBytes = 0;  // log and newest save together
  std::int64_t inputLines = 0;
};

// The views point into text, which must outlive them. A newline ends a line and doesn't start
// another, so "a\n\nb\n" gives "a", "" and "b", and a last line without a newline still counts.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return lines;
}

// create_directory returns false for a folder that is already there, so a folder is used only when
// this call made it; that matters because main deletes it whole at the end. Other failures throw
// at once instead of being retried.
fs::path makeTempFolder() {
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = fs::temp_directory_path() / ("waymarrow-bench-" + std::to_string(device()));
    if (fs::create_directory(path)) return path;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

void lineReader(benchmark::State& state, const Prepared& p) {
  std::int64_t lines = 0;
  for (auto _ : state) {
    const platform::FileContent log = readSpoilerLog(p.spoilerLog);
    LineReader reader(log.view());
    std::string_view line;
    while (reader.next(line)) {
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.input.spoilerLog.size()));
  state.SetItemsProcessed(lines);
}

// The pattern with the groups the reader asks for, over every line of the log.
void itemPattern(benchmark::State& state, const std::vector<std::string_view>& lines) {
  std::int64_t matches = 0;
  for (auto _ : state) {
    for (std::string_view line : lines) {
      // The groups come back as views into line, so finding their bounds is timed but no text is
      // copied.
      re2::StringPiece mark, area, check;
      if (re2::RE2::PartialMatch(line, itemRegex, &mark, &area, &check)) ++matches;
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.counters["matches/iter"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

// Shares its lines and counter name with entranceMatcher, so the two can be set side by side;
// different counts would mean that pattern and matcher disagree on some line.
void entrancePattern(benchmark::State& state, const std::vector<std::string_view>& lines) {
  std::int64_t matches = 0;
  for (auto _ : state) {
    for (std::string_view line : lines) {
      re2::StringPiece from, to;
      if (re2::RE2::PartialMatch(line, entranceRegex, &from, &to)) ++matches;
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.counters["matches/iter"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

// The hand-written matchers that replace the two patterns on the readers'
// hot path, over the same lines.
void checkMatcher(benchmark::State& state, const std::vector<std::string_view>& lines) {
  std::int64_t matches = 0;
  for (auto _ : state) {
    for (std::string_view line : lines) {
      if (const auto match = matchCheckLine(line)) {
        // Handing part of the match to DoNotOptimize keeps the compiler from dropping the work
        // that finds it; the count alone would need only the yes or no.
        benchmark::DoNotOptimize(match->check.data());
        ++matches;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.counters["matches/iter"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

// The lines are the whole log, so the time includes turning down check lines and headings as well
// as matching pairs.
void entranceMatcher(benchmark::State& state, const std::vector<std::string_view>& lines) {
  std::int64_t matches = 0;
  for (auto _ : state) {
    for (std::string_view line : lines) {
      if (const auto match = matchEntranceLine(line)) {
        benchmark::DoNotOptimize(match->second.data());
        ++matches;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.counters["matches/iter"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

// The spoiler phase's per-line work without the file: seed, checks, pairs.
void spoilerLines(benchmark::State& state, const std::vector<std::string_view>& lines) {
  // Report and pass are new in each iteration: the pass writes into the report, so a reused one
  // would carry the last round's results along. finish comes after the last line and hands back
  // the map.
  for (auto _ : state) {
    Save report = emptySave();
    SpoilerLogPass pass(report);
    for (std::string_view line : lines) pass.apply(line);
    const SpoilerMap spoiler = pass.finish();
    benchmark::DoNotOptimize(spoiler.size());
    benchmark::DoNotOptimize(report.Totals.Checks.Total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

void savePass(benchmark::State& state, const Prepared& p) {
  std::int64_t portals = 0;
  // Both handlers are made outside the loop, so their set-up isn't timed. Scene errors are
  // dropped; portals only get counted.
  SceneErrorHandler onSceneError = [](std::string_view, std::string_view) {};
  PortalHandler onPortal = [&portals](std::string_view door, std::string_view) {
    benchmark::DoNotOptimize(door.data());
    ++portals;
  };
  for (auto _ : state) {
    Save report;
    // Choosing the newest of the three saves and reading it are part of the time.
    const SaveFile save = readNewestSave(p.saveFolder);
    applySave(save, report, onSceneError, onPortal);
    benchmark::DoNotOptimize(save.name.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.input.save.size()));
  state.counters["portals/iter"] = static_cast<double>(portals) / static_cast<double>(state.iterations());
}

// Takes no log path, so its byte rate rests on the save alone, while withSpoiler counts log and
// save together; the two rates aren't on the same footing.
void withoutSpoiler(benchmark::State& state, const Prepared& p) {
  for (auto _ : state) {
    Save report = parseWithoutSpoiler(p.saveFolder);
    benchmark::DoNotOptimize(report.Totals.Entrances.Total);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(p.input.save.size()));
}

void withSpoiler(benchmark::State& state, const Prepared& p) {
  for (auto _ : state) {
    Save report = parseWithSpoiler(p.saveFolder, p.spoilerLog);
    benchmark::DoNotOptimize(report.Totals.Checks.Total);
  }
  state.SetBytesProcessed(state.iterations() * p.inputBytes);
  state.SetItemsProcessed(state.iterations() * p.inputLines);
}

// Exact lookups of fixed names, the game's door and scene names, as the
// readers make them: every name once, plus as many names that are not in the
// tables (a save's unknown doors), in a fixed shuffled order. NameIndex
// against Boost's open-addressing map with its own string hash.
struct NameLookups {
  std::vector<std::pair<std::string_view, std::size_t>> entries;
  std::vector<std::string> misses;  // the text the lookups of misses view
  // Views into the tables and into misses. Moving the whole struct keeps them valid, since the
  // vector hands over its buffer; a copy would still point at the misses of the original.
  std::vector<std::string_view> keys;
};

NameLookups nameLookups() {
  NameLookups n;
  for (const auto& [scene, doors] : allDoors)
    for (const std::string& door : doors) n.entries.emplace_back(door, n.entries.size());
  for (const auto& [raw, display] : sceneNames) n.entries.emplace_back(raw, n.entries.size());
  // A miss is a real name with an ending added, so it agrees with a table entry up to that entry's
  // last letter.
  for (const auto& [name, number] : n.entries) n.misses.push_back(std::string(name) + " (2)");
  for (const auto& [name, number] : n.entries) n.keys.push_back(name);
  // misses must be complete by now: a later push_back could move its strings, and short ones keep
  // their text inside the string object.
  for (const std::string& miss : n.misses) n.keys.push_back(miss);
  // The fixed seed repeats the order from run to run, and as both containers get the same
  // NameLookups, they see the same keys in the same order.
  std::shuffle(n.keys.begin(), n.keys.end(), std::mt19937(7));
  return n;
}

// Find is a template parameter so that the lambda can be inlined; a std::function would add an
// indirect call to each lookup in both measurements.
template <typename Find>
void lookUpNames(benchmark::State& state, const NameLookups& n, Find find) {
  std::size_t found = 0;
  for (auto _ : state) {
    for (std::string_view key : n.keys) found += find(key);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n.keys.size()));
}

void nameIndexLookups(benchmark::State& state, const NameLookups& n) {
  // Built before the timed loop, like the map in flatMapLookups, so only lookups are compared.
  const NameIndex<std::size_t> index(n.entries);
  lookUpNames(state, n, [&](std::string_view key) { return index.find(key) != nullptr; });
}

void flatMapLookups(benchmark::State& state, const NameLookups& n) {
  const boost::unordered_flat_map<std::string_view, std::size_t> map(n.entries.begin(), n.entries.end());
  lookUpNames(state, n, [&](std::string_view key) { return map.find(key) != map.end(); });
}

void reportCompact(benchmark::State& state, const Save& report) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    ReportText out;
    appendReportJson(out, report);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["body_bytes"] = static_cast<double>(bytes);
}

// The indented layout of compact text, as ?pretty replies get it.
void reindented(benchmark::State& state, const std::string& compact) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    appendIndented(out, compact);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["body_bytes"] = static_cast<double>(bytes);
}

// One request's whole work short of the socket: reader, JSON text, body.
void wholeRoute(benchmark::State& state, const RouteTable& routes, std::string target) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    Reply reply = route(routes, "GET", target);
    bytes = reply.body.text.size();
    benchmark::DoNotOptimize(reply.body.text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["body_bytes"] = static_cast<double>(bytes);
}

// A route's file reading alone (listing, opening and reading the save, and
// the log for /spoiler): the part of Route/* that no report building can
// make cheaper.
void routeReads(benchmark::State& state, const Route& route) {
  for (auto _ : state) {
    RouteInputs inputs = route.read();
    benchmark::DoNotOptimize(inputs.save.bytes.data.get());
  }
}

// Generates one input and writes it into `temp`.
Prepared prepare(const fs::path& temp, const bench::InputSize& size) {
  Prepared p;
  p.name = std::string(size.name);
  // writeInput generates the input a second time; both calls use the default seed, so p.input
  // holds the same bytes as the files.
  p.input = bench::generateInput(size);
  p.folder = bench::writeInput(temp.string(), size);
  p.saveFolder = p.folder + "/saves";
  p.spoilerLog = p.folder + "/Spoiler.log";
  p.inputBytes = static_cast<std::int64_t>(p.input.spoilerLog.size() + p.input.save.size());
  p.inputLines = static_cast<std::int64_t>(splitLines(p.input.spoilerLog).size() +
                                           splitLines(p.input.save).size());
  return p;
}

// The readers must take the generated inputs as meant (every check and pair
// counted, the newest save chosen), or the figures would time an error path.
void checkInput(const Prepared& p) {
  // Runs both readers once per input. A mismatch throws, which ends the program before a benchmark
  // starts.
  Save report = parseWithSpoiler(p.saveFolder, p.spoilerLog);
  const bench::GeneratedInput& in = p.input;
  // An entrance line names two ends and the report counts ends, hence the factor 2: 100 lines must
  // give 200. The comparison with saveName shows that the newest save was chosen and not an older
  // slot.
  bool ok = report.Totals.Checks.Total == in.checkLines &&
            report.Totals.Entrances.Total == 2 * in.entranceLines &&
            report.Debug.SpoilerSeed == in.seed && report.Debug.Seed == in.seed &&
            report.Debug.Name == in.saveName && report.Debug.EntranceRando;
  Save plain = parseWithoutSpoiler(p.saveFolder);
  // Without the log there's no exact number to hold the entrances against, so any above 0 will do;
  // the seed still has to match.
  ok = ok && plain.Totals.Entrances.Total > 0 && plain.Debug.Seed == in.seed;
  if (!ok)
    throw std::runtime_error("the readers do not read the generated " + p.name +
                             " input as expected (checks " + std::to_string(report.Totals.Checks.Total) +
                             " of " + std::to_string(in.checkLines) + ", entrance ends " +
                             std::to_string(report.Totals.Entrances.Total) + " of " +
                             std::to_string(2 * in.entranceLines) + ")");
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator set up as the service sets it up at start-up.
  platform::tuneAllocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  fs::path temp;
  try {
    temp = makeTempFolder();
    std::vector<Prepared> prepared;
    for (const auto& size : bench::inputSizes()) prepared.push_back(prepare(temp, size));
    // Logs with the areas alternating line by line, for the spoiler route
    // alone: its cost per line should not grow with the log.
    std::vector<Prepared> interleaved;
    for (const auto& size : bench::interleavedSizes()) interleaved.push_back(prepare(temp, size));
    for (const auto& p : prepared) checkInput(p);
    for (const auto& p : interleaved) checkInput(p);
    const Prepared& realistic = prepared[1];
    const std::vector<std::string_view> realisticLines = splitLines(realistic.input.spoilerLog);
    const Save realisticReport = parseWithSpoiler(realistic.saveFolder, realistic.spoilerLog);
    std::string realisticCompact;
    appendReportJson(realisticCompact, realisticReport);
    // Routes that build every reply (memo_bench times the kept replies).
    std::vector<RouteTable> routes;
    for (const auto& p : prepared)
      routes.push_back(makeRoutes(Settings{p.saveFolder, p.spoilerLog}, KeepReplies::No));
    std::vector<RouteTable> interleavedRoutes;
    for (const auto& p : interleaved)
      interleavedRoutes.push_back(makeRoutes(Settings{p.saveFolder, p.spoilerLog}, KeepReplies::No));

    for (const auto& p : prepared)
      benchmark::RegisterBenchmark(("LineReader/" + p.name).c_str(), lineReader, std::cref(p));
    benchmark::RegisterBenchmark("ItemRegex/realistic", itemPattern, std::cref(realisticLines));
    benchmark::RegisterBenchmark("EntranceRegex/realistic", entrancePattern, std::cref(realisticLines));
    benchmark::RegisterBenchmark("CheckMatcher/realistic", checkMatcher, std::cref(realisticLines));
    benchmark::RegisterBenchmark("EntranceMatcher/realistic", entranceMatcher, std::cref(realisticLines));
    benchmark::RegisterBenchmark("SpoilerLines/realistic", spoilerLines, std::cref(realisticLines));
    for (const auto& p : prepared)
      benchmark::RegisterBenchmark(("SavePass/" + p.name).c_str(), savePass, std::cref(p));
    for (const auto& p : prepared)
      benchmark::RegisterBenchmark(("ParseWithoutSpoiler/" + p.name).c_str(), withoutSpoiler, std::cref(p));
    for (const auto& p : prepared)
      benchmark::RegisterBenchmark(("ParseWithSpoiler/" + p.name).c_str(), withSpoiler, std::cref(p));
    const NameLookups names = nameLookups();
    benchmark::RegisterBenchmark("NameLookup/NameIndex", nameIndexLookups, std::cref(names));
    benchmark::RegisterBenchmark("NameLookup/unordered_flat_map", flatMapLookups, std::cref(names));
    benchmark::RegisterBenchmark("ReportJson/compact/realistic", reportCompact, std::cref(realisticReport));
    benchmark::RegisterBenchmark("ReportJson/reindented/realistic", reindented, std::cref(realisticCompact));
    for (std::size_t i = 0; i < prepared.size(); ++i) {
      benchmark::RegisterBenchmark(("Route/nospoiler/" + prepared[i].name).c_str(), wholeRoute,
                                   std::cref(routes[i]), std::string("/nospoiler"));
      benchmark::RegisterBenchmark(("Route/spoiler/" + prepared[i].name).c_str(), wholeRoute,
                                   std::cref(routes[i]), std::string("/spoiler"));
    }
    for (std::size_t i = 0; i < prepared.size(); ++i) {
      benchmark::RegisterBenchmark(("Reads/nospoiler/" + prepared[i].name).c_str(), routeReads,
                                   std::cref(routes[i][1]));
      benchmark::RegisterBenchmark(("Reads/spoiler/" + prepared[i].name).c_str(), routeReads,
                                   std::cref(routes[i][0]));
    }
    // The indented layout (?pretty) on the realistic input (routes[1]).
    benchmark::RegisterBenchmark("Route/pretty/nospoiler/realistic", wholeRoute, std::cref(routes[1]),
                                 std::string("/nospoiler?pretty"));
    benchmark::RegisterBenchmark("Route/pretty/spoiler/realistic", wholeRoute, std::cref(routes[1]),
                                 std::string("/spoiler?pretty"));

    for (std::size_t i = 0; i < interleaved.size(); ++i) {
      benchmark::RegisterBenchmark(("Route/spoiler/" + interleaved[i].name).c_str(), wholeRoute,
                                   std::cref(interleavedRoutes[i]), std::string("/spoiler"))
          ->Unit(benchmark::kMillisecond);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::cerr << "readers_bench: " << e.what() << "\n";
    if (!temp.empty()) fs::remove_all(temp);
    return 1;
  }
  fs::remove_all(temp);
  return 0;
}
