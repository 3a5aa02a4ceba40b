// What a viewport draws and how: background colour, material scheme, colour
// and depth clearing, shadows, sky, overlays and the visibility mask.
// Flags read one of three ways, per native: one-only (the integer 1 alone
// is on), nil-tested one-only (nil refused first) and non-zero.
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/natives/qv7_viewport_args.h"
#include "plugins/qv7engine/natives/qv7_viewport_natives.h"

using namespace QV7vpArgs;
using QV7::SViewPort;

namespace {

// Gives scripts the getters and setters of a viewport's drawing options. Most natives hand setting
// or reading a small lambda that makes one SViewPort call, while those with an index or a text
// result take their arguments and leave their result themselves. Values cross as VM words, so
// integers are unwrapped with OTOI on the way in and wrapped with ITOO on the way out. The lookup
// at the end ties each native to its script name for the package table.
int32_t flagWord(bool on) { return ITOO(on ? 1 : 0); }

// (viewport, flag): the switch from a one-only flag, nil refused first when
// NilTested.
template <void (SViewPort::*Set)(bool), bool NilTested>
int oneOnlySwitch(Mmachine* m, const char* deadLine)
{
  // Set is a template argument, so the lambda needs no capture. The flag is still a VM word here
  // and oneOnly decodes it: 1 switches on, 2 switches off. Without NilTested a nil flag gets this
  // far and switches off too.
  return setting(m, NilTested, deadLine, [](SViewPort* v, int32_t flag) { (v->*Set)(oneOnly(flag)); });
}
template <bool (SViewPort::*Get)() const>
int switchReading(Mmachine* m, const char* deadLine)
{
  // Fits getters without parameters only; the mask's per-index getter needs its own native.
  return reading(m, false, deadLine, [](SViewPort* v) { return flagWord((v->*Get)()); });
}

// False lets nil through, so a nil flag turns depth clearing off instead of being refused.
int QV7ViewportSetClearDepth(Mmachine* m) { return oneOnlySwitch<&SViewPort::SetClearDepth, false>(m, kViewportNull); }
int QV7ViewportGetClearDepth(Mmachine* m) { return switchReading<&SViewPort::GetClearDepth>(m, kViewportNull); }
int QV7ViewportSetClearColor(Mmachine* m) { return oneOnlySwitch<&SViewPort::SetClearColor, false>(m, kViewportNull); }
int QV7ViewportGetClearColor(Mmachine* m) { return switchReading<&SViewPort::GetClearColor>(m, kViewportNull); }
// True refuses a nil flag, so the sky setting stays as it was.
int QV7ViewportSetSkyEnable(Mmachine* m) { return oneOnlySwitch<&SViewPort::SetSkyEnable, true>(m, kVpNull); }
int QV7ViewportGetSkyEnable(Mmachine* m) { return switchReading<&SViewPort::GetSkyEnable>(m, kVpNull); }
int QV7ViewportSetOverlayEnable(Mmachine* m) { return oneOnlySwitch<&SViewPort::SetOverlayEnable, true>(m, kVpNull); }
int QV7ViewportGetOverlayEnable(Mmachine* m) { return switchReading<&SViewPort::GetOverlayEnable>(m, kVpNull); }

// Shadows: every flag but 0 is on, nil included.
int QV7ViewportSetShadowEnabled(Mmachine* m)
{
  // A flag of 2 or -1 turns shadows on here, whereas oneOnlySwitch would turn them off, so the two
  // are not interchangeable.
  return setting(m, false, kVpNull, [](SViewPort* v, int32_t flag) { v->SetShadowsEnabled(nonZero(flag)); });
}
int QV7ViewportGetShadowEnabled(Mmachine* m)
{
  return reading(m, true, kVpNull, [](SViewPort* v) { return flagWord(v->GetShadowsEnabled()); });
}

int QV7ViewportSetBackgroundColor(Mmachine* m)
{
  // Nil is refused before the lambda runs, so OTOI only unwraps a real colour word.
  return setting(m, true, kVpNull, [](SViewPort* v, int32_t colour) { v->SetBackgroundColour(OTOI(colour)); });
}
int QV7ViewportGetBackgroundColor(Mmachine* m)
{
  return reading(m, false, kViewportNull, [](SViewPort* v) { return ITOO(v->GetBackgroundColor()); });
}

int QV7ViewportSetMaterialScheme(Mmachine* m)
{
  // The machine is captured because the name is a VM word whose text has to be read through it.
  return setting(m, true, kViewportNull,
                 [m](SViewPort* v, int32_t name) { v->SetMaterialScheme(QV7args::textOf(m, name)); });
}
// Never an empty name: the default scheme is named.
int QV7ViewportGetMaterialScheme(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  SViewPort* v = value == NIL ? nullptr : live(m, value);
  if (!v) return giveNil(m, 1);
  // The local string can be replaced by the default name and keeps the characters alive while they
  // are pushed.
  std::string scheme = v->GetMaterialScheme();
  if (scheme.empty()) scheme = "DefaultScheme";
  if (QV7ww.Mpushstrbloc(m, scheme.c_str()) < 0) {
    // A failed push still has to leave one result, so nil replaces the argument before -1 reports
    // the failure.
    giveNil(m, 1);
    return -1;
  }
  // The new string lies above the viewport argument; pulling it restores the one-argument stack
  // that give is told to expect.
  const int32_t text = QV7ww.MMpull(m);
  return give(m, 1, text);
}

// Scripts see the 32-bit mask as an integer: bit 31 is out of their reach.
// A nil mask sets every bit.
int QV7ViewportSetVisibilityMask(Mmachine* m)
{
  return setting(m, false, kVpNull, [](SViewPort* v, int32_t mask) {
    // The fallback -1 becomes 0xFFFFFFFF in the cast, which is how nil sets every bit. A mask of 5
    // sets bits 0 and 2.
    v->SetVisibilityMask(static_cast<uint32_t>(QV7args::intOf(mask, -1)));
  });
}
int QV7ViewportGetVisibilityMask(Mmachine* m)
{
  // The cast makes the full mask read as -1, not 4294967295.
  return reading(m, false, kVpNull, [](SViewPort* v) { return ITOO(static_cast<int32_t>(v->GetVisibilityMask())); });
}

// (viewport, index, flag): the index taken modulo 32, the flag one-only.
int QV7ViewportSetVisibilityMaskIndexEnable(Mmachine* m)
{
  const int32_t value = arg(m, 3, 0), index = arg(m, 3, 1), flag = arg(m, 3, 2);
  // The flag is left out of this test on purpose of the one-only rule: a nil flag clears the bit.
  if (value == NIL || index == NIL) return giveNil(m, 3);
  SViewPort* v = live(m, value);
  // guarded runs only for a live viewport, and its failure ends in nil like a dead one. Index 33
  // addresses bit 1.
  if (!v || !guarded([&] { v->SetVisibilityMaskIndexEnable(OTOI(index), oneOnly(flag)); })) return giveNil(m, 3);
  // The 1 means the call was carried out; clearing a bit returns it as well.
  return give(m, 3, ITOO(1));
}
int QV7ViewportGetVisibilityMaskIndexEnable(Mmachine* m)
{
  const int32_t value = arg(m, 2, 0), index = arg(m, 2, 1);
  if (value == NIL || index == NIL) return giveNil(m, 2);
  SViewPort* v = live(m, value);
  if (!v) return giveNil(m, 2);
  // Scripts can tell three answers apart: 1 for set, 0 for clear, nil for no viewport or index.
  return give(m, 2, flagWord(v->GetVisibilityMaskIndexEnable(OTOI(index))));
}

}  // namespace

