// "QV7Kivo.pkg": the engine's script types, its 69 core natives and its 67
// constants, in their fixed order.
#pragma once
#include <vector>

#include "kernel/native.h"

constexpr int QV7_PACKAGE_ROWS = 151;

// The rows of "QV7Kivo.pkg", built once.
const std::vector<NativeDefinition>& QV7packageRows();
