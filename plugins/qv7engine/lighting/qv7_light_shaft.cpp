// The light shaft's recording stand-in.
#include "plugins/qv7engine/lighting/qv7_light_shaft.h"

#include <cstdio>

#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/lighting/qv7_light.h"

namespace QV7 {

namespace {
// Values as %g writes them, each after a blank.
std::string numbers(std::initializer_list<double> values)
{
  std::string text;
  // The longest text %g gives a finite double, such as -1.79769e+308, is 13 characters, so 32
  // bytes hold it with the blank and the terminator.
  char one[32];
  for (double v : values) {
    // The six significant digits of %g hide the rounding of a float widened to double: 0.0001f is
    // written as 0.0001. The values 1 and 0.5 together give " 1 0.5".
    std::snprintf(one, sizeof one, " %g", v);
    text += one;
  }
  return text;
}
}  // namespace

// The name is copied, so later lines, the destructor's included, do not need the light and keep
// the name it had when the shaft was made.
SLightShaft::SLightShaft(SLight* light, float minimumStep, float nearDistance, float farDistance, float fieldOfView)
    : name_(light->GetName())
{
  QV7noteCall("LightShaft::SLightShaft " + name_ + numbers({minimumStep, nearDistance, farDistance, fieldOfView}));
}

SLightShaft::~SLightShaft() { QV7noteCall("LightShaft::~SLightShaft " + name_); }

void SLightShaft::SetColor(const Ogre::ColourValue& c)
{
  QV7noteCall("LightShaft::SetColor " + name_ + numbers({c.r, c.g, c.b, c.a}));
}

void SLightShaft::SetLightFov(float radians) { QV7noteCall("LightShaft::SetLightFov " + name_ + numbers({radians})); }

void SLightShaft::SetLightClipping(float nearDistance, float farDistance)
{
  QV7noteCall("LightShaft::SetLightClipping " + name_ + numbers({nearDistance, farDistance}));
}

void SLightShaft::SetAttenuation(float range, float constant, float linear, float quadratic)
{
  QV7noteCall("LightShaft::SetAttenuation " + name_ + numbers({range, constant, linear, quadratic}));
}

}  // namespace QV7
