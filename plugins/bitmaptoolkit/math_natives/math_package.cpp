// The package's registration and its natives. Float arguments are value
// words read as floats, a NaN counting as 0; float results follow the
// natives' rule (ar_answers.h).
#include <cmath>

#include "plugins/bitmaptoolkit/ar/smoother.h"
#include "plugins/bitmaptoolkit/ar_answers.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/math_natives/math_natives.h"

// Registers the smoother type, its constants and its natives with the VM, and runs those natives
// on the VM's stack. A script creates a smoother on a channel, pushes samples into it and reads
// back smoothed or extrapolated values; the push and get natives are thin wrappers over
// pushSamples and answerValue. The object's block holds an ISmoother pointer, and the smoother's
// own type tag decides which typed class it is cast to. LoadMathToolkit has to run before a
// smoother is created, because it fills the type number shared through this variable.
MathTypes MATHtypes;

namespace {

// The value kinds and methods, as the smoothers number them.
enum { SMOOTHER_TYPE_UNDEFINED, SMOOTHER_TYPE_FLOAT, SMOOTHER_TYPE_VEC2, SMOOTHER_TYPE_VEC3 };
// Scripts see these numbers through the rows below, so changing one changes what existing scripts
// pass.
enum { SMOOTHER_METHOD_UNDEFINED, SMOOTHER_METHOD_LINEAR, SMOOTHER_METHOD_DOUBLEEXP };

// The getters reach this text too, through smootherOnTop, so their nil objects are also logged
// under the clear native's name.
const char* const NIL_SMOOTHER = "_CLRsmoother: error ! smoother is NIL !\n";
// All three push natives log under the clear native's name.
const char* const NIL_PUSH = "_CLRsmoother: error ! value or smoother is NIL !\n";

// The cast holds because _CRsmoother stores the pointer as an ISmoother*. The result is null once
// the destroy callback has cleared the block.
ISmoother* smootherOf(Mmachine* m, int32_t word) { return static_cast<ISmoother*>(ww.MMreadPointer(m, word)); }

// The smoother of the object on the stack top, which stays there as the
// result; when there is none, null and nil in its place (logged for a nil
// object, not for a destroyed one).
ISmoother* smootherOnTop(Mmachine* m)
{
  // The object is read without being pulled, so on success the stack already holds the result.
  const int32_t object = ww.MMget(m, 0);
  if (object == NIL) ww.MMechostr(16, "%s", NIL_SMOOTHER);
  ISmoother* s = smootherOf(m, object);
  if (!s) ww.MMset(m, 0, NIL);
  return s;
}

// A float argument already known not to be nil.
float floatOf(int32_t word)
{
  const float x = OTOF(word);
  // A NaN passed on would stay in the running value and spoil each later result, so it is replaced
  // before it reaches a smoother.
  return std::isnan(x) ? 0.0f : x;
}

// Method is the smoother class template, and the number of factors follows its constructor: one
// for linear, two for double exponential. The caller owns the new object.
template <template <typename> class Method, typename... Factors>
ISmoother* smootherOfKind(int type, Factors... factors)
{
  switch (type) {
    case SMOOTHER_TYPE_FLOAT:
      return new Method<float>(factors...);
    case SMOOTHER_TYPE_VEC2:
      return new Method<Vector2>(factors...);
    // This stands for VEC3 alone, since _CRsmoother has already refused kinds outside FLOAT to
    // VEC3.
    default:
      return new Method<Vector3>(factors...);
  }
}

// The components a kind does not have are dropped.
void pushValue(ISmoother* s, float x, float y, float z)
{
  // The static casts are not checked at run time; they are right only as long as getSmootherType
  // names the value type the object was built with.
  switch (s->getSmootherType()) {
    case SMOOTHER_TYPE_FLOAT:
      static_cast<TSmoother<float>*>(s)->pushValue(x);
      break;
    case SMOOTHER_TYPE_VEC2:
      static_cast<TSmoother<Vector2>*>(s)->pushValue(Vector2(x, y));
      break;
    case SMOOTHER_TYPE_VEC3:
      static_cast<TSmoother<Vector3>*>(s)->pushValue(Vector3(x, y, z));
      break;
  }
}

// The smoothed or extrapolated value as three floats, 0 past the kind's
// components.
template <typename T>
T valueOf(TSmoother<T>* s, bool extrapolated)
{
  // The three-argument overload below calls this one with two arguments, once it knows the value
  // type.
  return extrapolated ? s->getExtrapolatedValue() : s->getSmoothedValue();
}
void valueOf(ISmoother* s, bool extrapolated, float out[3])
{
  // Cleared first, so that each case writes just the components its kind has.
  out[0] = out[1] = out[2] = 0;
  switch (s->getSmootherType()) {
    case SMOOTHER_TYPE_FLOAT:
      out[0] = valueOf(static_cast<TSmoother<float>*>(s), extrapolated);
      break;
    case SMOOTHER_TYPE_VEC2: {
      const Vector2 v = valueOf(static_cast<TSmoother<Vector2>*>(s), extrapolated);
      out[0] = v.x;
      out[1] = v.y;
      break;
    }
    case SMOOTHER_TYPE_VEC3: {
      const Vector3 v = valueOf(static_cast<TSmoother<Vector3>*>(s), extrapolated);
      out[0] = v.x;
      out[1] = v.y;
      out[2] = v.z;
      break;
    }
  }
}

// Stack: the object, then n floats (top).
int pushSamples(Mmachine* m, int n)
{
  // Room for three samples, so n must lie between 1 and 3.
  int32_t words[3];
  // The last argument is on top, hence the downward count: for x, y the first pull is y and goes
  // to words[1]. Afterwards the object is on top, where the result belongs.
  for (int i = n - 1; i >= 0; i--) words[i] = ww.MMpull(m);
  const int32_t object = ww.MMget(m, 0);
  bool nil = object == NIL;
  // All words are tested before the smoother is touched, so a sample with one nil component
  // changes nothing.
  for (int i = 0; i < n; i++) nil = nil || words[i] == NIL;
  if (nil) {
    ww.MMechostr(16, "%s", NIL_PUSH);
    return ARanswerNil(m, 0);
  }
  ISmoother* s = smootherOf(m, object);
  // A destroyed object answers nil without a log line, unlike a nil one.
  if (!s) return ARanswerNil(m, 0);
  // Components not given are pushed as 0: one float 7 into a VEC3 smoother is the sample (7, 0,
  // 0).
  float v[3] = {0, 0, 0};
  for (int i = 0; i < n; i++) v[i] = floatOf(words[i]);
  pushValue(s, v[0], v[1], v[2]);
  return 0;
}

// Stack: the object (top). One float, or a tuple of n.
int answerValue(Mmachine* m, int n, bool extrapolated)
{
  ISmoother* s = smootherOnTop(m);
  if (!s) return 0;
  float v[3];
  valueOf(s, extrapolated, v);
  // The answer's shape depends on the native called, not on the smoother's kind, so a
  // one-component smoother can answer a tuple padded with zeros.
  if (n == 1) {
    ww.MMset(m, 0, ARfloatWord(v[0]));
    return 0;
  }
  // A tuple that cannot be made is nil: only a new object's block raises.
  ARanswerFloats(m, v, n);
  return 0;
}

}  // namespace

