// A viewport's post effects for scripts: compositors by name and their
// structure, ambient occlusion and HDR. HDR amounts are shared by every
// HDR viewport; the SSAO natives go to the viewport's handler.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/compositor/qv7_compositor.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/natives/qv7_viewport_args.h"
#include "plugins/qv7engine/natives/qv7_viewport_natives.h"
#include "plugins/qv7engine/posteffects/qv7_ssao.h"

using namespace QV7vpArgs;
using QV7::SCompositor;
using QV7::SViewPort;

namespace {

// Stands for both a nil viewport and a nil needed argument in the SSAO natives that take a
// technique, so their log line doesn't tell the two apart.
constexpr const char* kInvalid = "Invalid parameters!\n";
// Logged by ssao when the viewport is live but GetSSAOhandler returns null.
constexpr const char* kNoSsao = "SSAO not activated on viewport!\n";

// Getters answer the integers 1 and 0, so a flag read back can be handed to a oneOnly setter
// unchanged.
int32_t flagWord(bool on) { return ITOO(on ? 1 : 0); }

int QV7ViewportSetHDREnabled(Mmachine* m)
{
  // The value isn't marked as needed, so a nil flag reaches the lambda and switches HDR off with
  // result 1. Because of oneOnly, 2 switches it off as well.
  return setting(m, false, kVpNull, [](SViewPort* v, int32_t flag) { v->SetHDREnable(oneOnly(flag)); });
}
int QV7ViewportGetHDREnabled(Mmachine* m)
{
  // Unlike the setter, which is silent on a nil viewport, this logs kVpNull for it.
  return reading(m, true, kVpNull, [](SViewPort* v) { return flagWord(v->GetHDREnable()); });
}
// Blur and effect within 0 .. 1, gamma at least 0; nil reads 0.
template <void (SViewPort::*Set)(float), bool Unit>
int hdrAmount(Mmachine* m)
{
  // Set is a template argument, not a captured one, so each instantiation is a plain function that
  // fits the table at the end.
  return setting(m, false, kVpNull, [](SViewPort* v, int32_t value) {
    // The lower bound holds for all three amounts, the upper one only when Unit is true: 1.5 is
    // stored as 1 for blur but stays 1.5 for gamma, and -0.2 becomes 0 for both.
    const float f = std::max(0.0f, QV7args::floatOf(value));
    (v->*Set)(Unit ? std::min(1.0f, f) : f);
  });
}
int QV7ViewportSetSSAOEnabled(Mmachine* m)
{
  return setting(m, false, kVpNull, [](SViewPort* v, int32_t flag) { v->SetSSAOEnable(oneOnly(flag)); });
}
int QV7ViewportGetSSAOEnabled(Mmachine* m)
{
  return reading(m, true, kVpNull, [](SViewPort* v) { return flagWord(v->GetSSAOEnable()); });
}

// The SSAO natives past their argument checks: the viewport's handler
// called with the arguments, or the line and nil. An engine exception from
// the handler is logged with the native's line and gives nil.
struct SsaoCall {
  // Arguments read from the stack, and dropped again on each nil path of ssao. The body must pass
  // the same count to its own give.
  int argc;
  // Index 0 is never listed, as the viewport has its own test before these. An index left out lets
  // its nil through to the body, which must then cope with it.
  std::vector<int> needed;  // arguments whose nil is refused
  const char* nilViewport;  // the line of a nil viewport
  const char* nilOther;     // the line of another nil argument
  const char* deadViewport;
  // Logged for an exception of either caught type, in place of the exception's own text.
  const char* refused;  // the line of a handler's refusal
};
template <class Call>
int ssao(Mmachine* m, const SsaoCall& call, Call body)
{
  // The words are copied in argument order, so words[i] is argument i and the bodies needn't work
  // out stack depths.
  std::vector<int32_t> words(call.argc);
  for (int i = 0; i < call.argc; i++) words[i] = arg(m, call.argc, i);
  // Tested before the other arguments: when several are nil, only the viewport's line is logged.
  if (words[0] == NIL) {
    logLine(16, call.nilViewport);
    return giveNil(m, call.argc);
  }
  for (int i : call.needed)
    if (words[i] == NIL) {
      logLine(16, call.nilOther);
      return giveNil(m, call.argc);
    }
  // Only a non-nil word may go to live, which is why the nil test comes first.
  SViewPort* v = live(m, words[0], call.deadViewport);
  if (!v) return giveNil(m, call.argc);
  QV7::SSsaoHandler* handler = v->GetSSAOhandler();
  if (!handler) {
    logLine(16, kNoSsao);
    return giveNil(m, call.argc);
  }
  try {
    // A body must call the handler before it gives its result. Then an exception finds all argc
    // arguments still on the stack, and the giveNil below drops the right number.
    return body(handler, words);
  } catch (const QV7::SException&) {
    logLine(16, call.refused);
  } catch (const Ogre::Exception&) {
    logLine(16, call.refused);
  }
  // Reached only after one of the catches; the normal path has returned from the body.
  return giveNil(m, call.argc);
}
// Takes a word already known not to be nil: each caller lists index 1 as needed. The integer is
// cast with no range test here.
QV7::SsaoTechnique techniqueOf(int32_t w) { return static_cast<QV7::SsaoTechnique>(OTOI(w)); }
const char* const kBadTechnique = "Invalid SSAO technique!\n";
const char* const kGettingParameters = "Error while getting SSAO parameters!\n";

int QV7ViewportSetSSAOTechnique(Mmachine* m)
{
  return ssao(m, {2, {1}, kInvalid, kInvalid, kVpNull, kBadTechnique},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>& w) {
                // If this throws, the 1 isn't given; ssao logs kBadTechnique and gives nil.
                h->SetTechnique(techniqueOf(w[1]));
                return give(m, 2, ITOO(1));
              });
}
int QV7ViewportGetSSAOTechnique(Mmachine* m)
{
  // With no needed arguments the second line can't be logged; it only fills its place in the
  // struct.
  return ssao(m, {1, {}, kVpNull, kVpNull, kVpNull, kBadTechnique},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>&) { return give(m, 1, ITOO(h->GetTechnique())); });
}
// The table as [[uniform [display minimum maximum value]] ...], in key order.
int QV7ViewportGetSSAOTechniqueParameters(Mmachine* m)
{
  return ssao(m, {2, {1}, kInvalid, kInvalid, kVpNull, kGettingParameters},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>& w) {
                // Fetched before anything is pushed, so an exception from the handler leaves the
                // stack as it was.
                const QV7::SsaoTechniqueParameters table = h->GetTechniqueParameters(techniqueOf(w[1]));
                return QV7args::giveBuilt(m, 2, [&] {
                  for (const auto& [uniform, p] : table) {
                    // Each push is tested, as one missing word would make the tuples below fold
                    // the wrong values.
                    if (QV7ww.Mpushstrbloc(m, uniform.c_str()) < 0 || QV7ww.Mpushstrbloc(m, p.name.c_str()) < 0)
                      return false;
                    // This order fixes the fields after the display name: minimum, maximum, value.
                    for (float f : {p.min, p.max, p.value})
                      if (QV7ww.MMpush(m, QV7args::floatWord(f)) < 0) return false;
                    // Five words are on the stack for this entry. The first fold takes display,
                    // minimum, maximum and value, the second joins the uniform to that tuple, so
                    // one word per entry remains.
                    if (!QV7args::makeTuple(m, 4) || !QV7args::makeTuple(m, 2)) return false;
                  }
                  // The end of the list, pushed last so that the folds start from it.
                  if (QV7ww.MMpush(m, NIL) < 0) return false;
                  // One fold per entry, from the back: a b nil becomes a [b nil], then [a [b
                  // nil]]. The first key thus ends at the head, and an empty table leaves just
                  // nil.
                  for (size_t i = 0; i < table.size(); i++)
                    if (!QV7args::makeTuple(m, 2)) return false;
                  return true;
                });
              });
}
// [[uniform value] ...]: nil elements and nil names are skipped, a nil
// value reads 0, the first of a name counts.
int QV7ViewportSetSSAOTechniqueParameters(Mmachine* m)
{
  // Only the technique is needed: a nil list passes and hands the handler an empty table.
  return ssao(m, {3, {1}, kInvalid, kInvalid, kVpNull, kGettingParameters},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>& w) {
                QV7::SsaoTechniqueParameters table;
                // Field 0 of a list cell is the element, field 1 the next cell.
                for (int32_t list = w[2]; list != NIL; list = QV7args::field(m, list, 1)) {
                  const int32_t pair = QV7args::field(m, list, 0);
                  const int32_t name = QV7args::field(m, pair, 0);
                  // One test serves for a nil element and for a nil name, as the name is read
                  // through the pair either way.
                  if (name == NIL) continue;
                  // emplace leaves an existing key alone, so [["r" 1.0] ["r" 2.0]] keeps 1.0. Only
                  // the value comes from the script; display name, minimum and maximum are
                  // fillers.
                  table.emplace(QV7args::textOf(m, name),
                                QV7::SsaoTechniqueParameter{"", 0, 0, QV7args::floatOf(QV7args::field(m, pair, 1))});
                }
                // The handler is called once, after the whole list has been read, not once per
                // pair.
                h->SetTechniqueParameters(techniqueOf(w[1]), table);
                return give(m, 3, ITOO(1));
              });
}
int QV7ViewportSetSSAOTechniqueParameterValue(Mmachine* m)
{
  // Index 3, the value, isn't listed: a nil value is written as 0 and not refused.
  return ssao(m, {4, {1, 2}, kInvalid, kInvalid, kVpNull, "Error while setting SSAO parameter!\n"},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>& w) {
                h->SetTechniqueParameterValue(techniqueOf(w[1]), QV7args::textOf(m, w[2]), QV7args::floatOf(w[3]));
                return give(m, 4, ITOO(1));
              });
}
int QV7ViewportGetSSAOTechniqueParameterValue(Mmachine* m)
{
  return ssao(m, {3, {1, 2}, kInvalid, kInvalid, kVpNull, "Error while getting SSAO parameter!\n"},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>& w) {
                // Read into a local first, so that a refusal comes before the arguments are
                // dropped.
                const float value = h->GetTechniqueParameterValue(techniqueOf(w[1]), QV7args::textOf(m, w[2]));
                return give(m, 3, QV7args::floatWord(value));
              });
}
int QV7ViewportSetSSAOFilter(Mmachine* m)
{
  // Nothing but the viewport is needed, so the empty second line is never logged.
  return ssao(m, {2, {}, "vp is NULL \n\n", "", kVpNull, "Invalid SSAO filter!\n"},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>& w) {
                // A nil filter becomes 0 through the default of intOf.
                h->SetFilter(static_cast<QV7::SsaoFilter>(QV7args::intOf(w[1], 0)));
                return give(m, 2, ITOO(1));
              });
}
int QV7ViewportGetSSAOFilter(Mmachine* m)
{
  return ssao(m, {1, {}, kVpNull, kVpNull, kVpNull, "Invalid SSAO filter!\n"},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>&) { return give(m, 1, ITOO(h->GetFilter())); });
}
int QV7ViewportSetSSAODebugMode(Mmachine* m)
{
  return ssao(m, {2, {}, "QV7_VIEWPORT is NIL\n", "", "vp is NULL\n", "Invalid SSAO debug mode!\n"},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>& w) {
                // As with the filter, a nil mode is passed on as 0.
                h->SetDebugMode(static_cast<QV7::SsaoDebugMode>(QV7args::intOf(w[1], 0)));
                return give(m, 2, ITOO(1));
              });
}
int QV7ViewportGetSSAODebugMode(Mmachine* m)
{
  return ssao(m, {1, {}, kVpNull, kVpNull, kVpNull, "Invalid SSAO debug mode!\n"},
              [m](QV7::SSsaoHandler* h, const std::vector<int32_t>&) { return give(m, 1, ITOO(h->GetDebugMode())); });
}

