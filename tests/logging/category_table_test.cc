#include <gtest/gtest.h>

#include <string>

#include "logging/log.h"
#include "logging/logger.h"

namespace Kest {
namespace {

TEST(LoggingCategoryTableTest, BuiltInNamesAndMaskRendering) {
  CategoryTable table;
  const struct {
    uint64_t mask;
    const char* names;
  } cases[] = {
      {0, ""},
      {kCategoryDbg, "DBG"},
      {kCategoryDbg | kCategoryGen, "DBG;GEN"},
      {kCategoryTst | kCategoryXtr | kCategoryDbg, "DBG;XTR;TST"},
      {kCategoryPrf | kCategoryMem | kCategoryDsk | kCategoryNet, "PRF;MEM;DSK;NET"},
      {uint64_t{1} << 9, "???"},
      {(uint64_t{1} << 63) | kCategoryGen, "GEN;???"},
  };
  for (const auto& c : cases) EXPECT_EQ(table.Names(c.mask), c.names) << c.mask;
}

TEST(LoggingCategoryTableTest, RegistrationComparesThreeCharactersAndStopsAtSixtyFour) {
  CategoryTable table;
  EXPECT_EQ(table.Register("DBG"), kCategoryDbg);
  EXPECT_EQ(table.Register("NETWORK"), kCategoryNet);  // only "NET" is compared
  EXPECT_EQ(table.Register("LOC"), uint64_t{1} << 8);
  EXPECT_EQ(table.Register("LOC"), uint64_t{1} << 8);
  EXPECT_EQ(table.Register("LOCAL"), uint64_t{1} << 8);
  EXPECT_EQ(table.Register("AB"), 0u);  // too short to be a name
  EXPECT_EQ(table.Register(nullptr), 0u);
  EXPECT_EQ(table.Names(uint64_t{1} << 8), "LOC");

  // Fill the rest of the table with distinct names.
  for (size_t index = 9; index < CategoryTable::kCapacity; ++index) {
    const std::string name = {'Z', static_cast<char>('A' + index / 26),
                              static_cast<char>('A' + index % 26)};
    ASSERT_EQ(table.Register(name.c_str()), uint64_t{1} << index) << name;
  }
  EXPECT_EQ(table.Register("NEW"), 0u);  // a 65th name is refused
  EXPECT_EQ(table.Register("LOC"), uint64_t{1} << 8);  // existing names still resolve
  EXPECT_EQ(table.Names(uint64_t{1} << 63), "ZCL");
}

TEST(LoggingCategoryTableTest, ProcessWideTableHasLocAtBitEight) {
  EXPECT_EQ(RegisterLogCategory("LOC"), kCategoryLoc);
  EXPECT_EQ(RegisterLogCategory("LOC"), 256u);
  EXPECT_EQ(Logger::RegisterCategory("LOC"), 256u);
  EXPECT_EQ(Logger::CategoryNames(kCategoryLoc | kCategoryGen), "GEN;LOC");
}

}  // namespace
}  // namespace Kest
