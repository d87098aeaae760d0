/*
 * Checks that views from a TextStore stay readable after the source text and the first store are
 * gone, as long as a copy of that store lives.
 */
#include "text/text_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace waymarrow {
namespace {

TEST(TextStore, CopiesOutliveTheirSourceAndCopiesOfTheStoreShareThem) {
  std::string_view copy;
  std::string_view adopted;
  TextStore later;
  {
    TextStore store;
    {
      std::string source = "a name longer than any short-string buffer";
      copy = store.copyOf(source);
      // Overwriting the source would show through if `copy` still pointed into it.
      source.assign(source.size(), 'x');
    }
    std::shared_ptr<char[]> buffer(new char[4]{'d', 'o', 'o', 'r'});
    adopted = std::string_view(buffer.get(), 4);
    store.adopt(std::move(buffer));
    EXPECT_TRUE(store.copyOf("").empty());
    later = store;
  }
  EXPECT_EQ(copy, "a name longer than any short-string buffer");
  EXPECT_EQ(adopted, "door");
}

}  // namespace
}  // namespace waymarrow
