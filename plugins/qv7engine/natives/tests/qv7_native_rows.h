// A package's natives as registered, checked against the expected table:
// each row's name and signature in order, and its count equal to the
// signature's arity.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/tests/plugin_harness.h"

struct Qv7ExpectedNative {
  const char* name;
  const char* signature;
};
struct Qv7ExpectedConstant {
  const char* name;
  int32_t value;
};

// The rows from index at on.
template <size_t N>
void qv7ExpectNativeRows(const std::vector<RegisteredRow>& rows, const Qv7ExpectedNative (&want)[N], size_t at)
{
  ASSERT_LE(at + N, rows.size()) << want[0].name;
  for (size_t i = 0; i < N; i++) {
    const RegisteredRow& r = rows[at + i];
    EXPECT_EQ(r.name, want[i].name) << i;
    EXPECT_EQ(r.signature, want[i].signature) << r.name;
    EXPECT_EQ(r.argc, qv7sig::arity(r.signature)) << r.name;
  }
}
// The rows from the one named as the first expected native on.
template <size_t N>
void qv7ExpectNativeRows(const std::vector<RegisteredRow>& rows, const Qv7ExpectedNative (&want)[N])
{
  const auto first =
      std::find_if(rows.begin(), rows.end(), [&](const RegisteredRow& r) { return r.name == want[0].name; });
  ASSERT_NE(first, rows.end()) << want[0].name;
  qv7ExpectNativeRows(rows, want, static_cast<size_t>(first - rows.begin()));
}
// A package's whole table: its integer constants from the one named first
// on, each with its value, then its natives right after them.
template <size_t C, size_t N>
void qv7ExpectPackageRows(const std::vector<RegisteredRow>& rows, const Qv7ExpectedConstant (&constants)[C],
                          const Qv7ExpectedNative (&natives)[N])
{
  const auto first =
      std::find_if(rows.begin(), rows.end(), [&](const RegisteredRow& r) { return r.name == constants[0].name; });
  ASSERT_NE(first, rows.end()) << constants[0].name;
  const size_t at = static_cast<size_t>(first - rows.begin());
  ASSERT_LE(at + C + N, rows.size());
  for (size_t i = 0; i < C; i++)
    EXPECT_EQ(rows[at + i], (RegisteredRow{constants[i].name, -1, "I", ITOO(constants[i].value)})) << i;
  qv7ExpectNativeRows(rows, natives, at + C);
}