// (viewport, name, ...): what get answers for the named compositor (null
// when the viewport has none) and the other arguments; nil arguments give
// nil silently, a gone viewport its line.
template <class Get>
int onCompositor(Mmachine* m, int argc, Get get)
{
  std::vector<int32_t> words(argc);
  for (int i = 0; i < argc; i++) words[i] = arg(m, argc, i);
  // Covers the viewport too, and runs before live, so a call with any nil argument logs nothing.
  for (int32_t w : words)
    if (w == NIL) return giveNil(m, argc);
  SViewPort* v = live(m, words[0]);
  if (!v) return giveNil(m, argc);
  const std::string name = QV7args::textOf(m, words[1]);
  int32_t result = NIL;
  // The lookup is inside the guarded call, so its exceptions are caught as well. Each get must
  // accept a null compositor.
  if (!guarded([&] { result = get(m, v, v->GetCompositor(name), words); })) return giveNil(m, argc);
  return give(m, argc, result);
}

// The structure below a compositor; null past an end.
QV7::SCompositorTechnique* techniqueOf(SCompositor* c, int32_t n)
{
  // A null compositor gives null, so callers can pass on a failed lookup untested. With 2
  // techniques, 0 and 1 pass, while 2 and -1 give null.
  if (!c || OTOI(n) < 0 || static_cast<uint32_t>(OTOI(n)) >= c->GetNumCompositorTechniques()) return nullptr;
  return c->GetCompositorTechnique(static_cast<uint32_t>(OTOI(n)));
}
QV7::SCompositorTarget* targetOf(SCompositor* c, int32_t n, int32_t t)
{
  // Each level goes through the one above, so a bad technique index ends here as null before its
  // targets are counted.
  QV7::SCompositorTechnique* technique = techniqueOf(c, n);
  if (!technique || OTOI(t) < 0 || static_cast<uint32_t>(OTOI(t)) >= technique->GetNumCompositorTargets())
    return nullptr;
  return technique->GetCompositorTarget(static_cast<uint32_t>(OTOI(t)));
}
QV7::SCompositorPass* passOf(SCompositor* c, int32_t n, int32_t t, int32_t p)
{
  QV7::SCompositorTarget* target = targetOf(c, n, t);
  // The pass index is checked against this target's own count, which may differ from its
  // neighbours'.
  if (!target || OTOI(p) < 0 || static_cast<uint32_t>(OTOI(p)) >= target->GetNumCompositorPasses()) return nullptr;
  return target->GetCompositorPass(static_cast<uint32_t>(OTOI(p)));
}

