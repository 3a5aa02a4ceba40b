// The name cleaner and its counter, with the cases of mixed conventions.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/import/qv7_string_cleaner.h"

namespace {

using QV7::ALStringCleaner;

// One row gives a raw name, the three switches in the order cleanString takes them, and the text
// expected back. The switch for the counter number is not in the row: the loop passes false, so no
// number ends up in `cleaned`.
struct CleanCase {
  const char* name;
  bool lower, ascii, spaces;
  const char* cleaned;
};

TEST(Qv7CleanerTest, CleansInOrderLowerBlanksBytes)
{
  // Blanks go before the byte filter, which drops a blank like any other byte it does not keep:
  // "a/b c" is "abc" without the blank switch, but "ab_c" with it, since the underscore passes.
  // Blanks are not merged: the three that end the Tab row give three underscores.
  const CleanCase cases[] = {
      {"Left Hand", true, true, true, "left_hand"},
      {"a/b c", false, true, false, "abc"},
      {"a/b c", false, true, true, "ab_c"},
      {"M\xc3\xbcller Hand", true, true, true, "mller_hand"},  // UTF-8: both bytes dropped
      {"Caf\xe9 \xe0", true, true, true, "cafe_a"},            // Latin-1 letters mapped
      {"\xe8\xe9\xea\xeb\xe0\xe6\xe7\xe7", false, true, false, "eeeeaa"},
      {"Tab\tNew\nLine\r\v\f", false, false, true, "Tab_New_Line___"},
      {"A B", false, false, false, "A B"},
      {"Wheel.L-2_x", true, true, true, "wheel.l-2_x"},
  };
  for (const CleanCase& c : cases)
    EXPECT_EQ(ALStringCleaner::cleanString(c.name, false, c.lower, c.ascii, c.spaces), c.cleaned) << c.name;
  // With true and a fill character, dropped bytes are replaced instead: the blank and the slash
  // each become '#', while \xe9 still maps to e.
  EXPECT_EQ(ALStringCleaner::cleanASCII("a b/\xe9", true, '#'), "a#b#e");
  EXPECT_EQ(ALStringCleaner::cleanSpaces("a b\tc", false, '_'), "abc");
  EXPECT_EQ(ALStringCleaner::toLowerCase("AbC\xc9"), "abc\xc9");
}

TEST(Qv7CleanerTest, OneCounterNumbersNamesAndRestarts)
{
  // The counter is static and shared, so it must start from 0 here whatever ran before.
  ALStringCleaner::resetUID();
  EXPECT_EQ(ALStringCleaner::cleanString("Left Hand", true, true, true, true), "left_hand0");
  EXPECT_EQ(ALStringCleaner::cleanString("Left Hand", true, true, true, true), "left_hand1");
  EXPECT_EQ(ALStringCleaner::getUID(), "2");
  // The two names took 0 and 1 and getUID took 2, so this takes 3. curentUID reads 4 twice because
  // it does not advance.
  EXPECT_EQ(ALStringCleaner::getFirstID(), 3u);
  EXPECT_EQ(ALStringCleaner::curentUID(), "4");
  EXPECT_EQ(ALStringCleaner::curentUID(), "4");
  ALStringCleaner::resetUID();
  EXPECT_EQ(ALStringCleaner::getUID(), "0");
  EXPECT_EQ(ALStringCleaner::curentUID(), "1");
  ALStringCleaner::resetUID();
}

TEST(Qv7CleanerTest, BoneNamesCompareAcrossConventions)
{
  // The side stays in the name ("l thigh"), and ForeArm becomes lowerarm on its own but not inside
  // leftforearm.
  const std::pair<const char*, const char*> cases[] = {
      {"mixamorig:LeftForeArm", "leftforearm"},
      {"Bip01 L Thigh", "l thigh"},
      {"Armature|Spine_end", "spine"},
      {"Bone_ForeArm", "lowerarm"},
      {"jnt_Calf_def", "lowerleg"},
      {"a/b\\Clav", "clavicle"},
      {"  Head  ", "head"},
  };
  for (const auto& [name, normalised] : cases) EXPECT_EQ(ALStringCleaner::normalizeBoneName(name), normalised) << name;
}

}  // namespace
