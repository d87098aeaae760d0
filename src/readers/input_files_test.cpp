#include "readers/input_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/reader_checks.h"

namespace waymarrow {
namespace {

using test_support::setModificationTime;
using test_support::TempDir;

class SaveSelection : public ::testing::Test {
 protected:
  // A save file with the given modification time.
  std::string save(const std::string& name, std::int64_t seconds, long nanoseconds = 0) {
    const std::string path = dir_.write(name, "seed|" + name + "\n");
    setModificationTime(path, seconds, nanoseconds);
    return path;
  }
  std::string folder() const { return dir_.path().string(); }

  TempDir dir_;
  static constexpr std::int64_t t = 1'700'000'000;
};

TEST_F(SaveSelection, EqualTimesTakeTheFirstNameInByteOrder) {
  save("b.tunic", t, 5);
  save("a.tunic", t, 5);
  save("B.tunic", t, 5);
  // On Windows "B.tunic" is the file "b.tunic" written anew.
  EXPECT_EQ(mostRecentSave(folder()), test_support::namesIgnoreCase ? "a.tunic" : "B.tunic");
}

// One step of the file system's resolution apart: nanoseconds on Linux,
// 100 ns on Windows.
TEST_F(SaveSelection, NewestWinsAtNanosecondResolution) {
  const long tick = test_support::timeResolutionNanos;
  save("a.tunic", t, 5 * tick);
  save("z.tunic", t, 6 * tick);
  save("m.tunic", t - 1, test_support::keptNanoseconds(999'999'999));
  EXPECT_EQ(mostRecentSave(folder()), "z.tunic");
}

TEST_F(SaveSelection, NewestFirstNameBeatsOlderLaterNames) {
  save("a.tunic", t + 1);
  save("b.tunic", t);
  save("c.tunic", t);
  EXPECT_EQ(mostRecentSave(folder()), "a.tunic");
}

TEST_F(SaveSelection, OnlyNamesEndingInTheExactSuffixQualify) {
  save("old.tunic", t);
  save("x.TUNIC", t + 10);
  save("x.Tunic", t + 10);
  save("x.tunic.bak", t + 10);
  save("tunic", t + 10);
  save("x.tunicx", t + 10);
  EXPECT_EQ(mostRecentSave(folder()), "old.tunic");
  save(".tunic", t + 1);
  EXPECT_EQ(mostRecentSave(folder()), ".tunic");
}

TEST_F(SaveSelection, SymlinkCompetesWithItsOwnTime) {
  WAYMARROW_NEEDS_SYMLINKS();
  save("a.tunic", t);
  const std::string target = dir_.write("target", "seed|target\n");
  setModificationTime(target, t + 100);
  ASSERT_EQ(test_support::makeSymlink(target, dir_.file("link.tunic")), "");
  setModificationTime(dir_.file("link.tunic"), t - 100);
  EXPECT_EQ(mostRecentSave(folder()), "a.tunic");
  setModificationTime(dir_.file("link.tunic"), t + 1);
  EXPECT_EQ(mostRecentSave(folder()), "link.tunic");
}

TEST_F(SaveSelection, DirectoryCompetesLikeAFile) {
  save("a.tunic", t);
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("z.tunic")));
  setModificationTime(dir_.file("z.tunic"), t + 1);
  EXPECT_EQ(mostRecentSave(folder()), "z.tunic");
}

TEST_F(SaveSelection, TimesBefore1970StillBeatTheStart) {
  save("old.tunic", std::int64_t{-86400} * 365 * 100);
  EXPECT_EQ(mostRecentSave(folder()), "old.tunic");
}

TEST_F(SaveSelection, NoSaveFileGivesEmptyName) {
  EXPECT_EQ(mostRecentSave(folder()), "");
  save("notes.txt", t);
  EXPECT_EQ(mostRecentSave(folder()), "");
}