// The array's size is fixed by the header's constant: an extra row does not compile, but a missing
// one leaves an empty row that would still be registered. For the natives, the number is the
// argument count and must match the signature beside it.
const NativeDefinition mathToolkitRows[MATH_TOOLKIT_ROWS] = {
    {"ObjSmoother", -3, nullptr, nullptr},
    {"SMOOTHER_TYPE_UNDEFINED", -1, "I", KIVO_VALUE(ITOO(SMOOTHER_TYPE_UNDEFINED))},
    {"SMOOTHER_TYPE_FLOAT", -1, "I", KIVO_VALUE(ITOO(SMOOTHER_TYPE_FLOAT))},
    {"SMOOTHER_TYPE_VEC2", -1, "I", KIVO_VALUE(ITOO(SMOOTHER_TYPE_VEC2))},
    {"SMOOTHER_TYPE_VEC3", -1, "I", KIVO_VALUE(ITOO(SMOOTHER_TYPE_VEC3))},
    {"SMOOTHER_METHOD_UNDEFINED", -1, "I", KIVO_VALUE(ITOO(SMOOTHER_METHOD_UNDEFINED))},
    {"SMOOTHER_METHOD_LINEAR", -1, "I", KIVO_VALUE(ITOO(SMOOTHER_METHOD_LINEAR))},
    {"SMOOTHER_METHOD_DOUBLEEXP", -1, "I", KIVO_VALUE(ITOO(SMOOTHER_METHOD_DOUBLEEXP))},
    {"_CRsmoother", 5, "fun [Chn I I F F] ObjSmoother", _CRsmoother},
    {"_CLRsmoother", 1, "fun [ObjSmoother] ObjSmoother", _CLRsmoother},
    {"_DSsmoother", 1, "fun [ObjSmoother] I", _DSsmoother},
    {"_PUSHsmootherValue1", 2, "fun [ObjSmoother F] ObjSmoother", _PUSHsmootherValue1},
    {"_PUSHsmootherValue2", 3, "fun [ObjSmoother F F] ObjSmoother", _PUSHsmootherValue2},
    {"_PUSHsmootherValue3", 4, "fun [ObjSmoother F F F] ObjSmoother", _PUSHsmootherValue3},
    {"_GETsmootherSmoothedValue1", 1, "fun [ObjSmoother] F", _GETsmootherSmoothedValue1},
    {"_GETsmootherSmoothedValue2", 1, "fun [ObjSmoother] [F F]", _GETsmootherSmoothedValue2},
    {"_GETsmootherSmoothedValue3", 1, "fun [ObjSmoother] [F F F]", _GETsmootherSmoothedValue3},
    {"_GETsmootherExtrapolatedValue1", 1, "fun [ObjSmoother] F", _GETsmootherExtrapolatedValue1},
    {"_GETsmootherExtrapolatedValue2", 1, "fun [ObjSmoother] [F F]", _GETsmootherExtrapolatedValue2},
    {"_GETsmootherExtrapolatedValue3", 1, "fun [ObjSmoother] [F F F]", _GETsmootherExtrapolatedValue3},
};