int QV7ViewportAddCompositor(Mmachine* m)
{
  // Reads its own arguments because onCompositor would refuse a nil scheme, which is allowed here.
  const int32_t vp = arg(m, 3, 0), name = arg(m, 3, 1), scheme = arg(m, 3, 2);
  if (vp == NIL || name == NIL) return giveNil(m, 3);
  SViewPort* v = live(m, vp);
  if (!v) return giveNil(m, 3);
  // A nil scheme is passed on as an empty string.
  const std::string n = QV7args::textOf(m, name), s = scheme == NIL ? "" : QV7args::textOf(m, scheme);
  if (!guarded([&] { v->CreateCompositor(n, s); })) return giveNil(m, 3);
  return give(m, 3, ITOO(1));
}

int QV7ViewportListEnabledCompositors(Mmachine* m)
{
  const int32_t vp = arg(m, 1, 0);
  // live is called only for a non-nil value, so a nil viewport and a gone one each log a single
  // line.
  SViewPort* v = vp == NIL ? nullptr : live(m, vp);
  if (vp == NIL) logLine(16, kVpNull);
  if (!v) return giveNil(m, 1);
  std::vector<std::string> names;
  for (const auto& [name, c] : v->GetCompositorList())
    if (c->GetEnable()) names.push_back(c->GetName());
  // Makes the result independent of the container's order. The comparison is by character code, so
  // "Zoom" comes before "blur".
  std::sort(names.begin(), names.end());
  // Names, then nil, then one fold per name give a list in sorted order; with no compositor
  // enabled it is just nil.
  return QV7args::giveBuilt(m, 1, [&] {
    for (const std::string& n : names)
      if (QV7ww.Mpushstrbloc(m, n.c_str()) < 0) return false;
    if (QV7ww.MMpush(m, NIL) < 0) return false;
    for (size_t i = 0; i < names.size(); i++)
      if (!QV7args::makeTuple(m, 2)) return false;
    return true;
  });
}