TEST_F(SaveSelection, UnlistableFolderRaises) {
  const std::string missing = dir_.file("missing");
  try {
    mostRecentSave(missing);
    FAIL() << "no exception";
  } catch (const platform::IoError& error) {
    EXPECT_EQ(std::string(error.what()),
              "open " + missing + ": " + test_support::systemErrors().missingFolder.text());
  }
  EXPECT_THROW(mostRecentSave(""), platform::IoError);
  EXPECT_THROW(mostRecentSave(save("file.tunic", t)), platform::IoError);
}

class InputFiles : public ::testing::Test {
 protected:
  std::string folder() const { return dir_.path().string(); }

  TempDir dir_;
};

TEST_F(InputFiles, FilesAreReadWholeAndTheNewestSaveWithItsName) {
  // Over several of the blocks a file used to be read in, with bytes that
  // no text reading may change.
  std::string log = std::string("Seed: 1\r\n\0\xff\x1a\n", 14);
  while (log.size() < 100'000) log += "\tx Overworld - Chest: item " + std::to_string(log.size()) + "\r\n";
  EXPECT_EQ(readSpoilerLog(dir_.write("Spoiler.log", log)).view(), log);
  const platform::FileContent empty = readSpoilerLog(dir_.write("empty.log", ""));
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.view(), "");

  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("saves")));
  const std::string saves = dir_.file("saves");
  // A folder that holds no save yet: no name, no bytes, no failure.
  dir_.write("saves/notes.txt", "seed|1\n");
  SaveFile save = readNewestSave(saves);
  EXPECT_EQ(save.name, "");
  EXPECT_EQ(save.bytes.size, 0u);

  setModificationTime(dir_.write("saves/a.tunic", "seed|a\n"), 1'000);
  setModificationTime(dir_.write("saves/b.tunic", "seed|b\nlast line"), 2'000);
  save = readNewestSave(saves + "//");
  EXPECT_EQ(save.name, "b.tunic");
  EXPECT_EQ(save.bytes.view(), "seed|b\nlast line");

  // An empty newest save has its name and no bytes.
  setModificationTime(dir_.write("saves/c.tunic", ""), 3'000);
  save = readNewestSave(saves);
  EXPECT_EQ(save.name, "c.tunic");
  EXPECT_EQ(save.bytes.size, 0u);

  if (test_support::canMakeSymlinks) {
    ASSERT_EQ(test_support::makeSymlink(dir_.file("Spoiler.log"), dir_.file("saves/d.tunic")), "");
    setModificationTime(dir_.file("saves/d.tunic"), 4'000);
    save = readNewestSave(saves);
    EXPECT_EQ(save.name, "d.tunic");
    EXPECT_EQ(save.bytes.view(), log);
  }
}

// The message of the IoError that `read` raises, "no exception", or
// "blocked" when it has not returned within ten seconds: it then runs on a
// thread of its own, and `fifo`, once opened for writing, lets it go on.
std::string failureOf(const std::function<void()>& read, const std::string& fifo = "") {
  std::packaged_task<std::string()> task([&read] {
    try {
      read();
      return std::string("no exception");
    } catch (const platform::IoError& error) {
      return std::string(error.what());
    }
  });
  std::future<std::string> result = task.get_future();
  std::thread thread(std::move(task));
  const bool done = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!done && !fifo.empty()) test_support::releaseFifoReader(fifo);
  thread.join();
  return done ? result.get() : "blocked";
}

// Only regular files are read: anything else fails the request at the open,
// naming the path, and never waits for a writer nor reads without end. A
// file over the size limit fails before its bytes are held.
TEST_F(InputFiles, WhatIsNoRegularFileOrTooLargeFailsNamingThePath) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("saves")));
  const std::string saves = dir_.file("saves");
  setModificationTime(dir_.write("saves/old.tunic", "seed|1\n"), 1'000);
  // A sparse file: no disk is used for its size.
  const std::string huge = dir_.write("huge", "");
  std::filesystem::resize_file(huge, platform::maxWholeFileBytes + 1);
  const std::string tooLarge = ": file too large (limit 256 MiB)";
  const std::string notRegular = ": not a regular file";

  struct Case {
    const char* name;
    bool applies;
    std::function<std::string()> setUp;  // returns the path a reader fails on
    bool asSave;                         // set up as the newest save, or given as the log
  };
  const auto newest = [&](const std::string& name) {
    setModificationTime(saves + "/" + name, 2'000);
    return saves + "/" + name;
  };
  const std::vector<Case> cases = {
      {"folder as the log", true, [&] { return folder(); }, false},
      {"folder named like a save", true,
       [&] {
         std::filesystem::create_directory(saves + "/dir.tunic");
         return newest("dir.tunic");
       },
       true},
      {"link to a folder as the newest save", test_support::canMakeSymlinks,
       [&] {
         test_support::makeSymlink(folder(), saves + "/link.tunic");
         return newest("link.tunic");
       },
       true},
      {"fifo as the log", test_support::canMakeFifos,
       [&] {
         EXPECT_EQ(test_support::makeFifo(dir_.file("log.fifo")), "");
         return dir_.file("log.fifo");
       },
       false},
      {"fifo as the newest save", test_support::canMakeFifos,
       [&] {
         EXPECT_EQ(test_support::makeFifo(saves + "/pipe.tunic"), "");
         return newest("pipe.tunic");
       },
       true},
      {"endless device as the log", !test_support::testsRunOnWindows, [] { return std::string("/dev/urandom"); },
       false},
      {"empty device as the log", !test_support::testsRunOnWindows, [] { return std::string("/dev/null"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.applies) continue;
    const std::string path = c.setUp();
    const std::string failure = failureOf(
        [&] {
          if (c.asSave)
            readNewestSave(saves);
          else
            readSpoilerLog(path);
        },
        path);
    EXPECT_EQ(failure, "open " + path + notRegular);
    // Out of the way of the next case.
    if (c.asSave) std::filesystem::remove(path);
  }

  EXPECT_EQ(failureOf([&] { readSpoilerLog(huge); }), "read " + huge + tooLarge);
  std::filesystem::rename(huge, saves + "/huge.tunic");
  EXPECT_EQ(failureOf([&] { readNewestSave(saves); }), "read " + newest("huge.tunic") + tooLarge);
  std::filesystem::remove(saves + "/huge.tunic");
  EXPECT_EQ(readNewestSave(saves).name, "old.tunic");
}

TEST_F(InputFiles, FilesThatCannotBeOpenedFailWithTheSystemsReason) {
  const std::string missingText = test_support::systemErrors().missingFile.text();
  EXPECT_EQ(failureOf([&] { readSpoilerLog(dir_.file("missing.log")); }),
            "open " + dir_.file("missing.log") + ": " + missingText);
  EXPECT_THROW(readSpoilerLog(""), platform::IoError);
  EXPECT_THROW(readNewestSave(dir_.file("missing")), platform::IoError);
  EXPECT_THROW(readNewestSave(""), platform::IoError);
  // A save that is listed and then cannot be opened: a dangling link.
  if (!test_support::canMakeSymlinks) return;
  ASSERT_EQ(test_support::makeSymlink("nowhere", dir_.file("dangling.tunic")), "");
  EXPECT_EQ(failureOf([&] { readNewestSave(folder()); }), "open " + dir_.file("dangling.tunic") + ": " + missingText);
}


// One request's reading through the budget and the watch, with short limits.
class RequestReading : public ::testing::Test {
 protected:
  RequestReading() {
    std::filesystem::create_directory(dir_.file("saves"));
    dir_.write("saves/Slot_0.tunic", std::string(300, 's'));
    dir_.write("Spoiler.log", std::string(700, 'l'));
  }
  std::shared_ptr<InputReading> reading(std::size_t budget, std::chrono::milliseconds waitLimit,
                                        std::chrono::milliseconds stallAfter = std::chrono::hours(1)) {
    return std::make_shared<InputReading>(budget, stallAfter, waitLimit);
  }
  RequestFiles read(const std::shared_ptr<InputReading>& r, bool withLog = true) {
    return readRequestFiles(r, saves_, withLog ? &log_ : nullptr);
  }
  // The IoError that reading raises, if any.
  std::optional<platform::IoError> raised(const std::shared_ptr<InputReading>& r) {
    try {
      read(r);
    } catch (const platform::IoError& e) {
      return e;
    }
    return std::nullopt;
  }
  // Its message, or "no exception".
  std::string failure(const std::shared_ptr<InputReading>& r) {
    const std::optional<platform::IoError> e = raised(r);
    return e ? e->what() : "no exception";
  }

  TempDir dir_;
  const std::string saves_ = dir_.file("saves");
  const std::string log_ = dir_.file("Spoiler.log");
};

TEST_F(RequestReading, BothFilesAreHeldInTheBudgetAsLongAsTheirBytes) {
  const auto r = reading(1000, std::chrono::seconds(10));
  {
    const RequestFiles files = read(r);
    EXPECT_EQ(files.save.name, "Slot_0.tunic");
    EXPECT_EQ(files.save.bytes.view(), std::string(300, 's'));
    EXPECT_EQ(files.log.view(), std::string(700, 'l'));
    EXPECT_EQ(r->budget.held(), 1000u);
    const RequestFiles copy = files;  // a kept copy keeps them held
    EXPECT_EQ(r->budget.held(), 1000u);
  }
  EXPECT_EQ(r->budget.held(), 0u);
  // Without the log, the save alone; an empty folder holds nothing.
  EXPECT_EQ(read(r, false).log.size, 0u);
  std::filesystem::remove(dir_.file("saves/Slot_0.tunic"));
  const RequestFiles none = read(r, false);
  EXPECT_EQ(none.save.name, "");
  EXPECT_EQ(r->budget.held(), 0u);
  // A failure after the open releases nothing it did not hold.
  EXPECT_THROW(readRequestFiles(r, dir_.file("missing"), &log_), platform::IoError);
  EXPECT_EQ(r->budget.held(), 0u);
}

TEST_F(RequestReading, ARequestThatFindsNoRoomBeforeItsDeadlineFailsAsBusy) {
  const auto r = reading(1000, std::chrono::milliseconds(20));
  {
    const std::optional<FileBudget::Reservation> other = r->budget.reserve(500, InputReading::Clock::now());
    ASSERT_TRUE(other);
    // Named by the larger of its files.
    const std::optional<platform::IoError> busy = raised(r);
    ASSERT_TRUE(busy);
    EXPECT_EQ(std::string(busy->what()), "read " + log_ + ": the service is busy reading large files for other requests");
    EXPECT_EQ(busy->kind(), platform::IoErrorKind::Busy);
    EXPECT_EQ(busy->input(), platform::ServiceInput::SpoilerLog);
  }
  EXPECT_EQ(failure(r), "no exception");
  // A request larger than the whole budget is read when it is alone.
  EXPECT_EQ(failure(reading(10, std::chrono::milliseconds(20))), "no exception");
}

TEST_F(RequestReading, ARequestForAFileOnADriveThatDoesNotAnswerFailsNamingIt) {
  const auto r = reading(1000, std::chrono::milliseconds(20), std::chrono::milliseconds(0));
  const std::string save = saves_ + "/Slot_0.tunic";
  const std::pair<std::string, platform::ServiceInput> inputs[] = {
      {log_, platform::ServiceInput::SpoilerLog},
      {saves_, platform::ServiceInput::SaveFolder},
      {save, platform::ServiceInput::SaveFile}};
  for (const auto& [path, input] : inputs) {
    SCOPED_TRACE(path);
    std::promise<void> answer;
    std::promise<void> entered;
    // A call on the path that does not return until the drive answers.
    auto stalled = std::async(std::launch::async, [&] {
      r->calls.run(path, "read", InputReading::Clock::now(), [&] {
        entered.set_value();
        answer.get_future().wait();
      });
    });
    entered.get_future().wait();
    // Each is opened first (the folder: listed).
    const std::optional<platform::IoError> e = raised(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(std::string(e->what()), "open " + path + ": " + platform::driveNotAnsweringError.text());
    EXPECT_EQ(e->kind(), platform::IoErrorKind::NotAnswering);
    EXPECT_EQ(e->input(), input);
    answer.set_value();
    stalled.get();
    EXPECT_EQ(failure(r), "no exception");
  }
}

}  // namespace
}  // namespace waymarrow
