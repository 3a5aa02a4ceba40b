// Ordered matching of a log: each part must occur after the end of the one
// matched before it, so one line never matches two parts.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// Success, or a failure naming the first part not found in order and where
// the search for it began.
::testing::AssertionResult inOrder(const std::string& text, std::initializer_list<std::string> parts);
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& parts);
