/*
 * Checks the facility registry: which ids yield an object, and what price, attack flag and label
 * that object reports. The fixture starts the shared headless platform before a test asks for the
 * list. The price table feeds one parameterised test per row, while the plain tests loop over ids
 * 0 to 19 themselves.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <cstring>
#include <string>

#include "game/FacilityList.h"
#include "tests/game/SharedHeadlessPlatform.h"

namespace {

class FacilityRegistry : public ::testing::Test {
 protected:
  void SetUp() override { StartSharedHeadlessPlatform(); }
};

TEST_F(FacilityRegistry, OnlyIdsZeroToNineteenExistAndEachIsOneObject) {
  FacilityList* list = FacilityList::Instance();
  EXPECT_EQ(list, FacilityList::Instance());
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, and the
  // braced list needs elements of one type.
  for (int id : {-1, 20, 1000, -2147483647 - 1}) EXPECT_EQ(list->CreateFacilityFromId(id), nullptr) << id;
  for (int id = 0; id < 20; ++id) {
    FacilityBase* kind = list->CreateFacilityFromId(id);
    ASSERT_NE(kind, nullptr) << id;
    EXPECT_EQ(kind, list->CreateFacilityFromId(id)) << id;
    EXPECT_EQ(kind->Width(), 1);
    EXPECT_EQ(kind->Height(), 1);
  }
}

struct KindCase {
  int Id;
  int Price;
  bool Attack;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << "id " << c.Id; }

const KindCase kKinds[] = {
    {0, 10, false},    {1, 50, false},   {2, 100, false},  {3, 200, false},  {4, 1000, false},
    {5, 10000, false}, {6, 300, false},  {7, 700, false},  {8, 2500, false}, {9, 10000, false},
    {10, 500, false},  {11, 300, true},  {12, 300, true},  {13, 300, true},  {14, 400, true},
    {15, 200, true},   {16, 400, true},  {17, 200, true},  {18, 1000, false}, {19, 800, true},
};

// WithParamInterface adds only the parameter; the fixture base already brings ::testing::Test and
// SetUp.
class FacilityKind : public FacilityRegistry, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FacilityKind, PriceAttackFlagAndLabelAgree) {
  const KindCase& c = GetParam();
  const FacilityBase* kind = FacilityList::Instance()->CreateFacilityFromId(c.Id);
  EXPECT_EQ(kind->RequiredPeach(), c.Price);
  EXPECT_EQ(kind->IsAttack(), c.Attack);
  // The shop shows the label and charges RequiredPeach: the label must name that price.
  const std::string label = kind->Name();
  // The text around the number pins both ends, so a price of 100 does not match a label that says
  // 1000P.
  EXPECT_NE(label.find("\n消費:" + std::to_string(c.Price) + "P\n"), std::string::npos) << label;
  EXPECT_EQ(label.find("効果:"), label.rfind("効果:")) << label;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, FacilityKind, ::testing::ValuesIn(kKinds),
                         [](const auto& testInfo) { return "Id" + std::to_string(testInfo.param.Id); });

TEST_F(FacilityRegistry, LabelsKeepTheirPercentSignsAndTheOneSpace) {
  FacilityList* list = FacilityList::Instance();
  for (int id = 0; id < 20; ++id) {
    const char* label = list->CreateFacilityFromId(id)->Name();
    // Comparing two booleans tests both directions: id 18 must contain a space and the other ids
    // must not.
    EXPECT_EQ(std::strchr(label, ' ') != nullptr, id == 18) << label;
    EXPECT_EQ(std::strchr(label, '%') != nullptr, id == 14 || id == 16) << label;
  }
  EXPECT_STREQ(list->CreateFacilityFromId(18)->Name(), "スーパー肥料\n消費:1000P\n効果:5秒間 +100PPC");
}

}  // namespace
