// The environment package: its 87 rows in their fixed order (77 natives
// and 10 constants), the natives of the environment itself and of its
// sky, sun and moon; the water's natives are in qv7_env_water.cpp.
#include <OgreException.h>

#include <array>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_loaders.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/natives/qv7_env_checks.h"
#include "plugins/qv7engine/natives/qv7_env_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/sky/qv7_sky.h"
#include "plugins/qv7engine/water/qv7_water.h"

using QV7::SEnvironment;
using QV7args::arg;
using namespace QV7envChecks;

namespace {

// Each row holds the script-side name, the argument count, the type signature and a value. A count
// of -1 marks a constant, whose last column carries the engine's enum value; for a native that
// column is 0. The count must equal the argc its function passes to arg and to the give helpers:
// QV7EnvironmentSetDateTime has 7, the scene plus six integers. A new native needs a row here, an
// entry in a name map and a larger QV7_ENV_ROWS.
constexpr std::array<QV7packageRow, QV7_ENV_ROWS> kRows = {{
    {"QV7EnvironmentRegisterViewport", 2, "fun [QV7_SCENE QV7_VIEWPORT] I", 0},
    {"QV7EnvironmentUnregisterViewport", 2, "fun [QV7_SCENE QV7_VIEWPORT] I", 0},
    {"QV7EnvironmentGetRegisteredViewports", 1, "fun [QV7_SCENE] [QV7_VIEWPORT r1]", 0},
    {"QV7EnvironmentGetEnable", 1, "fun [QV7_SCENE] I", 0},
    {"QV7EnvironmentSetEnable", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7EnvironmentGetWindSpeed", 1, "fun [QV7_SCENE] F", 0},
    {"QV7EnvironmentSetWindSpeed", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7EnvironmentGetWindDirection", 1, "fun [QV7_SCENE] [F F]", 0},
    {"QV7EnvironmentSetWindDirection", 3, "fun [QV7_SCENE F F] I", 0},
    {"QV7EnvironmentGetHumidity", 1, "fun [QV7_SCENE] F", 0},
    {"QV7EnvironmentSetHumidity", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7EnvironmentGetTimeSpeedFactor", 1, "fun [QV7_SCENE] F", 0},
    {"QV7EnvironmentSetTimeSpeedFactor", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7EnvironmentGetPaused", 1, "fun [QV7_SCENE] I", 0},
    {"QV7EnvironmentSetPaused", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7EnvironmentGetDateTime", 1, "fun [QV7_SCENE] [I I I I I I]", 0},
    {"QV7EnvironmentSetDateTime", 7, "fun [QV7_SCENE I I I I I I] I", 0},
    {"QV7EnvironmentGetLongitude", 1, "fun [QV7_SCENE] F", 0},
    {"QV7EnvironmentSetLongitude", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7EnvironmentGetLatitude", 1, "fun [QV7_SCENE] F", 0},
    {"QV7EnvironmentSetLatitude", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7WaterGetEnable", 1, "fun [QV7_SCENE] I", 0},
    {"QV7WaterSetEnable", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SkyGetEnable", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SkySetEnable", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SunGetLightColor", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SunSetLightColor", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7MoonGetLightColor", 1, "fun [QV7_SCENE] I", 0},
    {"QV7MoonSetLightColor", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7MoonGetTexturePath", 1, "fun [QV7_SCENE] S", 0},
    {"QV7MoonSetTexturePath", 2, "fun [QV7_SCENE S] I", 0},
    {"QV7WaterComponentGetEnabled", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7WaterComponentSetEnabled", 3, "fun [QV7_SCENE I I] I", 0},
    {"QV7_WATER_COMPONENT_SUN", -1, "I", QV7::SWater::WATER_COMPONENT_SUN},
    {"QV7_WATER_COMPONENT_FOAM", -1, "I", QV7::SWater::WATER_COMPONENT_FOAM},
    {"QV7_WATER_COMPONENT_DEPTH", -1, "I", QV7::SWater::WATER_COMPONENT_DEPTH},
    {"QV7_WATER_COMPONENT_SMOOTH", -1, "I", QV7::SWater::WATER_COMPONENT_SMOOTH},
    {"QV7_WATER_COMPONENT_CAUSTICS", -1, "I", QV7::SWater::WATER_COMPONENT_CAUSTICS},
    {"QV7_WATER_COMPONENT_UNDERWATER", -1, "I", QV7::SWater::WATER_COMPONENT_UNDERWATER},
    {"QV7_WATER_COMPONENT_UNDERWATER_REFLECTIONS", -1, "I", QV7::SWater::WATER_COMPONENT_UNDERWATER_REFLECTIONS},
    {"QV7_WATER_COMPONENT_GODRAYS", -1, "I", QV7::SWater::WATER_COMPONENT_GODRAYS},
    {"QV7SkyComponentGetEnabled", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SkyComponentSetEnabled", 3, "fun [QV7_SCENE I I] I", 0},
    {"QV7_SKY_COMPONENT_LAYERER_CLOUD", -1, "I", QV7::SSky::SKY_COMPONENT_LAYERED_CLOUD},
    {"QV7_SKY_COMPONENT_VOLUMETRIC_CLOUD", -1, "I", QV7::SSky::SKY_COMPONENT_VOLUMETRIC_CLOUD},
    {"QV7WaterGetPosition", 1, "fun [QV7_SCENE] [F F F]", 0},
    {"QV7WaterSetPosition", 2, "fun [QV7_SCENE [F F F]] I", 0},
    {"QV7WaterGetColor", 1, "fun [QV7_SCENE] I", 0},
    {"QV7WaterSetColor", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7WaterGetAnimationSpeed", 1, "fun [QV7_SCENE] F", 0},
    {"QV7WaterSetAnimationSpeed", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7WaterGetSunParameters", 1, "fun [QV7_SCENE] [[F F F] F F I]", 0},
    {"QV7WaterSetSunParameters", 5, "fun [QV7_SCENE [F F F] F F I] I", 0},
    {"QV7WaterGetFoamParameters", 1, "fun [QV7_SCENE] [F F F F]", 0},
    {"QV7WaterSetFoamParameters", 5, "fun [QV7_SCENE F F F F] I", 0},
    {"QV7WaterGetDepthParameters", 1, "fun [QV7_SCENE] [F F]", 0},
    {"QV7WaterSetDepthParameters", 3, "fun [QV7_SCENE F F] I", 0},
    {"QV7WaterGetSmoothPower", 1, "fun [QV7_SCENE] F", 0},
    {"QV7WaterSetSmoothPower", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7WaterGetCausticsParameters", 1, "fun [QV7_SCENE] [F F F]", 0},
    {"QV7WaterSetCausticsParameters", 4, "fun [QV7_SCENE F F F] I", 0},
    {"QV7WaterGetGodRaysParameters", 1, "fun [QV7_SCENE] [[F F F] F F I F I]", 0},
    {"QV7WaterSetGodRaysParameters", 7, "fun [QV7_SCENE [F F F] F F I F I] I", 0},
    {"QV7WaterGetPerlinNoiseParameters", 1, "fun [QV7_SCENE] [F I F F F [F F F] F]", 0},
    {"QV7WaterSetPerlinNoiseParameters", 8, "fun [QV7_SCENE F I F F F [F F F] F] I", 0},
    {"QV7WaterGetFftNoiseParameters", 1, "fun [QV7_SCENE] [F F F F I F [F F F] F]", 0},
    {"QV7WaterSetFftNoiseParameters", 9, "fun [QV7_SCENE F F F F I F [F F F] F] I", 0},
    {"QV7WaterSetWaveParameters", 4, "fun [QV7_SCENE F F F] I", 0},
    {"QV7WaterGetWaveParameters", 1, "fun [QV7_SCENE] [F F F]", 0},
    {"QV7WaterSetGeometryComplexity", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7WaterGetGeometryComplexity", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SkyGetAnimationSpeed", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SkySetAnimationSpeed", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7SkyGetHdrEnable", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SkySetHdrEnable", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SkyGetCloudCeiling", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SkySetCloudCeiling", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7SkyAddLayeredCloud", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SkyRemoveLayeredCloud", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SkyGetLayeredCloudIndexes", 1, "fun [QV7_SCENE] [I r1]", 0},
    {"QV7SkyGetLayeredCloudParameters", 2, "fun [QV7_SCENE I] [F F F F F F]", 0},
    {"QV7SkySetLayeredCloudParameters", 8, "fun [QV7_SCENE I F F F F F F] I", 0},
    {"QV7SkyGetVolumetricCloudParameters", 1, "fun [QV7_SCENE] [F F]", 0},
    {"QV7SkySetVolumetricCloudParameters", 3, "fun [QV7_SCENE F F] I", 0},
    {"QV7SkyGetLightningEnable", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SkySetLightningEnable", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SkyAddLightning", 4, "fun [QV7_SCENE [F F F] [F F F] F] I", 0},
}};

// The viewport of the second argument; the checks of both viewport natives.
QV7::SViewPort* viewportArgument(Mmachine* m, const char* name, SEnvironment*& environment)
{
  // Cleared first, so the out parameter is defined on the early return too. A non-null viewport
  // implies a non-null environment; the reverse does not hold, so callers test the viewport.
  environment = nullptr;
  // A nil viewport is turned away here, before the render guard and the scene lookup, so it logs
  // nothing even during a render callback.
  if (arg(m, 2, 0) == NIL || arg(m, 2, 1) == NIL) return nullptr;
  environment = environmentOf(m, name, 2, true);
  if (!environment) return nullptr;
  // The script object can outlive the viewport it stood for. The pointer then reads as null, which
  // is logged, unlike a nil argument.
  auto* viewport = static_cast<QV7::SViewPort*>(QV7ww.MMreadPointer(m, arg(m, 2, 1)));
  if (!viewport) QV7ww.MMechostr(16, "%s: Viewport instance is NULL\n", name);
  return viewport;
}

// An Ogre exception from the environment ends as nil without a log line, because this catches it
// directly instead of going through engine(). Success answers 1.
int QV7EnvironmentRegisterViewport(Mmachine* m)
{
  SEnvironment* e = nullptr;
  QV7::SViewPort* viewport = viewportArgument(m, "QV7EnvironmentRegisterViewport", e);
  if (!viewport) return giveNil(m, 2);
  try {
    e->RegisterViewport(viewport);
  } catch (const Ogre::Exception&) {
    return giveNil(m, 2);
  }
  return giveInt(m, 2, 1);
}

// The environment's own operation ignores a stranger, as the scene's
// forwarding needs; the native tells it.
int QV7EnvironmentUnregisterViewport(Mmachine* m)
{
  SEnvironment* e = nullptr;
  QV7::SViewPort* viewport = viewportArgument(m, "QV7EnvironmentUnregisterViewport", e);
  // The order of the two tests matters: e may be null when viewport is null, so it is dereferenced
  // only after the viewport has passed. An unregistered viewport gives nil silently.
  if (!viewport || !e->IsRegisteredViewport(viewport)) return giveNil(m, 2);
  try {
    e->UnregisterViewport(viewport);
  } catch (const Ogre::Exception&) {
    return giveNil(m, 2);
  }
  return giveInt(m, 2, 1);
}

// Answers a list of viewport objects, or nil when none is registered, so a script never receives
// an empty list from here.
int QV7EnvironmentGetRegisteredViewports(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetRegisteredViewports", 1, false);
  if (!e) return giveNil(m, 1);
  // The set is ordered by pointer value, so the list's order says nothing about the order of
  // registration.
  const std::set<QV7::SViewPort*> viewports = e->GetRegisteredViewports();
  if (viewports.empty()) return giveNil(m, 1);
  std::vector<int32_t> values;
  // Each engine pointer is turned into its script object of type QV7T_VIEWPORT, since scripts
  // cannot hold raw pointers.
  for (QV7::SViewPort* viewport : viewports) values.push_back(QV7sceneArgs::objectOf(m, QV7T_VIEWPORT, viewport));
  return QV7args::giveList(m, 1, values);
}

// Passes guard as false, so the state can be read inside a render callback; setting it cannot be
// done there.
int QV7EnvironmentGetEnable(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetEnable", 1, false);
  if (!e) return giveNil(m, 1);
  return giveInt(m, 1, e->GetEnable() ? 1 : 0);
}

// Refused with a log line during a render callback. A nil flag is refused silently and leaves the
// switch as it was.
int QV7EnvironmentSetEnable(Mmachine* m)
{
  const char* name = "QV7EnvironmentSetEnable";
  SEnvironment* e = environmentOf(m, name, 2, true, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  // The whole word is compared with the integer 1, so 0, 2 and -1 all switch the environment off.
  const bool on = arg(m, 2, 1) == ITOO(1);
  // engine() logs the error under this native's name and returns false; the script then sees nil
  // instead of 1.
  if (!engine(name, [&] { e->SetEnable(on); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// Answers the speed as a float, or nil for a nil or vanished scene.
int QV7EnvironmentGetWindSpeed(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetWindSpeed", 1, false);
  if (!e) return giveNil(m, 1);
  return giveFloat(m, 1, e->GetWindSpeed());
}

// A nil speed is refused and the wind keeps its value; it is not read as 0.0. The call is allowed
// while rendering.
int QV7EnvironmentSetWindSpeed(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentSetWindSpeed", 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  e->SetWindSpeed(QV7args::floatOf(arg(m, 2, 1)));
  return giveInt(m, 2, 1);
}

int QV7EnvironmentGetWindDirection(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetWindDirection", 1, false);
  if (!e) return giveNil(m, 1);
  const Ogre::Vector2 direction = e->GetWindDirection();
  // giveBuilt runs the lambda to build the result on the VM stack. A negative push means failure,
  // and the && chain then stops before makeTuple could take two words that are not both there.
  return QV7args::giveBuilt(m, 1, [&] {
    return QV7ww.MMpush(m, QV7args::floatWord(direction.x)) >= 0 &&
           QV7ww.MMpush(m, QV7args::floatWord(direction.y)) >= 0 && QV7args::makeTuple(m, 2);
  });
}

// The two components arrive as separate arguments, 1 for x and 2 for y, while the getter returns
// them as one tuple. If either is nil the direction stays unchanged.
int QV7EnvironmentSetWindDirection(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentSetWindDirection", 3, false, allPresent(m, 3));
  if (!e) return giveNil(m, 3);
  e->SetWindDirection(Ogre::Vector2(QV7args::floatOf(arg(m, 3, 1)), QV7args::floatOf(arg(m, 3, 2))));
  return giveInt(m, 3, 1);
}

// Follows the pattern of the wind speed getter: no render guard, and nil only when there is no
// environment to ask.
int QV7EnvironmentGetHumidity(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetHumidity", 1, false);
  if (!e) return giveNil(m, 1);
  return giveFloat(m, 1, e->GetHumidity());
}

// The value is handed on as read, with no range check at this level; nil is refused and changes
// nothing.
int QV7EnvironmentSetHumidity(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentSetHumidity", 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  e->SetHumidity(QV7args::floatOf(arg(m, 2, 1)));
  return giveInt(m, 2, 1);
}

// The counterpart of the setter below; a clock stopped by a nil factor reads back through here as
// a float, not as nil.
int QV7EnvironmentGetTimeSpeedFactor(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetTimeSpeedFactor", 1, false);
  if (!e) return giveNil(m, 1);
  return giveFloat(m, 1, e->GetTimeSpeedFactor());
}

// A nil factor stands the clock still.
int QV7EnvironmentSetTimeSpeedFactor(Mmachine* m)
{
  // No presence check is passed, unlike in the wind and humidity setters, so a nil factor gets
  // through to floatOf, takes the fallback 0.0 and is answered with 1.
  SEnvironment* e = environmentOf(m, "QV7EnvironmentSetTimeSpeedFactor", 2, false);
  if (!e) return giveNil(m, 2);
  e->SetTimeSpeedFactor(QV7args::floatOf(arg(m, 2, 1), 0.0f));
  return giveInt(m, 2, 1);
}

// Pausing is a flag of its own, read and written separately from the time speed factor.
int QV7EnvironmentGetPaused(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetPaused", 1, false);
  if (!e) return giveNil(m, 1);
  return giveInt(m, 1, e->GetPaused() ? 1 : 0);
}

int QV7EnvironmentSetPaused(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentSetPaused", 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  // Only the integer 1 pauses; another number resumes the clock. Nil has already been refused
  // above, so it does neither.
  e->SetPaused(arg(m, 2, 1) == ITOO(1));
  return giveInt(m, 2, 1);
}

int QV7EnvironmentGetDateTime(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetDateTime", 1, false);
  if (!e) return giveNil(m, 1);
  // One copy of the date is taken and the six fields come from it, so they belong to the same
  // moment.
  const QV7::SDateTime date = e->GetDateTime();
  return QV7args::giveBuilt(m, 1, [&] {
    // The push order is the tuple's order, year to second, and matches the arguments of
    // QV7EnvironmentSetDateTime. A failed push ends the build before makeTuple counts on six
    // words.
    for (int field : {date.year, date.month, date.day, date.hour, date.minute, date.second})
      if (QV7ww.MMpush(m, ITOO(field)) < 0) return false;
    return QV7args::makeTuple(m, 6);
  });
}

// Fields left nil keep the clock's current values.
int QV7EnvironmentSetDateTime(Mmachine* m)
{
  // The presence check is left out because nil is meaningful for the six fields. Only a nil or
  // vanished scene gives nil.
  SEnvironment* e = environmentOf(m, "QV7EnvironmentSetDateTime", 7, false);
  if (!e) return giveNil(m, 7);
  // Starting from the current date is what lets nil fields keep their values. With nil nil nil 12
  // 0 nil, only the hour becomes 12 and the minute 0; 0 is a value, not an absence.
  QV7::SDateTime date = e->GetDateTime();
  // The pointers stand in argument order, so fields[i] belongs to argument i + 1, argument 0 being
  // the scene.
  int* fields[] = {&date.year, &date.month, &date.day, &date.hour, &date.minute, &date.second};
  for (int i = 0; i < 6; i++)
    if (arg(m, 7, i + 1) != NIL) *fields[i] = OTOI(arg(m, 7, i + 1));
  // The merged date is set in a single call, so the clock never holds a mixture of old and new
  // fields from this native.
  e->SetDateTime(date);
  return giveInt(m, 7, 1);
}

// Scripts deal in degrees whatever unit the engine's angle type holds, hence the conversion on the
// way out.
int QV7EnvironmentGetLongitude(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetLongitude", 1, false);
  if (!e) return giveNil(m, 1);
  return giveFloat(m, 1, e->GetLongitude().valueDegrees());
}

int QV7EnvironmentSetLongitude(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentSetLongitude", 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  // The Degree wrapper tells Ogre the unit of the number; a bare float would lose it. 2.35 from a
  // script means 2.35 degrees.
  e->SetLongitude(Ogre::Degree(QV7args::floatOf(arg(m, 2, 1))));
  return giveInt(m, 2, 1);
}

// In degrees, as the longitude is.
int QV7EnvironmentGetLatitude(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentGetLatitude", 1, false);
  if (!e) return giveNil(m, 1);
  return giveFloat(m, 1, e->GetLatitude().valueDegrees());
}

// Takes degrees. A nil latitude is refused and the place stays as it was.
int QV7EnvironmentSetLatitude(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7EnvironmentSetLatitude", 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  e->SetLatitude(Ogre::Degree(QV7args::floatOf(arg(m, 2, 1))));
  return giveInt(m, 2, 1);
}

// The sky, the sun and the moon.

int QV7SkyGetEnable(Mmachine* m)
{
  // This is the sky's own switch, separate from the environment's, and it can be read while
  // rendering.
  SEnvironment* e = environmentOf(m, "QV7SkyGetEnable", 1, false);
  if (!e) return giveNil(m, 1);
  return giveInt(m, 1, e->GetSkyEnable() ? 1 : 0);
}

// A nil flag switches the sky off.
int QV7SkySetEnable(Mmachine* m)
{
  const char* name = "QV7SkySetEnable";
  // The guard is on, so the call is refused during a render callback. The missing presence check
  // lets nil reach the comparison below, where it differs from the integer 1 and so means off.
  SEnvironment* e = environmentOf(m, name, 2, true);
  if (!e) return giveNil(m, 2);
  const bool on = arg(m, 2, 1) == ITOO(1);
  if (!engine(name, [&] { e->SetSkyEnable(on); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// Shared by the sun and moon getters. The flag picks the light, and name is the script-side name,
// so a log line points at the native the script called.
int lightColour(Mmachine* m, const char* name, bool moon)
{
  SEnvironment* e = environmentOf(m, name, 1, false);
  if (!e) return giveNil(m, 1);
  QV7::SSkyLight* light = moon ? e->GetMoon() : e->GetSun();
  // The engine's colour becomes one packed integer here; setLightColour makes the reverse
  // conversion.
  return giveInt(m, 1, QV7::ConversionTools::OgreToKivoColorRGBA(light->GetLightColour(1)));
}

// Shared by the sun and moon setters. A nil colour is refused before the light is touched, and an
// error raised while setting it is logged and answered with nil.
int setLightColour(Mmachine* m, const char* name, bool moon)
{
  SEnvironment* e = environmentOf(m, name, 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  QV7::SSkyLight* light = moon ? e->GetMoon() : e->GetSun();
  // Unpacked outside engine(), so only the light's own setter runs under its exception handling.
  const Ogre::ColourValue colour = QV7::ConversionTools::KivoToOgreColorRGBA(OTOI(arg(m, 2, 1)));
  if (!engine(name, [&] { light->SetLightColour(colour); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// These four only bind a name and a light to the shared pair above. The name must match the row in
// kRows, because it is what appears in the log.
int QV7SunGetLightColor(Mmachine* m) { return lightColour(m, "QV7SunGetLightColor", false); }
int QV7SunSetLightColor(Mmachine* m) { return setLightColour(m, "QV7SunSetLightColor", false); }
int QV7MoonGetLightColor(Mmachine* m) { return lightColour(m, "QV7MoonGetLightColor", true); }
int QV7MoonSetLightColor(Mmachine* m) { return setLightColour(m, "QV7MoonSetLightColor", true); }

int QV7MoonGetTexturePath(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7MoonGetTexturePath", 1, false);
  if (!e) return giveNil(m, 1);
  // The texture name belongs to SMoon, not to the general sky light, hence the cast. The copy
  // keeps the text alive until it has been pushed.
  const std::string texture = static_cast<QV7::SMoon*>(e->GetMoon())->GetTextureName();
  // The argument is dropped before the string is pushed, so exactly one word, the result, takes
  // its place. The scene has to be read before this. A failed string allocation is reported as -1.
  QV7ww.MMpull(m);
  return QV7ww.Mpushstrbloc(m, texture.c_str()) < 0 ? -1 : 0;
}

int QV7MoonSetTexturePath(Mmachine* m)
{
  const char* name = "QV7MoonSetTexturePath";
  // The order decides what is logged: a nil scene stays silent even when the path is nil too, and
  // a nil path is reported before the scene is looked up. allPresent is not used because it would
  // make the nil path silent.
  if (arg(m, 2, 0) == NIL) return giveNil(m, 2);
  if (arg(m, 2, 1) == NIL) {
    QV7ww.MMechostr(16, "QV7MoonSetTexturePath: texture path not provided!\n");
    return giveNil(m, 2);
  }
  SEnvironment* e = environmentOf(m, name, 2, false);
  if (!e) return giveNil(m, 2);
  // The path is converted to engine text only once the environment is known to exist. The name
  // goes to the moon as given, without a check here that such a texture exists.
  static_cast<QV7::SMoon*>(e->GetMoon())->SetTextureName(QV7args::textOf(m, arg(m, 2, 1)));
  return giveInt(m, 2, 1);
}

int QV7SkyComponentGetEnabled(Mmachine* m)
{
  const char* name = "QV7SkyComponentGetEnabled";
  SEnvironment* e = environmentOf(m, name, 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  // Stays false when the sky returns no component, so that case answers 0. Nil is kept for a
  // missing argument, a missing scene or an error.
  bool on = false;
  // The script's integer is cast without a range check; GetComponent is left to deal with a number
  // outside the enum.
  const auto type = static_cast<QV7::SSky::SkyComponentType>(OTOI(arg(m, 2, 1)));
  if (!engine(name, [&] {
        QV7::SSky::SkyComponent* c = e->GetSky()->GetComponent(type);
        on = c && c->GetEnabled();
      }))
    return giveNil(m, 2);
  return giveInt(m, 2, on ? 1 : 0);
}

// A nil component number goes on to the sky, which refuses it.
int QV7SkyComponentSetEnabled(Mmachine* m)
{
  const char* name = "QV7SkyComponentSetEnabled";
  // Tested ahead of environmentOf, so a nil flag gives nil without a log line even during a render
  // callback.
  if (arg(m, 3, 2) == NIL) return giveNil(m, 3);
  SEnvironment* e = environmentOf(m, name, 3, true);
  if (!e) return giveNil(m, 3);
  const int32_t typeWord = arg(m, 3, 1);
  // OTOI is meant for integers, so a nil word is replaced with 0 instead of being decoded.
  const auto type = static_cast<QV7::SSky::SkyComponentType>(typeWord == NIL ? 0 : OTOI(typeWord));
  const bool on = arg(m, 3, 2) == ITOO(1);
  if (!engine(name, [&] {
        // When GetComponent returns null, nothing is switched and the native still answers 1.
        if (QV7::SSky::SkyComponent* c = e->GetSky()->GetComponent(type)) c->SetEnabled(on);
      }))
    return giveNil(m, 3);
  return giveInt(m, 3, 1);
}

// Reads the sky's own animation speed; the water has a separate pair of natives for its speed.
int QV7SkyGetAnimationSpeed(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7SkyGetAnimationSpeed", 1, false);
  if (!e) return giveNil(m, 1);
  return giveFloat(m, 1, e->GetSky()->GetAnimationSpeed());
}

// Nil is refused, so it cannot be used to stop the animation; a script passes 0.0 for that value.
int QV7SkySetAnimationSpeed(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7SkySetAnimationSpeed", 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  e->GetSky()->SetAnimationSpeed(QV7args::floatOf(arg(m, 2, 1)));
  return giveInt(m, 2, 1);
}

// Answers 1 or 0, never the engine's bool directly, since scripts have integers.
int QV7SkyGetHdrEnable(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7SkyGetHdrEnable", 1, false);
  if (!e) return giveNil(m, 1);
  return giveInt(m, 1, e->GetSky()->GetHDREnable() ? 1 : 0);
}

int QV7SkySetHdrEnable(Mmachine* m)
{
  const char* name = "QV7SkySetHdrEnable";
  // Neither the render guard nor the presence check is asked for: the call is let through while
  // rendering, and a nil flag switches HDR off and answers 1.
  SEnvironment* e = environmentOf(m, name, 2, false);
  if (!e) return giveNil(m, 2);
  const bool on = arg(m, 2, 1) == ITOO(1);
  if (!engine(name, [&] { e->GetSky()->SetHDREnable(on); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// Layer heights are given relative to this ceiling, as the accessors of the layered clouds show by
// their names.
int QV7SkyGetCloudCeiling(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7SkyGetCloudCeiling", 1, false);
  if (!e) return giveNil(m, 1);
  return giveFloat(m, 1, e->GetSky()->GetCloudCeiling());
}

int QV7SkySetCloudCeiling(Mmachine* m)
{
  const char* name = "QV7SkySetCloudCeiling";
  SEnvironment* e = environmentOf(m, name, 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  // The argument is read before engine() is entered, so the lambda contains nothing but the engine
  // call.
  const float ceiling = QV7args::floatOf(arg(m, 2, 1));
  if (!engine(name, [&] { e->GetSky()->SetCloudCeiling(ceiling); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// Answers the new layer's index, which the other layered cloud natives take as their second
// argument. Failure is nil, so an index of 0 is not mistaken for it.
int QV7SkyAddLayeredCloud(Mmachine* m)
{
  const char* name = "QV7SkyAddLayeredCloud";
  SEnvironment* e = environmentOf(m, name, 1, false);
  if (!e) return giveNil(m, 1);
  unsigned index = 0;
  // A layer starts with these six fixed values, as the script supplies none;
  // QV7SkySetLayeredCloudParameters changes them afterwards.
  if (!engine(name, [&] { index = e->GetSky()->GetCloudLayered()->AddLayer(0, 0.001f, 0.05f, 1, 0.25f, 0.01f); }))
    return giveNil(m, 1);
  return giveInt(m, 1, static_cast<int>(index));
}

// Silent: a gone scene and an unknown index give nil without a line.
int QV7SkyRemoveLayeredCloud(Mmachine* m)
{
  // environmentOf is bypassed because it would log a vanished scene. Both arguments are tested
  // here instead.
  if (arg(m, 2, 0) == NIL || arg(m, 2, 1) == NIL) return giveNil(m, 2);
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, arg(m, 2, 0));
  if (!scene) return giveNil(m, 2);
  try {
    // A negative index wraps when cast: -1 becomes 4294967295 with a 32-bit unsigned. An Ogre
    // exception for an index the engine does not accept is turned into nil.
    scene->GetEnvironment()->GetSky()->GetCloudLayered()->RemoveLayer(static_cast<unsigned>(OTOI(arg(m, 2, 1))));
  } catch (const Ogre::Exception&) {
    return giveNil(m, 2);
  }
  return giveInt(m, 2, 1);
}

// Like the removal above, this looks the scene up itself, so a vanished scene gives nil without a
// line.
int QV7SkyGetLayeredCloudIndexes(Mmachine* m)
{
  if (arg(m, 1, 0) == NIL) return giveNil(m, 1);
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, arg(m, 1, 0));
  if (!scene) return giveNil(m, 1);
  std::vector<int32_t> values;
  for (unsigned index : scene->GetEnvironment()->GetSky()->GetCloudLayered()->GetLayerIndexes())
    values.push_back(ITOO(static_cast<int>(index)));
  // No layers gives nil, not an empty list, as with the registered viewports.
  if (values.empty()) return giveNil(m, 1);
  return QV7args::giveList(m, 1, values);
}

int QV7SkyGetLayeredCloudParameters(Mmachine* m)
{
  const char* name = "QV7SkyGetLayeredCloudParameters";
  SEnvironment* e = environmentOf(m, name, 2, false, allPresent(m, 2));
  if (!e) return giveNil(m, 2);
  QV7::SSky::CloudLayered* l = e->GetSky()->GetCloudLayered();
  const auto index = static_cast<unsigned>(OTOI(arg(m, 2, 1)));
  // Zeroed at first, but the zeros never reach the script: if a getter throws, the assignment does
  // not take place and the native returns nil.
  std::array<float, 6> v{};
  if (!engine(name, [&] {
        // The order is the tuple's order and must stay that of the setter table in
        // QV7SkySetLayeredCloudParameters, so that a script can pass back what it has read.
        v = {l->GetHeightFromCloudCeiling(index), l->GetScale(index),        l->GetAttenuationDistance(index),
             l->GetAttenuationDetail(index),      l->GetHeightVolume(index), l->GetVolumetricDisplacement(index)};
      }))
    return giveNil(m, 2);
  // Building starts only after all six reads have succeeded, so an engine error cannot leave a
  // half-built tuple on the VM stack.
  return QV7args::giveBuilt(m, 2, [&] {
    for (float f : v)
      if (QV7ww.MMpush(m, QV7args::floatWord(f)) < 0) return false;
    return QV7args::makeTuple(m, 6);
  });
}

// Each present value through its own setter, in the tuple's order.
int QV7SkySetLayeredCloudParameters(Mmachine* m)
{
  const char* name = "QV7SkySetLayeredCloudParameters";
  // Only the index is required besides the scene; the six values may be nil one by one, so
  // allPresent would be too strict.
  SEnvironment* e = environmentOf(m, name, 8, false, arg(m, 8, 1) != NIL);
  if (!e) return giveNil(m, 8);
  QV7::SSky::CloudLayered* l = e->GetSky()->GetCloudLayered();
  const auto index = static_cast<unsigned>(OTOI(arg(m, 8, 1)));
  using Setter = void (QV7::SSky::CloudLayered::*)(const unsigned&, const float&);
  // Position in this table ties a setter to its argument: setters[i] serves argument i + 2, so
  // argument 3 is the scale. Reordering it would send values to the wrong property without a
  // compile error, as the signatures are the same.
  const Setter setters[] = {&QV7::SSky::CloudLayered::SetHeightFromCloudCeiling, &QV7::SSky::CloudLayered::SetScale,
                            &QV7::SSky::CloudLayered::SetAttenuationDistance,
                            &QV7::SSky::CloudLayered::SetAttenuationDetail, &QV7::SSky::CloudLayered::SetHeightVolume,
                            &QV7::SSky::CloudLayered::SetVolumetricDisplacement};
  std::array<int32_t, 6> words{};
  // Arguments 2 to 7 are collected as raw words, undecoded, because nil has to remain
  // distinguishable from 0.0 in the loop below.
  for (int i = 0; i < 6; i++) words[i] = arg(m, 8, 2 + i);
  // The loop stops at the first setter that throws, and values set before it stay set although the
  // answer is nil. With all six words nil no setter runs, so even an unknown index answers 1.
  if (!engine(name, [&] {
        for (int i = 0; i < 6; i++)
          if (words[i] != NIL) (l->*setters[i])(index, QV7args::floatOf(words[i]));
      }))
    return giveNil(m, 8);
  return giveInt(m, 8, 1);
}

// No engine counterpart: the arguments are consumed, the answer is nil.
int QV7SkyGetVolumetricCloudParameters(Mmachine* m) { return giveNil(m, 1); }
// The 3 covers the scene and both floats, as in the row's count; none of them is looked at, so
// even a vanished scene logs nothing.
int QV7SkySetVolumetricCloudParameters(Mmachine* m) { return giveNil(m, 3); }

// Reads the switch that QV7SkySetLightningEnable sets; it is not affected here by whether a bolt
// was added.
int QV7SkyGetLightningEnable(Mmachine* m)
{
  SEnvironment* e = environmentOf(m, "QV7SkyGetLightningEnable", 1, false);
  if (!e) return giveNil(m, 1);
  return giveInt(m, 1, e->GetSky()->GetLightningEnable() ? 1 : 0);
}

int QV7SkySetLightningEnable(Mmachine* m)
{
  const char* name = "QV7SkySetLightningEnable";
  SEnvironment* e = environmentOf(m, name, 2, false);
  if (!e) return giveNil(m, 2);
  // Nil reaches this comparison, as no presence check is made above, and switches lightning off
  // just as 0 does.
  const bool on = arg(m, 2, 1) == ITOO(1);
  if (!engine(name, [&] { e->GetSky()->SetLightningEnable(on); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// Adds one bolt from an origin, a direction and a length. A nil in place of either vector or the
// length is refused silently.
int QV7SkyAddLightning(Mmachine* m)
{
  const char* name = "QV7SkyAddLightning";
  SEnvironment* e = environmentOf(m, name, 4, false, allPresent(m, 4));
  if (!e) return giveNil(m, 4);
  // The tuples themselves are present by now, but their elements may still be nil and read as 0.0:
  // [nil 10.0 nil] becomes (0, 10, 0).
  const Ogre::Vector3 origin = vectorOf(m, arg(m, 4, 1)), direction = vectorOf(m, arg(m, 4, 2));
  const float length = QV7args::floatOf(arg(m, 4, 3));
  if (!engine(name, [&] { e->GetSky()->AddLightning(origin, direction, length); })) return giveNil(m, 4);
  return giveInt(m, 4, 1);
}

// Finds the function behind a row's name. The map is built on the first call and kept. Names must
// be spelled as in kRows, since nothing at compile time links the two.
NativeFunction envNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7EnvironmentRegisterViewport", QV7EnvironmentRegisterViewport},
      {"QV7EnvironmentUnregisterViewport", QV7EnvironmentUnregisterViewport},
      {"QV7EnvironmentGetRegisteredViewports", QV7EnvironmentGetRegisteredViewports},
      {"QV7EnvironmentGetEnable", QV7EnvironmentGetEnable},
      {"QV7EnvironmentSetEnable", QV7EnvironmentSetEnable},
      {"QV7EnvironmentGetWindSpeed", QV7EnvironmentGetWindSpeed},
      {"QV7EnvironmentSetWindSpeed", QV7EnvironmentSetWindSpeed},
      {"QV7EnvironmentGetWindDirection", QV7EnvironmentGetWindDirection},
      {"QV7EnvironmentSetWindDirection", QV7EnvironmentSetWindDirection},
      {"QV7EnvironmentGetHumidity", QV7EnvironmentGetHumidity},
      {"QV7EnvironmentSetHumidity", QV7EnvironmentSetHumidity},
      {"QV7EnvironmentGetTimeSpeedFactor", QV7EnvironmentGetTimeSpeedFactor},
      {"QV7EnvironmentSetTimeSpeedFactor", QV7EnvironmentSetTimeSpeedFactor},
      {"QV7EnvironmentGetPaused", QV7EnvironmentGetPaused},
      {"QV7EnvironmentSetPaused", QV7EnvironmentSetPaused},
      {"QV7EnvironmentGetDateTime", QV7EnvironmentGetDateTime},
      {"QV7EnvironmentSetDateTime", QV7EnvironmentSetDateTime},
      {"QV7EnvironmentGetLongitude", QV7EnvironmentGetLongitude},
      {"QV7EnvironmentSetLongitude", QV7EnvironmentSetLongitude},
      {"QV7EnvironmentGetLatitude", QV7EnvironmentGetLatitude},
      {"QV7EnvironmentSetLatitude", QV7EnvironmentSetLatitude},
      {"QV7SkyGetEnable", QV7SkyGetEnable},
      {"QV7SkySetEnable", QV7SkySetEnable},
      {"QV7SunGetLightColor", QV7SunGetLightColor},
      {"QV7SunSetLightColor", QV7SunSetLightColor},
      {"QV7MoonGetLightColor", QV7MoonGetLightColor},
      {"QV7MoonSetLightColor", QV7MoonSetLightColor},
      {"QV7MoonGetTexturePath", QV7MoonGetTexturePath},
      {"QV7MoonSetTexturePath", QV7MoonSetTexturePath},
      {"QV7SkyComponentGetEnabled", QV7SkyComponentGetEnabled},
      {"QV7SkyComponentSetEnabled", QV7SkyComponentSetEnabled},
      {"QV7SkyGetAnimationSpeed", QV7SkyGetAnimationSpeed},
      {"QV7SkySetAnimationSpeed", QV7SkySetAnimationSpeed},
      {"QV7SkyGetHdrEnable", QV7SkyGetHdrEnable},
      {"QV7SkySetHdrEnable", QV7SkySetHdrEnable},
      {"QV7SkyGetCloudCeiling", QV7SkyGetCloudCeiling},
      {"QV7SkySetCloudCeiling", QV7SkySetCloudCeiling},
      {"QV7SkyAddLayeredCloud", QV7SkyAddLayeredCloud},
      {"QV7SkyRemoveLayeredCloud", QV7SkyRemoveLayeredCloud},
      {"QV7SkyGetLayeredCloudIndexes", QV7SkyGetLayeredCloudIndexes},
      {"QV7SkyGetLayeredCloudParameters", QV7SkyGetLayeredCloudParameters},
      {"QV7SkySetLayeredCloudParameters", QV7SkySetLayeredCloudParameters},
      {"QV7SkyGetVolumetricCloudParameters", QV7SkyGetVolumetricCloudParameters},
      {"QV7SkySetVolumetricCloudParameters", QV7SkySetVolumetricCloudParameters},
      {"QV7SkyGetLightningEnable", QV7SkyGetLightningEnable},
      {"QV7SkySetLightningEnable", QV7SkySetLightningEnable},
      {"QV7SkyAddLightning", QV7SkyAddLightning},
  };
  const auto it = natives.find(name);
  // A name not found here is passed to the water's lookup, so null comes back only when both maps
  // lack it.
  return it == natives.end() ? QV7envWaterNative(name) : it->second;
}

// Joins kRows to the functions that envNative finds, once, on the first call; later calls return
// the same array.
const std::array<NativeDefinition, QV7_ENV_ROWS>& envRows()
{
  // Static storage matters because the registration receives a bare pointer to these rows, which
  // therefore stays valid after KIVOloadEnvironment returns.
  static const std::array<NativeDefinition, QV7_ENV_ROWS> rows = QV7packageTable<kRows>(envNative);
  return rows;
}

}  // namespace

// Registers the package with the VM. The table parameter is unnamed because it is not used; it
// stays for the signature declared in the header.
int KIVOloadEnvironment(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_ENV_ROWS>& rows = envRows();
  // The count and the array share QV7_ENV_ROWS, so the kernel is not told of more rows than exist.
  // Its result is returned unchanged for the caller to judge.
  return QV7ww.PKhardpak2(m, "QV7Env.pkg", QV7_ENV_ROWS, rows.data());
}