int destroySmootherObj(Mmachine* m, int64_t, int32_t value)
{
  // The pointer is read from the block, so the delete comes before the clearing. Clearing it
  // afterwards makes later natives on a kept value find null instead of a freed smoother.
  delete smootherOf(m, value);
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ObjSmoother destroyed.\n");
  return 0;
}

int LoadMathToolkit(Mmachine* m)
{
  ww.MMechostr(16, " > Loading MathToolkit\n");
  // Puts the type number back to -1, so that no number from an earlier load remains while the type
  // is registered again.
  MATHtypes.reset();
  MATHtypes.OBJSMOOTHERKIVO = ww.OBJregister(0, 0, destroySmootherObj, "OBJSMOOTHERKIVO");
  const int rc = ww.PKhardpak2(m, "math_toolkit.pkg", MATH_TOOLKIT_ROWS, mathToolkitRows);
  ww.MMechostr(16, " > Successfully Loaded\n\n");
  return rc;
}

int _CRsmoother(Mmachine* m)
{
  ww.MMechostr(16, "_CRsmoother\n");
  // Arguments come off in reverse of the signature. The channel is left on the stack for
  // ARnewObject, or for nil to take its place.
  const int32_t factor2 = ww.MMpull(m);
  const int32_t factor1 = ww.MMpull(m);
  const int32_t method = ww.MMpull(m);
  const int32_t type = ww.MMpull(m);
  // The second factor must be given even for the linear method, which does not use it.
  if (type == NIL || method == NIL || factor1 == NIL || factor2 == NIL) {
    ww.MMechostr(16, "_CRsmoother: Some arguments are invalid\n");
    return ARanswerNil(m, 0);
  }
  const int how = OTOI(method), kind = OTOI(type);
  // The method is tested before the type, so when both are wrong only the method is logged.
  if (how != SMOOTHER_METHOD_LINEAR && how != SMOOTHER_METHOD_DOUBLEEXP) {
    ww.MMechostr(16,
                 "_CRsmoother: Method is not valid ! Please choose between SMOOTHER_METHOD_DOUBLEEXP and "
                 "SMOOTHER_METHOD_LINEAR\n");
    return ARanswerNil(m, 0);
  }
  if (kind < SMOOTHER_TYPE_FLOAT || kind > SMOOTHER_TYPE_VEC3) {
    ww.MMechostr(16,
                 "_CRsmoother: Type is not valid ! Please choose between SMOOTHER_TYPE_FLOAT, SMOOTHER_TYPE_VEC2 "
                 "and SMOOTHER_TYPE_VEC3\n");
    return ARanswerNil(m, 0);
  }
  const float a = floatOf(factor1), b = floatOf(factor2);
  ISmoother* s = how == SMOOTHER_METHOD_LINEAR ? smootherOfKind<LinearSmoother>(kind, a)
                                               : smootherOfKind<DoubleExponentialSmoother>(kind, a, b);
  // The new object takes over the smoother; the callback deletes it when the object cannot be
  // made, since no destroy callback would then run for it.
  return ARnewObject(m, MATHtypes.OBJSMOOTHERKIVO, s, [s] { delete s; });
}

int _CLRsmoother(Mmachine* m)
{
  ww.MMechostr(16, "_CLRsmoother");
  ISmoother* s = smootherOnTop(m);
  if (!s) return 0;
  // The object stays on the stack as the result, so scripts can chain the call.
  s->clearValues();
  return 0;
}

int _DSsmoother(Mmachine* m)
{
  ww.MMechostr(16, "_DSsmoother\n");
  // The type's destroy callback does the deleting; this native only asks for it.
  return ARdeleteObject(m, MATHtypes.OBJSMOOTHERKIVO);
}

// The number in the name is the count of samples on the stack, whatever kind the smoother has.
int _PUSHsmootherValue1(Mmachine* m) { return pushSamples(m, 1); }
int _PUSHsmootherValue2(Mmachine* m) { return pushSamples(m, 2); }
int _PUSHsmootherValue3(Mmachine* m) { return pushSamples(m, 3); }
int _GETsmootherSmoothedValue1(Mmachine* m) { return answerValue(m, 1, false); }
int _GETsmootherSmoothedValue2(Mmachine* m) { return answerValue(m, 2, false); }
int _GETsmootherSmoothedValue3(Mmachine* m) { return answerValue(m, 3, false); }
int _GETsmootherExtrapolatedValue1(Mmachine* m) { return answerValue(m, 1, true); }
int _GETsmootherExtrapolatedValue2(Mmachine* m) { return answerValue(m, 2, true); }
int _GETsmootherExtrapolatedValue3(Mmachine* m) { return answerValue(m, 3, true); }
