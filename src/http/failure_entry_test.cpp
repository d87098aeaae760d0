#include "http/failure_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/platform.h"
#include "readers/input_files.h"
#include "support/file_setup.h"
#include "support/temp_dir.h"

namespace waymarrow {
namespace {

constexpr std::string_view client = "192.0.2.1:4444";

// A log missing from a folder that is there: every system calls that a
// file not found (a missing folder on the way is another error on Windows).
const test_support::TempDir& logFolder() {
  static const test_support::TempDir dir;
  return dir;
}
const std::string missingLog = logFolder().file("Spoiler.log");

// The entry for the failure `raise` throws, as the HTTP layer builds it.
std::string entryFor(void (*raise)(), bool forPeople) {
  try {
    raise();
  } catch (const std::exception& e) {
    return failedRequestEntry(client, describeFailure(e.what(), &e, forPeople), forPeople);
  }
  return "no failure";
}

void spoilerLogMissing() { (void)readSpoilerLog(missingLog); }
void somethingUnexpected() { throw std::logic_error("unexpected"); }

std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(FailureEntry, OnAPipeTheLineAndTheWholeTrace) {
  const std::string entry = entryFor(spoilerLogMissing, false);
  const std::string line = "waymarrow: http: panic serving 192.0.2.1:4444: open " + missingLog +
                           ": " + test_support::systemErrors().missingFile.text() +
                           "\n";
  EXPECT_TRUE(entry.starts_with(line)) << entry;
  // Frames as "name\n\tfile:line", from where the reader raised it.
  EXPECT_NE(entry.find("readSpoilerLog"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\n\t"), std::string::npos) << entry;
  EXPECT_TRUE(entry.ends_with("\n"));
}

TEST(FailureEntry, ForPeopleAnInputFailureIsOneEntryInWords) {
  const std::string entry = entryFor(spoilerLogMissing, true);
  EXPECT_NE(entry.find("The spoiler log is not there: start the seed in the randomizer"),
            std::string::npos)
      << entry;
  // The path as the setting gave it (in the entry's own escaping, which
  // doubles a Windows path's backslashes).
  EXPECT_NE(entry.find("spoilerLocation"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Spoiler.log"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("panic"), std::string::npos) << entry;
  EXPECT_EQ(lineCount(entry), 1u) << entry;
}

TEST(FailureEntry, ForPeopleAnyOtherFailureKeepsTheLineAndTheServicesFrames) {
  const std::string entry = entryFor(somethingUnexpected, true);
  EXPECT_TRUE(entry.starts_with("waymarrow: http: panic serving 192.0.2.1:4444: unexpected\n"))
      << entry;
  EXPECT_NE(entry.find("\n    at "), std::string::npos) << entry;
  EXPECT_EQ(entry.find('\t'), std::string::npos) << entry;
}

// What the entry says after the address is what repeats are told apart by
// and what their counts name: one line, whatever the failure holds.
TEST(FailureEntry, TheFailureIsDescribedInOneLine) {
  const std::logic_error forged("open a\nwaymarrow: http: panic serving x\x1b[2J");
  for (const bool forPeople : {false, true}) {
    const FailedRequest failed = describeFailure(forged.what(), &forged, forPeople);
    EXPECT_EQ(failed.text, "open a\\nwaymarrow: http: panic serving x\\x1b[2J");
    EXPECT_EQ(failed.origin, "");
  }
  try {
    (void)readSpoilerLog("missing\t.log");
    ADD_FAILURE() << "a log that is not there was read";
  } catch (const platform::IoError& e) {
    // The system's words as it gave them: Linux has no such file, Windows
    // takes no tab in a name.
    EXPECT_EQ(describeFailure(e.what(), &e, false).text,
              "open missing\\t.log: " + e.error().text());
    const FailedRequest forPeople = describeFailure(e.what(), &e, true);
    if (e.kind() == platform::IoErrorKind::NotFound) {
      EXPECT_TRUE(forPeople.text.starts_with("The spoiler log is not there: ")) << forPeople.text;
    }
    EXPECT_TRUE(forPeople.text.ends_with(" spoilerLocation=missing\\t.log")) << forPeople.text;
    EXPECT_EQ(forPeople.origin, "spoilerLocation");
  }
}

}  // namespace
}  // namespace waymarrow