int QV7ViewportRemoveCompositor(Mmachine* m)
{
  const int32_t vp = arg(m, 2, 0), name = arg(m, 2, 1);
  if (vp == NIL || name == NIL) return giveNil(m, 2);
  SViewPort* v = live(m, vp);
  if (!v) return giveNil(m, 2);
  // An unknown name is not an error: nothing is deleted and the result is still 1.
  if (SCompositor* c = v->GetCompositor(QV7args::textOf(m, name))) {
    try {
      v->DeleteCompositor(c);
    } catch (const Ogre::Exception& e) {
      QV7ww.MMechostr(16, "QV7ViewportRemoveCompositor : exception > %s", e.what());
    }
  }
  return give(m, 2, ITOO(1));
}

int QV7CompositorSetEnable(Mmachine* m)
{
  return onCompositor(m, 3, [](Mmachine*, SViewPort*, SCompositor* c, const std::vector<int32_t>& w) {
    if (!c) return NIL;
    // Any integer but 0 enables, so 2 is on here but off for the HDR and SSAO switches. nil never
    // gets this far, as onCompositor has refused it.
    c->SetEnable(nonZero(w[2]));
    return ITOO(1);
  });
}
int QV7CompositorGetEnable(Mmachine* m)
{
  return onCompositor(m, 2, [](Mmachine*, SViewPort*, SCompositor* c, const std::vector<int32_t>&) {
    // A viewport without the named compositor answers 0, the same as for a disabled one, where the
    // counting natives give nil.
    return flagWord(c && c->GetEnable());
  });
}
int QV7CompositorGetNumTechniques(Mmachine* m)
{
  return onCompositor(m, 2, [](Mmachine*, SViewPort*, SCompositor* c, const std::vector<int32_t>&) {
    // nil means there is no such compositor, so a script can tell it from a count of 0.
    return c ? ITOO(static_cast<int>(c->GetNumCompositorTechniques())) : NIL;
  });
}
int QV7CompositorGetNumTargets(Mmachine* m)
{
  return onCompositor(m, 3, [](Mmachine*, SViewPort*, SCompositor* c, const std::vector<int32_t>& w) {
    // The compositor may be null here; techniqueOf turns that and an index out of range into the
    // same nil result.
    QV7::SCompositorTechnique* t = techniqueOf(c, w[2]);
    return t ? ITOO(static_cast<int>(t->GetNumCompositorTargets())) : NIL;
  });
}
int QV7CompositorGetNumPasses(Mmachine* m)
{
  return onCompositor(m, 4, [](Mmachine*, SViewPort*, SCompositor* c, const std::vector<int32_t>& w) {
    // Words 2 and 3 are the technique and the target within it, both counted from 0.
    QV7::SCompositorTarget* t = targetOf(c, w[2], w[3]);
    return t ? ITOO(static_cast<int>(t->GetNumCompositorPasses())) : NIL;
  });
}
int QV7CompositorGetPassType(Mmachine* m)
{
  return onCompositor(m, 5, [](Mmachine*, SViewPort*, SCompositor* c, const std::vector<int32_t>& w) {
    // The path to a pass is technique, target, pass in words 2 to 4; a wrong step anywhere gives
    // nil.
    QV7::SCompositorPass* p = passOf(c, w[2], w[3], w[4]);
    return p ? ITOO(p->GetType()) : NIL;
  });
}
int QV7CompositorGetMaterial(Mmachine* m)
{
  return onCompositor(m, 5, [](Mmachine* mm, SViewPort*, SCompositor* c, const std::vector<int32_t>& w) {
    QV7::SCompositorPass* p = passOf(c, w[2], w[3], w[4]);
    // The script gets the material as a QV7T_MATERIAL object, not as a name or an address.
    return p ? QV7sceneArgs::objectOf(mm, QV7T_MATERIAL, p->GetMaterial()) : NIL;
  });
}

}  // namespace

