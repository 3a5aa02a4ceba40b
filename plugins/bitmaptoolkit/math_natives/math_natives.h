// "math_toolkit.pkg": smoother objects for scripts. Each `ObjSmoother` owns
// its smoother (ar/smoother.h) and holds it in a pointer block, cleared by
// the type's destroy callback so that natives on a kept value answer nil.
// All of it runs on the VM thread.
#pragma once
#include <cstdint>

#include "plugins/plugin_table.h"

// The package's object type number, taken at load.
struct MathTypes {
  int OBJSMOOTHERKIVO = -1;
  void reset() { *this = MathTypes(); }
};
extern MathTypes MATHtypes;

constexpr int MATH_TOOLKIT_ROWS = 20;
extern const NativeDefinition mathToolkitRows[MATH_TOOLKIT_ROWS];

int destroySmootherObj(Mmachine* m, int64_t handle, int32_t value);

int _CRsmoother(Mmachine* m);
int _CLRsmoother(Mmachine* m);
int _DSsmoother(Mmachine* m);
int _PUSHsmootherValue1(Mmachine* m);
int _PUSHsmootherValue2(Mmachine* m);
int _PUSHsmootherValue3(Mmachine* m);
int _GETsmootherSmoothedValue1(Mmachine* m);
int _GETsmootherSmoothedValue2(Mmachine* m);
int _GETsmootherSmoothedValue3(Mmachine* m);
int _GETsmootherExtrapolatedValue1(Mmachine* m);
int _GETsmootherExtrapolatedValue2(Mmachine* m);
int _GETsmootherExtrapolatedValue3(Mmachine* m);
