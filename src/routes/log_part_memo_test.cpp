#include "routes/log_part_memo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/locations.h"
#include "routes/reply_memo.h"
#include "support/file_setup.h"
#include "support/log_capture.h"

namespace waymarrow {
namespace {

using test_support::contentOf;

std::size_t warningsIn(const test_support::LogCapture& capture) {
  std::size_t count = 0;
  for (const auto& entry : capture.entries()) count += entry.at("msg") == "Ignoring unknown check location";
  return count;
}

const std::string log = "Seed: 7\n\tx Cube Cave - Chest: Fairy\n\t- Nowhere - Chest: Fairy\n";

TEST(LogPartMemo, TheSameBytesGiveTheKeptPartAndItsWarningsAgain) {
  LogPartMemo memo;
  const test_support::LogCapture capture;
  const auto first = memo.partOf(contentOf(log), "Spoiler.log");
  EXPECT_EQ(first->report.Debug.SpoilerSeed, "7");
  EXPECT_TRUE(first->report.Scenes.at("Cube Cave").Checks.at("Chest"));
  EXPECT_EQ(warningsIn(capture), 1u);

  // Other buffers, the same bytes: the kept part, its warning logged again.
  const auto again = memo.partOf(contentOf(log), "Spoiler.log");
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(warningsIn(capture), 2u);

  // One byte changed, the size the same: read anew.
  std::string changed = log;
  changed[6] = '8';
  const auto other = memo.partOf(contentOf(changed), "Spoiler.log");
  EXPECT_NE(other.get(), first.get());
  EXPECT_EQ(other->report.Debug.SpoilerSeed, "8");
  EXPECT_EQ(first->report.Debug.SpoilerSeed, "7");  // a part still in use stays whole
  EXPECT_EQ(memo.partOf(contentOf(changed), "Spoiler.log").get(), other.get());
  EXPECT_EQ(memo.partOf(contentOf(log), "Spoiler.log")->report.Debug.SpoilerSeed, "7");

  const auto empty = memo.partOf({}, "Spoiler.log");
  EXPECT_EQ(memo.partOf({}, "Spoiler.log").get(), empty.get());
  EXPECT_EQ(empty->report.Totals.Checks.Total, 0);
}

TEST(LogPartMemo, ALogTooLargeToKeepIsReadEveryTime) {
  LogPartMemo memo;
  std::string large = log;
  large.resize(ReplyMemo::maxInputBytes + 1, '\n');
  const platform::FileContent content = contentOf(large);
  const auto first = memo.partOf(content, "Spoiler.log");
  EXPECT_EQ(first->report.Totals.Checks.Total, 1);
  EXPECT_NE(memo.partOf(content, "Spoiler.log").get(), first.get());
}

}  // namespace
}  // namespace waymarrow
