// The water's rows of "QV7Env.pkg": its switch, components, position,
// colour and speed, the parameter groups of its components, its two noise
// records, its waves and its grid's complexity. Group setters apply each
// present value with its own setter, in the tuple's order; nil values
// leave their element, nil elements of a vector count as 0.0.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/natives/qv7_env_checks.h"
#include "plugins/qv7engine/water/qv7_water.h"

using namespace QV7envChecks;
using QV7::SWater;
using QV7args::floatOf;

namespace {

// One value of a tuple answer: a float, an integer or an inner [F F F].
struct Word {
  // kind says which one of the three fields below holds the value; the other two stay zero and
  // giveWords does not look at them.
  enum Kind { Float, Int, Vector } kind;
  float f = 0;
  int i = 0;
  Ogre::Vector3 v = Ogre::Vector3::ZERO;
};
Word F(float f) { return {Word::Float, f, 0, {}}; }
Word I(int i) { return {Word::Int, 0, i, {}}; }
Word V(const Ogre::Vector3& v) { return {Word::Vector, 0, 0, v}; }

// Turns the entries into one tuple answer. Each entry counts once in the outer tuple, however many
// pushes it took. The sun's group has four entries: the vector pushes three floats and folds them
// into one inner tuple, then two floats and an integer follow, so the outer tuple is made of 4,
// not 6.
int giveWords(Mmachine* m, int argc, const std::vector<Word>& words)
{
  // The lambda reports a failed push or tuple with false and stops at once; giveBuilt then settles
  // what the script gets in place of the argc arguments.
  return QV7args::giveBuilt(m, argc, [&] {
    for (const Word& w : words) {
      if (w.kind == Word::Vector) {
        for (int c = 0; c < 3; c++)
          if (QV7ww.MMpush(m, QV7args::floatWord(w.v[c])) < 0) return false;
        // The inner tuple has to be made right after its three floats, before the next entry is
        // pushed, because makeTuple gathers the latest values.
        if (!QV7args::makeTuple(m, 3)) return false;
      } else if (QV7ww.MMpush(m, w.kind == Word::Int ? ITOO(w.i) : QV7args::floatWord(w.f)) < 0) {
        return false;
      }
    }
    // The count is the number of entries, which is right only because every vector has already
    // been folded into a single value.
    return QV7args::makeTuple(m, static_cast<int>(words.size()));
  });
}

// Finds the water behind a native's environment argument. A null result covers both a missing
// environment and an environment that hands back no water, and callers answer nil for either.
// guard and present are passed on to environmentOf unchanged.
SWater* waterOf(Mmachine* m, const char* name, int argc, bool guard = false, bool present = true)
{
  SEnvironment* e = environmentOf(m, name, argc, guard, present);
  return e ? e->GetWater() : nullptr;
}

// A getter of a parameter group: the checks, then the group's words.
int giveGroup(Mmachine* m, const char* name, const std::function<std::vector<Word>(SWater*)>& read)
{
  // Group getters take the environment alone, hence the fixed argument count of 1 here and in each
  // answer below.
  SWater* w = waterOf(m, name, 1);
  if (!w) return giveNil(m, 1);
  std::vector<Word> words;
  // The group is read completely into words before any tuple is built, so a read that fails gives
  // a plain nil and never a partly filled tuple.
  if (!engine(name, [&] { words = read(w); })) return giveNil(m, 1);
  return giveWords(m, 1, words);
}

// A setter of a parameter group: each present argument through its setter.
int setGroup(Mmachine* m, const char* name, int argc,
             const std::vector<std::function<void(SWater*, int32_t)>>& setters)
{
  // Argument 0 is the environment, so setter i belongs to argument i + 1. A caller must pass at
  // most argc - 1 setters, because the loop indexes words without a check: the sun's native has
  // argc 5 and four setters, which use words 0 to 3.
  SWater* w = waterOf(m, name, argc);
  if (!w) return giveNil(m, argc);
  std::vector<int32_t> words;
  for (int i = 1; i < argc; i++) words.push_back(arg(m, argc, i));
  // The setters act on the live water one after another. If one throws, those before it have
  // already taken effect and those after it do not run. With every argument nil nothing is set and
  // the answer is still 1.
  if (!engine(name, [&] {
        for (size_t i = 0; i < setters.size(); i++)
          if (words[i] != NIL) setters[i](w, words[i]);
      }))
    return giveNil(m, argc);
  return giveInt(m, argc, 1);
}

// The switch belongs to the environment and not to the water object, so this native and its setter
// use environmentOf directly and do not go through GetWater.
int QV7WaterGetEnable(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7WaterGetEnable", 1, false);
  return e ? giveInt(m, 1, e->GetWaterEnable() ? 1 : 0) : giveNil(m, 1);
}

int QV7WaterSetEnable(Mmachine* m)
{
  const char* name = "QV7WaterSetEnable";
  SEnvironment* e = environmentOf(m, name, 2, true);
  if (!e) return giveNil(m, 2);
  const int32_t flag = arg(m, 2, 1);
  // Only the integer 1 switches on; nil, 0, 2 and -1 all switch off. The light package's switches
  // differ: there nil and any value but 0 mean on.
  if (!engine(name, [&] { e->SetWaterEnable(flag != NIL && OTOI(flag) == 1); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

int QV7WaterComponentGetEnabled(Mmachine* m)
{
  const char* name = "QV7WaterComponentGetEnabled";
  // The test for a nil component type is handed over as present, so it is judged together with the
  // environment. The decoding of the type below relies on a null coming back in that case.
  SWater* w = waterOf(m, name, 2, false, arg(m, 2, 1) != NIL);
  if (!w) return giveNil(m, 2);
  bool on = false;
  const auto type = static_cast<SWater::WaterComponentType>(OTOI(arg(m, 2, 1)));
  // The component lookup runs inside engine along with the read, so on is answered only when both
  // went through.
  if (!engine(name, [&] { on = w->GetComponent(type)->GetEnabled(); })) return giveNil(m, 2);
  return giveInt(m, 2, on ? 1 : 0);
}

int QV7WaterComponentSetEnabled(Mmachine* m)
{
  const char* name = "QV7WaterComponentSetEnabled";
  // Same check of the type as in the getter. The flag is not part of it: a nil flag is a valid
  // request and means off.
  SWater* w = waterOf(m, name, 3, true, arg(m, 3, 1) != NIL);
  if (!w) return giveNil(m, 3);
  const auto type = static_cast<SWater::WaterComponentType>(OTOI(arg(m, 3, 1)));
  const int32_t flag = arg(m, 3, 2);
  // As with the water's own switch, exactly 1 enables the component and any other flag disables
  // it.
  if (!engine(name, [&] { w->GetComponent(type)->SetEnabled(flag != NIL && OTOI(flag) == 1); }))
    return giveNil(m, 3);
  return giveInt(m, 3, 1);
}

int QV7WaterGetPosition(Mmachine* m)
{
  // Three separate floats give a flat [x y z]. A single V entry would instead give a tuple of one
  // element holding the vector.
  return giveGroup(m, "QV7WaterGetPosition", [](SWater* w) {
    const Ogre::Vector3 p = w->GetPosition();
    return std::vector<Word>{F(p.x), F(p.y), F(p.z)};
  });
}

int QV7WaterSetPosition(Mmachine* m)
{
  const char* name = "QV7WaterSetPosition";
  // The position does not go through setGroup, because there a nil argument would be skipped and
  // answered with 1; here the vector is required and its absence is reported through present.
  SWater* w = waterOf(m, name, 2, false, arg(m, 2, 1) != NIL);
  if (!w) return giveNil(m, 2);
  const Ogre::Vector3 p = vectorOf(m, arg(m, 2, 1));
  if (!engine(name, [&] { w->SetPosition(p); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

int QV7WaterGetColor(Mmachine* m)
{
  SWater* w = waterOf(m, "QV7WaterGetColor", 1);
  return w ? giveInt(m, 1, QV7::ConversionTools::OgreToKivoColorRGBA(w->GetColor())) : giveNil(m, 1);
}

int QV7WaterSetColor(Mmachine* m)
{
  // A group of one setter: a nil colour leaves the water as it is and answers 1. The conversion is
  // the counterpart of the one in the getter, with the word first decoded to a plain integer.
  return setGroup(m, "QV7WaterSetColor", 2, {[](SWater* w, int32_t c) {
                    w->SetColor(QV7::ConversionTools::KivoToOgreColorRGBA(OTOI(c)));
                  }});
}

int QV7WaterGetAnimationSpeed(Mmachine* m)
{
  SWater* w = waterOf(m, "QV7WaterGetAnimationSpeed", 1);
  return w ? giveFloat(m, 1, w->GetAnimationSpeed()) : giveNil(m, 1);
}

int QV7WaterSetAnimationSpeed(Mmachine* m)
{
  // Goes through setGroup, so a nil speed keeps the current one and still answers 1.
  return setGroup(m, "QV7WaterSetAnimationSpeed", 2,
                  {[](SWater* w, int32_t s) { w->SetAnimationSpeed(floatOf(s)); }});
}

int QV7WaterGetSunParameters(Mmachine* m)
{
  return giveGroup(m, "QV7WaterGetSunParameters", [](SWater* w) {
    SWater::WaterComponentSun* s = w->GetSun();
    // The answer has the shape [[x y z] strength area colour], the order in which the setter takes
    // its arguments. Keep the two in step, so that scripts can pass back what they read.
    return std::vector<Word>{V(s->GetPosition()), F(s->GetStrength()), F(s->GetArea()),
                             I(QV7::ConversionTools::OgreToKivoColorRGBA(s->GetColor()))};
  });
}

int QV7WaterSetSunParameters(Mmachine* m)
{
  // The position setter captures m because its word refers to a tuple whose elements must be read
  // through the machine; the plain numbers are decoded from the word alone.
  return setGroup(
      m, "QV7WaterSetSunParameters", 5,
      {[m](SWater* w, int32_t t) { w->GetSun()->SetPosition(vectorOf(m, t)); },
       [](SWater* w, int32_t f) { w->GetSun()->SetStrength(floatOf(f)); },
       [](SWater* w, int32_t f) { w->GetSun()->SetArea(floatOf(f)); },
       [](SWater* w, int32_t c) { w->GetSun()->SetColor(QV7::ConversionTools::KivoToOgreColorRGBA(OTOI(c))); }});
}

int QV7WaterGetFoamParameters(Mmachine* m)
{
  return giveGroup(m, "QV7WaterGetFoamParameters", [](SWater* w) {
    SWater::WaterComponentFoam* f = w->GetFoam();
    return std::vector<Word>{F(f->GetMaxDistance()), F(f->GetScale()), F(f->GetStart()), F(f->GetTransparency())};
  });
}

int QV7WaterSetFoamParameters(Mmachine* m)
{
  // The setters are matched to arguments by position alone and three of them would accept each
  // other's floats unnoticed, so their order must stay that of the getter: maximum distance,
  // scale, start, transparency.
  return setGroup(m, "QV7WaterSetFoamParameters", 5,
                  {[](SWater* w, int32_t f) { w->GetFoam()->SetMaxDistance(floatOf(f)); },
                   [](SWater* w, int32_t f) { w->GetFoam()->SetScale(floatOf(f)); },
                   [](SWater* w, int32_t f) { w->GetFoam()->SetStart(floatOf(f)); },
                   [](SWater* w, int32_t f) { w->GetFoam()->SetTransparency(floatOf(f)); }});
}

int QV7WaterGetDepthParameters(Mmachine* m)
{
  return giveGroup(m, "QV7WaterGetDepthParameters", [](SWater* w) {
    return std::vector<Word>{F(w->GetDepth()->GetDepthLimit()), F(w->GetDepth()->GetDistanceLimit())};
  });
}

int QV7WaterSetDepthParameters(Mmachine* m)
{
  return setGroup(m, "QV7WaterSetDepthParameters", 3,
                  {[](SWater* w, int32_t f) { w->GetDepth()->SetDepthLimit(floatOf(f)); },
                   [](SWater* w, int32_t f) { w->GetDepth()->SetDistanceLimit(floatOf(f)); }});
}

int QV7WaterGetSmoothPower(Mmachine* m)
{
  SWater* w = waterOf(m, "QV7WaterGetSmoothPower", 1);
  return w ? giveFloat(m, 1, w->GetSmooth()->GetPower()) : giveNil(m, 1);
}

int QV7WaterSetSmoothPower(Mmachine* m)
{
  // A nil power answers nil before the water is even looked up. Without this line setGroup would
  // skip it and answer 1, as it does for the colour and the speed.
  if (arg(m, 2, 1) == NIL) return giveNil(m, 2);
  return setGroup(m, "QV7WaterSetSmoothPower", 2,
                  {[](SWater* w, int32_t f) { w->GetSmooth()->SetPower(floatOf(f)); }});
}

int QV7WaterGetCausticsParameters(Mmachine* m)
{
  return giveGroup(m, "QV7WaterGetCausticsParameters", [](SWater* w) {
    SWater::WaterComponentCaustics* c = w->GetCaustics();
    return std::vector<Word>{F(c->GetScale()), F(c->GetPower()), F(c->GetEnd())};
  });
}

int QV7WaterSetCausticsParameters(Mmachine* m)
{
  return setGroup(m, "QV7WaterSetCausticsParameters", 4,
                  {[](SWater* w, int32_t f) { w->GetCaustics()->SetScale(floatOf(f)); },
                   [](SWater* w, int32_t f) { w->GetCaustics()->SetPower(floatOf(f)); },
                   [](SWater* w, int32_t f) { w->GetCaustics()->SetEnd(floatOf(f)); }});
}

int QV7WaterGetGodRaysParameters(Mmachine* m)
{
  return giveGroup(m, "QV7WaterGetGodRaysParameters", [](SWater* w) {
    SWater::WaterComponentGodRays* g = w->GetGodRays();
    // Six entries, of which the exposure is an inner tuple; the intersection switch is given as 1
    // or 0, the form its setter reads.
    return std::vector<Word>{V(g->GetExposure()),    F(g->GetIntensity()), F(g->GetSpeed()),
                             I(g->GetNumberOfRays()), F(g->GetRaysSize()),  I(g->GetRaysIntersectionEnable() ? 1 : 0)};
  });
}

int QV7WaterSetGodRaysParameters(Mmachine* m)
{
  // Argument count 7 is the environment plus six setters. For the last one only 1 enables the
  // intersection, while a nil leaves it unchanged, unlike the nil flag of the component switch.
  return setGroup(m, "QV7WaterSetGodRaysParameters", 7,
                  {[m](SWater* w, int32_t t) { w->GetGodRays()->SetExposure(vectorOf(m, t)); },
                   [](SWater* w, int32_t f) { w->GetGodRays()->SetIntensity(floatOf(f)); },
                   [](SWater* w, int32_t f) { w->GetGodRays()->SetSpeed(floatOf(f)); },
                   [](SWater* w, int32_t n) { w->GetGodRays()->SetNumberOfRays(OTOI(n)); },
                   [](SWater* w, int32_t f) { w->GetGodRays()->SetRaysSize(floatOf(f)); },
                   [](SWater* w, int32_t b) { w->GetGodRays()->SetRaysIntersectionEnable(OTOI(b) == 1); }});
}

int QV7WaterGetPerlinNoiseParameters(Mmachine* m)
{
  return giveGroup(m, "QV7WaterGetPerlinNoiseParameters", [](SWater* w) {
    const Hydrax::Noise::Perlin::Options& o = w->GetPerlinOptions();
    // Seven entries in the order of the setter's fields; the octave is an integer and the sixth
    // entry is an inner [F F F].
    return std::vector<Word>{F(o.Scale),     I(o.Octave), F(o.Falloff),           F(o.Animspeed),
                             F(o.Timemulti), V(o.GPU_LODParameters), F(o.GPU_Strength)};
  });
}

int QV7WaterGetFftNoiseParameters(Mmachine* m)
{
  return giveGroup(m, "QV7WaterGetFftNoiseParameters", [](SWater* w) {
    const Hydrax::Noise::FFT::Options& o = w->GetFFTOptions();
    // Eight entries in the order of the setter's fields; the resolution is an integer, the
    // physical resolution a float, and the vector comes seventh.
    return std::vector<Word>{F(o.Scale),      F(o.AnimationSpeed),         F(o.Amplitude),    F(o.KwPower),
                             I(o.Resolution), F(o.PhysicalResolution), V(o.GPU_LODParameters), F(o.GPU_Strength)};
  });
}

// A noise record with every present argument put in by its field's setter,
// handed back whole.
template <class Options>
int setRecord(Mmachine* m, const char* name, int argc, const Options& (SWater::*get)() const,
              void (SWater::*put)(const Options&), const std::vector<std::function<void(Options&, int32_t)>>& fields)
{
  SWater* w = waterOf(m, name, argc);
  if (!w) return giveNil(m, argc);
  // Works on a copy, so fields whose argument is nil keep their current values and the water sees
  // no change until put. If only argument 2 of the Perlin native is given, i is 1, the octave
  // changes in the copy and the other six fields go back as they were.
  Options o = (w->*get)();
  for (size_t i = 0; i < fields.size(); i++)
    if (arg(m, argc, static_cast<int>(i) + 1) != NIL) fields[i](o, arg(m, argc, static_cast<int>(i) + 1));
  // The whole record is handed over in one call, even when every argument was nil. This differs
  // from setGroup, where each value reaches the water by itself.
  if (!engine(name, [&] { (w->*put)(o); })) return giveNil(m, argc);
  return giveInt(m, argc, 1);
}

int QV7WaterSetPerlinNoiseParameters(Mmachine* m)
{
  using O = Hydrax::Noise::Perlin::Options;
  // Argument count 8 is the environment plus seven fields; field i reads argument i + 1, so a new
  // field needs both a place in this list and a higher count.
  return setRecord<O>(m, "QV7WaterSetPerlinNoiseParameters", 8, &SWater::GetPerlinOptions, &SWater::SetPerlinOptions,
                      {[](O& o, int32_t v) { o.Scale = floatOf(v); }, [](O& o, int32_t v) { o.Octave = OTOI(v); },
                       [](O& o, int32_t v) { o.Falloff = floatOf(v); },
                       [](O& o, int32_t v) { o.Animspeed = floatOf(v); },
                       [](O& o, int32_t v) { o.Timemulti = floatOf(v); },
                       [m](O& o, int32_t v) { o.GPU_LODParameters = vectorOf(m, v); },
                       [](O& o, int32_t v) { o.GPU_Strength = floatOf(v); }});
}

int QV7WaterSetFftNoiseParameters(Mmachine* m)
{
  using O = Hydrax::Noise::FFT::Options;
  return setRecord<O>(m, "QV7WaterSetFftNoiseParameters", 9, &SWater::GetFFTOptions, &SWater::SetFFTOptions,
                      {[](O& o, int32_t v) { o.Scale = floatOf(v); },
                       [](O& o, int32_t v) { o.AnimationSpeed = floatOf(v); },
                       [](O& o, int32_t v) { o.Amplitude = floatOf(v); },
                       [](O& o, int32_t v) { o.KwPower = floatOf(v); },
                       [](O& o, int32_t v) { o.Resolution = OTOI(v); },
                       [](O& o, int32_t v) { o.PhysicalResolution = floatOf(v); },
                       [m](O& o, int32_t v) { o.GPU_LODParameters = vectorOf(m, v); },
                       [](O& o, int32_t v) { o.GPU_Strength = floatOf(v); }});
}

int QV7WaterSetWaveParameters(Mmachine* m)
{
  // Strength, elevation, choppy strength: the getter below lists its three floats in the same
  // order.
  return setGroup(m, "QV7WaterSetWaveParameters", 4,
                  {[](SWater* w, int32_t f) { w->SetInfinitePlaneStrength(floatOf(f)); },
                   [](SWater* w, int32_t f) { w->SetInfinitePlaneElevation(floatOf(f)); },
                   [](SWater* w, int32_t f) { w->SetInfinitePlaneChoppyStrength(floatOf(f)); }});
}

int QV7WaterGetWaveParameters(Mmachine* m)
{
  return giveGroup(m, "QV7WaterGetWaveParameters", [](SWater* w) {
    return std::vector<Word>{F(w->GetInfinitePlaneStrength()), F(w->GetInfinitePlaneElevation()),
                             F(w->GetInfinitePlaneChoppyStrength())};
  });
}

// A nil complexity answers 1 and keeps it; below 2 it becomes 2.
int QV7WaterSetGeometryComplexity(Mmachine* m)
{
  const char* name = "QV7WaterSetGeometryComplexity";
  SWater* w = waterOf(m, name, 2);
  if (!w) return giveNil(m, 2);
  // This test comes after the water lookup, so a missing water gives nil even when the complexity
  // is nil too.
  if (arg(m, 2, 1) == NIL) return giveInt(m, 2, 1);
  // For example -5, 0 and 1 become 2, while 7 stays 7; there is no upper limit here.
  const int n = std::max(OTOI(arg(m, 2, 1)), 2);
  if (!engine(name, [&] { w->SetInfinitePlaneComplexity(static_cast<float>(n)); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

int QV7WaterGetGeometryComplexity(Mmachine* m)
{
  SWater* w = waterOf(m, "QV7WaterGetGeometryComplexity", 1);
  // The complexity is held as a float and the cast drops any fraction; values set by the native
  // above are whole numbers and come back unchanged.
  return w ? giveInt(m, 1, static_cast<int>(w->GetInfinitePlaneComplexity())) : giveNil(m, 1);
}

}  // namespace

// Finds the function for a row's name, matched exactly and with case. name must not be null, since
// a std::string is built from it for the search.
NativeFunction QV7envWaterNative(const char* name)
{
  // Built once, on the first call, and kept for later lookups. A native defined above can be
  // reached by name only if it has an entry here.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7WaterGetEnable", QV7WaterGetEnable},
      {"QV7WaterSetEnable", QV7WaterSetEnable},
      {"QV7WaterComponentGetEnabled", QV7WaterComponentGetEnabled},
      {"QV7WaterComponentSetEnabled", QV7WaterComponentSetEnabled},
      {"QV7WaterGetPosition", QV7WaterGetPosition},
      {"QV7WaterSetPosition", QV7WaterSetPosition},
      {"QV7WaterGetColor", QV7WaterGetColor},
      {"QV7WaterSetColor", QV7WaterSetColor},
      {"QV7WaterGetAnimationSpeed", QV7WaterGetAnimationSpeed},
      {"QV7WaterSetAnimationSpeed", QV7WaterSetAnimationSpeed},
      {"QV7WaterGetSunParameters", QV7WaterGetSunParameters},
      {"QV7WaterSetSunParameters", QV7WaterSetSunParameters},
      {"QV7WaterGetFoamParameters", QV7WaterGetFoamParameters},
      {"QV7WaterSetFoamParameters", QV7WaterSetFoamParameters},
      {"QV7WaterGetDepthParameters", QV7WaterGetDepthParameters},
      {"QV7WaterSetDepthParameters", QV7WaterSetDepthParameters},
      {"QV7WaterGetSmoothPower", QV7WaterGetSmoothPower},
      {"QV7WaterSetSmoothPower", QV7WaterSetSmoothPower},
      {"QV7WaterGetCausticsParameters", QV7WaterGetCausticsParameters},
      {"QV7WaterSetCausticsParameters", QV7WaterSetCausticsParameters},
      {"QV7WaterGetGodRaysParameters", QV7WaterGetGodRaysParameters},
      {"QV7WaterSetGodRaysParameters", QV7WaterSetGodRaysParameters},
      {"QV7WaterGetPerlinNoiseParameters", QV7WaterGetPerlinNoiseParameters},
      {"QV7WaterSetPerlinNoiseParameters", QV7WaterSetPerlinNoiseParameters},
      {"QV7WaterGetFftNoiseParameters", QV7WaterGetFftNoiseParameters},
      {"QV7WaterSetFftNoiseParameters", QV7WaterSetFftNoiseParameters},
      {"QV7WaterSetWaveParameters", QV7WaterSetWaveParameters},
      {"QV7WaterGetWaveParameters", QV7WaterGetWaveParameters},
      {"QV7WaterSetGeometryComplexity", QV7WaterSetGeometryComplexity},
      {"QV7WaterGetGeometryComplexity", QV7WaterGetGeometryComplexity},
  };
  const auto it = natives.find(name);
  // An unknown name gives null, which the caller has to tell apart from a function.
  return it == natives.end() ? nullptr : it->second;
}
