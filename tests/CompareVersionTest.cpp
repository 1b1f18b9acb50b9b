// The four-part version comparison of the firmware gates and the text of four version bytes.
#include <string>

#include <gtest/gtest.h>

#include "families/CompareVersion.h"

namespace {

// One comparison row: the name becomes the test name, and result is the expected value of
// comparing version against minimum, one of -1, 0 or 1.
struct CompareCase {
  const char* name;
  std::string version;
  std::string minimum;
  int result;
};

class Comparison : public testing::TestWithParam<CompareCase> {};

TEST_P(Comparison, GivesTheOrderOfTheFirstFourParts) {
  EXPECT_EQ(CompareVersion(GetParam().version, GetParam().minimum), GetParam().result);
}

// A version with fewer than four parts, or an empty one, compares lower even where zero padding
// would make it equal, while a short minimum is padded with zeros. Parts past the fourth are
// ignored. A part wraps to a byte, so 259 counts as 259 - 256 = 3. A word, an empty part or a
// number beyond an int counts as 0.
INSTANTIATE_TEST_SUITE_P(Versions, Comparison,
                         testing::Values(CompareCase{"Equal", "24.07.03.00", "24.07.03.00", 0},
                                         CompareCase{"LastPartHigher", "24.07.03.01", "24.07.03.00", 1},
                                         CompareCase{"FirstPartHigher", "25.00.00.00", "24.07.03.00", 1},
                                         CompareCase{"ThirdPartLower", "24.07.02.99", "24.07.03.00", -1},
                                         CompareCase{"ThreeParts", "24.7.3", "24.07.03.00", -1},
                                         CompareCase{"FifthPartIgnored", "24.07.03.00.5", "24.07.03.00", 0},
                                         CompareCase{"Empty", "", "24.07.03.00", -1},
                                         CompareCase{"PartWrapsToAByte", "24.07.259.00", "24.07.03.00", 0},
                                         CompareCase{"TrailingDotAddsNoPart", "24.07.03.", "24.07.03.00", -1},
                                         CompareCase{"SpaceAndSignAccepted", " 24.+7.03.00x", "24.07.03.00", 0},
                                         CompareCase{"EmptyPartIsZero", "24..07.03", "24.07.03.00", -1},
                                         CompareCase{"WordIsZero", "24.07.beta.00", "24.07.00.00", 0},
                                         CompareCase{"BeyondAnIntIsZero", "24.07.99999999999.00", "24.07.00.00", 0},
                                         CompareCase{"ShortMinimumPadsWithZero", "24.07.00.01", "24.07", 1},
                                         CompareCase{"WordInMinimumIsZero", "24.07.00.00", "24.07.x.0", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each byte is written in decimal with at least two digits: 7 becomes 07, while 100 and 255 keep
// all three.
TEST(VersionText, WritesTwoDigitsAtLeast) {
  EXPECT_EQ(VersionText({24, 7, 3, 0}), "24.07.03.00");
  EXPECT_EQ(VersionText({100, 0, 255, 9}), "100.00.255.09");
}

}  // namespace
