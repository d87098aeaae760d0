#include "readers/line_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/reader_checks.h"

namespace waymarrow {
namespace {

// The lines of `text`, split from a buffer of exactly its size, so that a
// look past its end shows under the address sanitizer; `stoppedAt` gets the
// line where reading stopped. Once ended, the reader stays ended.
std::vector<std::string> readText(const std::string& text, std::size_t* stoppedAt = nullptr) {
  const std::unique_ptr<char[]> bytes(new char[text.size()]);
  text.copy(bytes.get(), text.size());
  LineReader reader(std::string_view(bytes.get(), text.size()));
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  EXPECT_FALSE(reader.next(line));
  if (stoppedAt != nullptr) *stoppedAt = reader.stoppedAtLine();
  return lines;
}

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

TEST(LineReader, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  const std::vector<SplitCase> cases = {
      {"empty file", "", {}},
      {"lone line feed", "\n", {""}},
      {"final line feed opens no line", "a\nb\n", {"a", "b"}},
      {"last line without line feed", "a\nb", {"a", "b"}},
      {"empty lines in between", "a\n\n\nb\n", {"a", "", "", "b"}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"carriage return at end of file", "a\nb\r", {"a", "b"}},
      {"lone carriage return", "\r", {""}},
      {"only one carriage return dropped", "a\r\r\n", {"a\r"}},
      {"carriage return inside a line stays", "a\rb\n", {"a\rb"}},
      {"blanks kept", "  a \t\n\tb ", {"  a \t", "\tb "}},
      {"nul and invalid utf-8 kept", std::string("a\0b\xff\xfe\n", 6), {std::string("a\0b\xff\xfe", 5)}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(readText(c.text), c.lines) << c.name;
  }
}

TEST(LineReader, LongestLineIsReadAndOneByteMoreEndsTheReading) {
  const std::string max(LineReader::maxLineBytes, 'x');
  const std::string over(LineReader::maxLineBytes + 1, 'y');
  const std::string maxLessOne(LineReader::maxLineBytes - 1, 'z');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    std::size_t stoppedAt;  // the over-long line's number, 0 for none
  };
  const std::vector<Case> cases = {
      {"65535 bytes then line feed", "a\n" + max + "\nb\n", {"a", max, "b"}, 0},
      {"65536 bytes then line feed", "a\n" + over + "\nb\n", {"a"}, 2},
      {"65534 bytes and crlf", maxLessOne + "\r\nb\n", {maxLessOne, "b"}, 0},
      {"carriage return counts toward the limit", "a\n" + max + "\r\nb\n", {"a"}, 2},
      {"last line of 65535 bytes without line feed", "a\n" + max, {"a", max}, 0},
      {"last line of 65536 bytes without line feed", "a\n" + over, {"a"}, 2},
      {"last line of 65535 bytes with a carriage return", "a\n" + max + "\r", {"a"}, 2},
      {"too long as the first line", over + "\nb\n", {}, 1},
      {"empty lines count", "\n\r\n\n" + over, {"", "", ""}, 4},
      {"a line feed far past the limit", "a\n" + over + over + over + "\n", {"a"}, 2},
  };
  for (const Case& c : cases) {
    std::size_t stoppedAt = 99;
    const std::vector<std::string> lines = readText(c.text, &stoppedAt);
    EXPECT_EQ(lines.size(), c.lines.size()) << c.name;
    EXPECT_TRUE(lines == c.lines) << c.name;
    EXPECT_EQ(stoppedAt, c.stoppedAt) << c.name;
  }
}

TEST(LineReader, WarnsOfAnOverlongLineWithTheFileAndTheLine) {
  const std::string text = "a\nb\n" + std::string(LineReader::maxLineBytes + 1, 'x') + "\nc\n";
  test_support::LogCapture capture;
  LineReader reader(text);
  std::string_view line;
  while (reader.next(line)) {
  }
  warnIfStopped(reader, "saves/1.tunic");
  LineReader whole("a\nb\n");
  while (whole.next(line)) {
  }
  warnIfStopped(whole, "other");
  const std::vector<boost::json::object> entries = capture.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(test_support::member(entries[0], "level"), "warn");
  EXPECT_EQ(test_support::member(entries[0], "msg"), "Line too long: reading stopped");
  EXPECT_EQ(test_support::member(entries[0], "file"), "saves/1.tunic");
  EXPECT_EQ(entries[0].at("line"), 3);
}

// Longest lines, carriage returns and short lines at many offsets of a
// large input come out whole.
TEST(LineReader, LinesStraddlingBlockBoundaries) {
  constexpr std::size_t block = 256 * 1024;
  const std::string full(LineReader::maxLineBytes, 'x');  // with its line feed: 65536 bytes

  std::vector<std::pair<std::string, std::string>> parts;  // line, ending
  std::size_t offset = 0;
  auto add = [&](std::string line, std::string ending) {
    offset += line.size() + ending.size();
    parts.emplace_back(std::move(line), std::move(ending));
  };
  // Three longest lines after a short one, then a line whose carriage return
  // is the last byte of the first block and whose line feed opens the second.
  add("ab", "\n");
  for (int k = 0; k < 3; ++k) add(full, "\n");
  add(std::string(block - 1 - offset, 'c'), "\r\n");
  ASSERT_EQ(offset, block + 1);
  // A longest line that starts 10 bytes before the end of the second block.
  while (offset + full.size() + 1 <= 2 * block - 10) add(full, "\n");
  add(std::string(2 * block - 10 - offset - 1, 'd'), "\n");
  ASSERT_EQ(offset, 2 * block - 10);
  add(full, "\n");
  // Many short lines across the third block, then a last line without a line
  // feed that ends exactly at a block boundary.
  for (int k = 0; offset < 3 * block - 1000; ++k) add("line " + std::to_string(k), k % 2 ? "\r\n" : "\n");
  add(std::string(3 * block - offset, 'e'), "");
  ASSERT_EQ(offset, 3 * block);

  std::string text;
  std::vector<std::string> expected;
  for (const auto& [line, ending] : parts) {
    text += line + ending;
    expected.push_back(line);
  }
  const std::vector<std::string> lines = readText(text);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    ASSERT_EQ(lines[k].size(), expected[k].size()) << "line " << k;
    ASSERT_EQ(lines[k], expected[k]) << "line " << k;
  }
}

TEST(LineReader, OverlongLineAfterSeveralBlocksKeepsTheLinesBefore) {
  constexpr std::size_t block = 256 * 1024;
  std::string text;
  std::vector<std::string> expected;
  for (int k = 0; text.size() < block + 5000; ++k) {
    expected.push_back("entry " + std::to_string(k));
    text += expected.back() + "\n";
  }
  text += std::string(LineReader::maxLineBytes + 1, 'x') + "\nafter\n";
  EXPECT_EQ(readText(text), expected);
}

// Lines of every length near powers of two and the limit, after short
// lines that shift where they start, come out whole, with and without a
// carriage return.
TEST(LineReader, LinesLongerThanTheStartingBufferComeOutWhole) {
  const std::vector<std::size_t> lengths = {32766, 32767, 32768, 32769, 40000, 65533, 65534, 65535};
  std::string text;
  std::vector<std::string> expected;
  for (std::size_t shift = 0; shift < 3; ++shift) {
    for (const std::size_t length : lengths) {
      expected.push_back(std::string(shift + 1, 's'));
      text += expected.back() + "\n";
      expected.push_back(std::string(length, static_cast<char>('a' + expected.size() % 26)));
      // Every other long line ends in a carriage return, which counts toward
      // the limit.
      const bool crlf = expected.size() % 4 == 0 && expected.back().size() < LineReader::maxLineBytes;
      text += expected.back() + (crlf ? "\r\n" : "\n");
    }
  }
  const std::vector<std::string> lines = readText(text + "end");
  expected.push_back("end");
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t k = 0; k < lines.size(); ++k) ASSERT_TRUE(lines[k] == expected[k]) << "line " << k;
}

}  // namespace
}  // namespace waymarrow
