#include "report/text_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace waymarrow {
namespace {

template <typename V>
std::vector<std::pair<std::string, V>> entries(const TextMap<V>& map) {
  std::vector<std::pair<std::string, V>> out;
  for (const auto& [key, value] : map) out.emplace_back(std::string(key), value);
  return out;
}

TEST(TextMap, KeysComeOutInUnsignedByteOrder) {
  TextMap<int> map;
  for (const char* key : {"b", "\xff", "a", "ab", "", "B", "a\x80", "a ", "a'"}) map[key] = 1;
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.emplace_back(key);
  // A prefix comes first; bytes above 0x7F sort after ASCII (unsigned).
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "a ", "a'", "ab", "a\x80", "b", "\xff"}));
}

TEST(TextMap, AKeyGivenAgainKeepsOneEntryWithTheNewValue) {
  TextMap<std::string> map;
  map.insert_or_assign("door", std::string("first"));
  map.insert_or_assign("other", std::string("x"));
  const auto [at, added] = map.insert_or_assign("door", std::string("second"));
  EXPECT_FALSE(added);
  EXPECT_EQ(at->first, "door");
  EXPECT_EQ(at->second, "second");
  EXPECT_EQ(map.size(), 2u);
  map["door"] = "third";
  EXPECT_EQ(map.at("door"), "third");
  EXPECT_EQ(map.size(), 2u);
}

TEST(TextMap, LookupsFindOnlyExactKeys) {
  TextMap<bool> map{{"Chest", true}, {"Chest 2", false}};
  EXPECT_TRUE(map.contains("Chest"));
  EXPECT_EQ(map.count("Chest 2"), 1u);
  EXPECT_EQ(map.count("chest"), 0u);
  EXPECT_EQ(map.count("Chest "), 0u);
  EXPECT_EQ(map.find("Ches"), map.end());
  EXPECT_THROW((void)map.at("Chest 3"), std::out_of_range);
  const TextMap<bool>& constMap = map;
  EXPECT_FALSE(constMap.at("Chest 2"));
  EXPECT_EQ(constMap.find("Zzz"), constMap.end());
  // operator[] of a new key makes a zero value.
  EXPECT_FALSE(map["New"]);
  EXPECT_EQ(map.size(), 3u);
}

TEST(TextMap, ValuesCanBeChangedInPlace) {
  TextMap<std::string> map{{"b", "2"}, {"a", "1"}};
  for (auto&& [key, value] : map) value += "!";
  map.begin()->second += "?";
  EXPECT_EQ(entries(map), (std::vector<std::pair<std::string, std::string>>{{"a", "1!?"}, {"b", "2!"}}));
}

TEST(TextMap, CopiesAreIndependent) {
  TextMap<TextMap<bool>> outer;
  outer["Shop"]["Potion"] = true;
  TextMap<TextMap<bool>> copy = outer;
  copy["Shop"]["Potion"] = false;
  copy["Shop"]["Key"] = true;
  copy["Swamp"];
  EXPECT_TRUE(outer.at("Shop").at("Potion"));
  EXPECT_EQ(outer.size(), 1u);
  EXPECT_EQ(outer.at("Shop").size(), 1u);
  EXPECT_EQ(copy.at("Shop").size(), 2u);
}

TEST(TextMap, EqualityIgnoresTheOrderOfInsertion) {
  TextMap<int> a{{"x", 1}, {"y", 2}};
  TextMap<int> b;
  b["y"] = 7;  // overwritten below: the stale value plays no part
  b["x"] = 1;
  b["y"] = 2;
  EXPECT_EQ(a, b);
  b["y"] = 3;
  EXPECT_FALSE(a == b);
  b["y"] = 2;
  b["z"] = 0;
  EXPECT_FALSE(a == b);
}

