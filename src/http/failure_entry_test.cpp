#include "http/failure_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/platform.h"
#include "readers/input_files.h"
#include "support/file_setup.h"

namespace waymarrow {
namespace {

constexpr std::string_view client = "192.0.2.1:4444";
const std::string missingLog = "/nonexistent/waymarrow/Spoiler.log";

// The entry for the failure `raise` throws, as the HTTP layer builds it.
std::string entryFor(void (*raise)(), bool forPeople) {
  try {
    raise();
  } catch (const std::exception& e) {
    return failedRequestEntry(client, failureText(e.what()), &e, forPeople);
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
                           ": " + platform::errorText(test_support::systemErrors().missingFile) +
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
  EXPECT_NE(entry.find(missingLog), std::string::npos) << entry;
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

TEST(FailureEntry, FailureTextCannotMakeASecondEntry) {
  EXPECT_EQ(failureText("open a\nwaymarrow: http: panic serving x\x1b[2J"),
            "open a\\nwaymarrow: http: panic serving x\\x1b[2J");
}

}  // namespace
}  // namespace waymarrow