NativeFunction QV7viewportEffectNative(const char* name)
{
  // Built once, on the first call, and shared by later ones. A native can be found only if it has
  // an entry here.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ViewportSetHDREnabled", QV7ViewportSetHDREnabled},
      {"QV7ViewportGetHDREnabled", QV7ViewportGetHDREnabled},
      {"QV7ViewportSetHDRBlurAmount", hdrAmount<&SViewPort::SetHDRBlurAmount, true>},
      {"QV7ViewportSetHDREffectAmount", hdrAmount<&SViewPort::SetHDREffectAmount, true>},
      {"QV7ViewportSetHDRGamma", hdrAmount<&SViewPort::SetHDRGamma, false>},
      {"QV7ViewportSetSSAOEnabled", QV7ViewportSetSSAOEnabled},
      {"QV7ViewportGetSSAOEnabled", QV7ViewportGetSSAOEnabled},
      {"QV7ViewportSetSSAOTechnique", QV7ViewportSetSSAOTechnique},
      {"QV7ViewportGetSSAOTechnique", QV7ViewportGetSSAOTechnique},
      {"QV7ViewportSetSSAOTechniqueParameters", QV7ViewportSetSSAOTechniqueParameters},
      {"QV7ViewportGetSSAOTechniqueParameters", QV7ViewportGetSSAOTechniqueParameters},
      {"QV7ViewportSetSSAOTechniqueParameterValue", QV7ViewportSetSSAOTechniqueParameterValue},
      {"QV7ViewportGetSSAOTechniqueParameterValue", QV7ViewportGetSSAOTechniqueParameterValue},
      {"QV7ViewportSetSSAOFilter", QV7ViewportSetSSAOFilter},
      {"QV7ViewportGetSSAOFilter", QV7ViewportGetSSAOFilter},
      {"QV7ViewportSetSSAODebugMode", QV7ViewportSetSSAODebugMode},
      {"QV7ViewportGetSSAODebugMode", QV7ViewportGetSSAODebugMode},
      {"QV7ViewportAddCompositor", QV7ViewportAddCompositor},
      {"QV7ViewportListEnabledCompositors", QV7ViewportListEnabledCompositors},
      {"QV7ViewportRemoveCompositor", QV7ViewportRemoveCompositor},
      {"QV7CompositorSetEnable", QV7CompositorSetEnable},
      {"QV7CompositorGetEnable", QV7CompositorGetEnable},
      {"QV7CompositorGetNumTechniques", QV7CompositorGetNumTechniques},
      {"QV7CompositorGetNumTargets", QV7CompositorGetNumTargets},
      {"QV7CompositorGetNumPasses", QV7CompositorGetNumPasses},
      {"QV7CompositorGetPassType", QV7CompositorGetPassType},
      {"QV7CompositorGetMaterial", QV7CompositorGetMaterial}};
  // The name is turned into a std::string for the search, so it must not be null. A name not in
  // the table gives null.
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
