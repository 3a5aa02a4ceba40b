#include <gtest/gtest.h>
TEST(MediaPlayer, Placeholder) {}
