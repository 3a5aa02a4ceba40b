// The main of the unit-test binaries. Before every test it runs the reset
// of the highest layer the binary links (KIVO_TEST_RESET, set by
// kivo_add_tests), which puts every layer's state back as the process
// started it: a binary passes whole and shuffled, not only one test per
// process.
#include <gtest/gtest.h>

#ifndef KIVO_TEST_RESET
#error "KIVO_TEST_RESET must name the reset of the binary's highest layer"
#endif

void KIVO_TEST_RESET();

namespace {

class ResetBetweenTests : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { KIVO_TEST_RESET(); }
};

}  // namespace

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
  return RUN_ALL_TESTS();
}
