#include "routes/reply_memo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace waymarrow {
namespace {

// Bytes in a buffer of their own, as a file read gives them.
std::shared_ptr<const char[]> bufferOf(const std::string& text) {
  // One byte more than the text, for the terminating null copied with it; an empty text still gets
  // a buffer. The views made from it use the text's own size and leave the null out.
  std::shared_ptr<char[]> buffer(new char[text.size() + 1]);
  std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
  return buffer;
}

// The views own nothing: the two shared pointers keep the bytes alive once the caller's are gone.
// The name is a view of the argument, so it must live until publish has copied it into the entry.
// A null log with size 0 gives an empty view.
MemoInputs inputsOf(const std::string& name, const std::shared_ptr<const char[]>& save,
                    std::size_t saveSize, const std::shared_ptr<const char[]>& log, std::size_t logSize) {
  return {.saveName = name,
          .save = {save.get(), saveSize},
          .log = {log.get(), logSize},
          .saveOwner = save,
          .logOwner = log};
}

// A body in a buffer of its own, as a build gives it.
RecordedEntries oneWarning(const std::string& msg) {
  RecordedEntries entries(1);
  entries[0].level = LogLevel::Warn;
  entries[0].msg = msg;
  return entries;
}

TEST(ReplyMemo, FindsOnlyTheExactInputsItWasBuiltFrom) {
  const std::string saveText = "seed|1\nrandomizer entered portal A|1\n";
  const std::string logText = "Seed: 1\n  x Area - Check: Item\n";
  ReplyMemo memo;
  EXPECT_EQ(memo.find("Slot_0.tunic", saveText, logText), nullptr);  // nothing yet
  const auto save = bufferOf(saveText);
  const auto log = bufferOf(logText);
  const SharedText body = sharedText("{\"a\":1}\n");
  memo.publish(inputsOf("Slot_0.tunic", save, saveText.size(), log, logText.size()), body,
               oneWarning("w"));

  std::string changedLast = saveText;
  changedLast.back() = '\r';
  std::string changedFirst = logText;
  changedFirst[0] = 's';
  struct Case {
    const char* what;
    std::string name, save, log;
    bool hit;
  };
  const Case cases[] = {
      {"same bytes, other buffers", "Slot_0.tunic", saveText, logText, true},
      {"another save name", "Slot_1.tunic", saveText, logText, false},
      {"the name's prefix", "Slot_0.tuni", saveText, logText, false},
      {"save's last byte differs", "Slot_0.tunic", changedLast, logText, false},
      {"save cut short", "Slot_0.tunic", saveText.substr(0, saveText.size() - 1), logText, false},
      {"save longer", "Slot_0.tunic", saveText + "\n", logText, false},
      {"log's first byte differs", "Slot_0.tunic", saveText, changedFirst, false},
      {"no log", "Slot_0.tunic", saveText, "", false},
      {"save and log swapped", "Slot_0.tunic", logText, saveText, false},
      {"save bytes end where the log begins", "Slot_0.tunic", saveText + logText, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = memo.find(c.name, c.save, c.log);
    EXPECT_EQ(found != nullptr, c.hit);
    if (found) {
      EXPECT_EQ(found->body.owner, body.owner);  // the very body, not a copy
      EXPECT_EQ(found->body.text.data(), body.text.data());
      ASSERT_EQ(found->logged.size(), 1u);
      EXPECT_EQ(found->logged[0].msg, "w");
    }
  }
}

TEST(ReplyMemo, EmptyInputsAreInputsToo) {
  ReplyMemo memo;
  memo.publish({}, sharedText("{}\n"), {});
  EXPECT_NE(memo.find("", "", ""), nullptr);
  EXPECT_EQ(memo.find("", "x", ""), nullptr);
  EXPECT_EQ(memo.find("a", "", ""), nullptr);
}

TEST(ReplyMemo, EntryKeepsItsInputsAndARepliesBodyOutlivesANewerEntry) {
  ReplyMemo memo;
  SharedText first = sharedText("body 1");
  {
    const auto save = bufferOf("version 1");
    memo.publish(inputsOf("s", save, 9, nullptr, 0), first, {});
  }
  // The caller's buffer is gone; the entry still compares against its bytes.
  ASSERT_NE(memo.find("s", "version 1", ""), nullptr);

  const auto save2 = bufferOf("version 2");
  memo.publish(inputsOf("s", save2, 9, nullptr, 0), sharedText("body 2"), {});
  EXPECT_EQ(memo.find("s", "version 1", ""), nullptr);
  ASSERT_NE(memo.find("s", "version 2", ""), nullptr);
  EXPECT_EQ(memo.find("s", "version 2", "")->body.text, "body 2");
  EXPECT_EQ(first.text, "body 1");  // a reply still sending the old body keeps it
}

TEST(ReplyMemo, InputsAboveTheLimitAreNotKept) {
  constexpr std::size_t limit = ReplyMemo::maxInputBytes;
  EXPECT_TRUE(memoisable(0, 0));
  EXPECT_TRUE(memoisable(limit, 0));
  EXPECT_TRUE(memoisable(0, limit));
  EXPECT_TRUE(memoisable(limit / 2, limit - limit / 2));
  EXPECT_FALSE(memoisable(limit + 1, 0));
  EXPECT_FALSE(memoisable(1, limit));
  EXPECT_FALSE(memoisable(SIZE_MAX, 2));  // no wrap-around in the sum

  const std::string big(limit + 1, 'x');
  const auto save = bufferOf(big);
  ReplyMemo memo;
  memo.publish({.saveName = "small", .save = "abc"}, sharedText("small body"), {});
  memo.publish(inputsOf("big", save, big.size(), nullptr, 0), sharedText("big body"), {});
  EXPECT_EQ(memo.find("big", big, ""), nullptr);
  // What was kept before stays, still checked against its own bytes.
  const auto kept = memo.find("small", "abc", "");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->body.text, "small body");
}

TEST(ReplyMemo, ConcurrentFindsAndPublishesAlwaysPairABodyWithItsInputs) {
  // Three versions of the inputs; a version's body names it. Every thread
  // reads some version, and either finds an entry or "builds" and publishes.
  const std::vector<std::string> versions = {"save version 0", "save version 1 (longer)", "save version 2"};
  ReplyMemo memo;
  std::atomic<int> wrong{0};
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string& text = versions[(i / 7 + t) % versions.size()];
        const auto save = bufferOf(text);
        SharedText body;
        if (auto entry = memo.find("slot", {save.get(), text.size()}, "")) {
          body = entry->body;
          ++hits;
        } else {
          body = sharedText("body of " + text);
          memo.publish(inputsOf("slot", save, text.size(), nullptr, 0), body, {});
        }
        if (body.text != "body of " + text) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // How many lookups found an entry is up to the scheduler: a figure.
  RecordProperty("hits", hits.load());
}

}  // namespace
}  // namespace waymarrow