TEST(TextMap, TextValuesAreCopiesTheMapOwns) {
  TextMap<std::string_view> map;
  {
    std::string door = "Stick House Exit";
    map["Cube Cave Exit"] = door;
    map.insert_or_assign(std::string("Stick House Exit"), std::string("Cube Cave Exit"));
    door.assign(door.size(), '#');
  }
  map["Other"] = "x";
  map["Other"] = "";
  EXPECT_EQ(map.at("Cube Cave Exit"), "Stick House Exit");
  EXPECT_EQ(map.at("Stick House Exit"), "Cube Cave Exit");
  EXPECT_TRUE(map.at("Other").empty());

  TextMap<std::string_view> copy = map;
  copy["Cube Cave Exit"] = "Elsewhere";
  EXPECT_EQ(map.at("Cube Cave Exit"), "Stick House Exit");
  EXPECT_EQ(copy.at("Cube Cave Exit"), "Elsewhere");
  EXPECT_EQ(map, (TextMap<std::string_view>{{"Other", ""}, {"Stick House Exit", "Cube Cave Exit"},
                                            {"Cube Cave Exit", "Stick House Exit"}}));
}

// insertAll gives what inserting the same entries one by one gives, also
// into a map that holds entries already, and with keys that share their
// first eight or sixteen bytes or differ only after them; in batches of a
// few dozen (sorted on the stack) and of hundreds and thousands.
TEST(TextMap, InsertAllMatchesInsertingOneByOne) {
  using namespace std::string_literals;
  std::mt19937 random(99);
  const std::vector<std::string> stems = {"", "a", "ab", "\x80", "abcdefgh", "abcdefgh\0"s, "abcdefghi",
                                          "abcdefgh\xff", "\xff\xff\xff\xff\xff\xff\xff\xff", "a\0"s,
                                          "[Northeast] Hero", "[Northeast] Hero Relic", "[Northeast] Hero\0"s,
                                          "[Northwest] ", "[North] Chest"};
  for (int round = 0; round < 60; ++round) {
    const std::size_t batchSize = round < 50 ? 40 : (round % 2 == 0 ? 300 : 2000);
    TextMap<std::string_view> together;
    TextMap<std::string_view> oneByOne;
    for (int i = 0; i < round % 4; ++i) {
      const std::string key = stems[random() % stems.size()] + std::to_string(i);
      together[key] = "old";
      oneByOne[key] = "old";
    }
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < batchSize; ++i) {
      std::string text = stems[random() % stems.size()];
      // A random tail, sometimes empty, so that keys repeat as well.
      for (std::size_t k = random() % 4; k > 0; --k) text += "z\x7f\x80 "[random() % 4];
      texts.push_back(std::move(text));
    }
    std::vector<std::pair<std::string_view, std::string_view>> batch;
    for (std::size_t i = 0; i < texts.size(); ++i) batch.emplace_back(texts[i], texts[(i * 7) % texts.size()]);
    together.insertAll(batch);
    for (const auto& [key, value] : batch) oneByOne.insert_or_assign(key, value);
    ASSERT_EQ(together, oneByOne) << "round " << round;
    ASSERT_EQ(together.size(), oneByOne.size());
  }
}

// Against std::map on a long random sequence of inserts and overwrites,
// in ascending runs (the append path) and in random order (the insert path).
TEST(TextMap, AgreesWithStdMap) {
  std::mt19937 random(12345);
  TextMap<int> map;
  std::map<std::string, int> reference;
  for (int step = 0; step < 3000; ++step) {
    std::string key;
    const std::size_t length = random() % 4;
    for (std::size_t i = 0; i < length; ++i) key += static_cast<char>("ab\x7f\x80\xff"[random() % 5]);
    if (step % 3 == 0) key = "~" + std::to_string(1000 + step);  // ascending run
    const int value = static_cast<int>(random() % 100);
    map.insert_or_assign(key, value);
    reference[key] = value;
  }
  ASSERT_EQ(map.size(), reference.size());
  auto expected = reference.begin();
  for (const auto& [key, value] : map) {
    EXPECT_EQ(key, expected->first);
    EXPECT_EQ(value, expected->second);
    ++expected;
  }
}

}  // namespace
}  // namespace waymarrow
