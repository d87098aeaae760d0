#include "game/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace waymarrow {
namespace {

// Names alike in length and in their first and last eight bytes hash alike:
// sixteen of them share one probe chain and must still be told apart.
TEST(NameIndex, FindsExactNamesAmongLookAlikes) {
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'p'; ++c) names.push_back(std::string("Fortress ") + c + " Exit Door");
  names.push_back("short");
  names.push_back("x");
  std::vector<std::pair<std::string_view, int>> entries;
  for (std::size_t i = 0; i < names.size(); ++i) entries.emplace_back(names[i], static_cast<int>(i));
  const NameIndex<int> index(entries);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int* found = index.find(names[i]);
    ASSERT_NE(found, nullptr) << names[i];
    EXPECT_EQ(*found, static_cast<int>(i)) << names[i];
  }
  for (const char* missing : {"Fortress q Exit Door", "Fortress a Exit Doo", "Fortress a Exit Door ", "fortress a Exit Door",
                              "shor", "shorT", "", "xx"}) {
    EXPECT_EQ(index.find(missing), nullptr) << missing;
  }
  EXPECT_EQ(index.find(std::string_view("x\0", 2)), nullptr);
}

TEST(NameIndex, EmptyIndexFindsNothing) {
  const NameIndex<int> index({});
  EXPECT_EQ(index.find(""), nullptr);
  EXPECT_EQ(index.find("a"), nullptr);
}

}  // namespace
}  // namespace waymarrow