// A new native needs an entry here and a row of the same spelling in the package table. The name
// must not be null, since the search makes a std::string from it.
NativeFunction QV7viewportSettingNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ViewportGetShadowEnabled", QV7ViewportGetShadowEnabled},
      {"QV7ViewportSetShadowEnabled", QV7ViewportSetShadowEnabled},
      {"QV7ViewportSetBackgroundColor", QV7ViewportSetBackgroundColor},
      {"QV7ViewportGetBackgroundColor", QV7ViewportGetBackgroundColor},
      {"QV7ViewportSetMaterialScheme", QV7ViewportSetMaterialScheme},
      {"QV7ViewportGetMaterialScheme", QV7ViewportGetMaterialScheme},
      {"QV7ViewportSetClearDepth", QV7ViewportSetClearDepth},
      {"QV7ViewportGetClearDepth", QV7ViewportGetClearDepth},
      {"QV7ViewportSetClearColor", QV7ViewportSetClearColor},
      {"QV7ViewportGetClearColor", QV7ViewportGetClearColor},
      {"QV7ViewportSetSkyEnable", QV7ViewportSetSkyEnable},
      {"QV7ViewportGetSkyEnable", QV7ViewportGetSkyEnable},
      {"QV7ViewportSetOverlayEnable", QV7ViewportSetOverlayEnable},
      {"QV7ViewportGetOverlayEnable", QV7ViewportGetOverlayEnable},
      {"QV7ViewportSetVisibilityMask", QV7ViewportSetVisibilityMask},
      {"QV7ViewportGetVisibilityMask", QV7ViewportGetVisibilityMask},
      {"QV7ViewportSetVisibilityMaskIndexEnable", QV7ViewportSetVisibilityMaskIndexEnable},
      {"QV7ViewportGetVisibilityMaskIndexEnable", QV7ViewportGetVisibilityMaskIndexEnable},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
