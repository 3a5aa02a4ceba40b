// The pass wrapper's unit transforms and blend factor. A transform of an
// index without unit raises the renderer's invalid-parameters exception,
// named after its operation, before anything changes; every setter that
// changes a unit ends in a structural refresh.
#include <OgreException.h>
#include <OgreTextureUnitState.h>

#include "plugins/qv7engine/materials/qv7_pass.h"

namespace QV7 {

namespace {
Ogre::TextureUnitState* unitOrThrow(const SPass* pass, unsigned int index, const char* source)
{
  // The pointer belongs to the pass and dies when the units are reordered, so callers use it at
  // once. A -1 from a failed search by name turns into a huge unsigned index and ends in the
  // exception as well.
  Ogre::TextureUnitState* unit = pass->GetTextureUnitState(index);
  if (!unit) OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Texture unit not found on material.", source);
  return unit;
}
}  // namespace

float SPass::GetTextureUScroll(unsigned int index) const
{
  // Reading a missing unit raises the exception too, so callers need a valid index even for a
  // plain query.
  return unitOrThrow(this, index, "SMaterial::GetTextureUScroll")->getTextureUScroll();
}
void SPass::SetTextureUScroll(unsigned int index, float value)
{
  // Sets the offset and does not add to it. It is a fraction of the texture: 0.5 shifts by half
  // its width.
  unitOrThrow(this, index, "SMaterial::SetTextureUScroll")->setTextureUScroll(value);
  UpdateGeneratedPass(true);
}

float SPass::GetTextureVScroll(unsigned int index) const
{
  return unitOrThrow(this, index, "SMaterial::GetTextureVScroll")->getTextureVScroll();
}
void SPass::SetTextureVScroll(unsigned int index, float value)
{
  unitOrThrow(this, index, "SMaterial::SetTextureVScroll")->setTextureVScroll(value);
  UpdateGeneratedPass(true);
}

float SPass::GetTextureUScale(unsigned int index) const
{
  return unitOrThrow(this, index, "SMaterial::GetTextureUScale")->getTextureUScale();
}
void SPass::SetTextureUScale(unsigned int index, float value)
{
  // A larger factor makes the texture look larger: 2 shows half of it where 1 shows the whole.
  unitOrThrow(this, index, "SMaterial::SetTextureUScale")->setTextureUScale(value);
  UpdateGeneratedPass(true);
}

float SPass::GetTextureVScale(unsigned int index) const
{
  return unitOrThrow(this, index, "SMaterial::GetTextureVScale")->getTextureVScale();
}
void SPass::SetTextureVScale(unsigned int index, float value)
{
  unitOrThrow(this, index, "SMaterial::SetTextureVScale")->setTextureVScale(value);
  UpdateGeneratedPass(true);
}

float SPass::GetTextureRotate(unsigned int index) const
{
  // Radians on both sides; the setter wraps the number in Ogre::Radian, so no degrees come in.
  return unitOrThrow(this, index, "SMaterial::GetTextureRotate")->getTextureRotate().valueRadians();
}
void SPass::SetTextureRotate(unsigned int index, float radians)
{
  unitOrThrow(this, index, "SMaterial::SetTextureRotate")->setTextureRotate(Ogre::Radian(radians));
  UpdateGeneratedPass(true);
}

void SPass::SetTextureScrollAnimation(unsigned int index, float uSpeed, float vSpeed)
{
  // Speeds are in loops per second and replace an earlier scroll animation; zero for both stops
  // it. The exception names SMaterial::SetScrollAnimation, which differs from this method's name.
  unitOrThrow(this, index, "SMaterial::SetScrollAnimation")->setScrollAnimation(uSpeed, vSpeed);
  UpdateGeneratedPass(true);
}

void SPass::SetTextureRotateAnimation(unsigned int index, float speed)
{
  // The speed is in turns per second. It replaces an earlier rotation, and zero stops it.
  unitOrThrow(this, index, "SMaterial::SetRotateAnimation")->setRotateAnimation(speed);
  UpdateGeneratedPass(true);
}

float SPass::GetTextureUnitColorBlendModeFactor(unsigned int index) const
{
  const Ogre::TextureUnitState* unit = GetTextureUnitState(index);
  // Unlike the transforms, a missing unit raises nothing here and gives the neutral factor 1.
  return unit ? unit->getColourBlendMode().factor : 1.0f;
}

void SPass::SetTextureUnitColorBlendModeFactor(unsigned int index, float factor)
{
  Ogre::TextureUnitState* unit = GetTextureUnitState(index);
  if (!unit) return;
  // The manual blend gives texture * factor + current * (1 - factor): 0.25 takes a quarter of the
  // texture and three quarters of what lies below. It replaces the unit's colour operation, such
  // as the modulate set by SetTextureByType.
  unit->setColourOperationEx(Ogre::LBX_BLEND_MANUAL, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT, Ogre::ColourValue::White,
                             Ogre::ColourValue::White, factor);
  UpdateGeneratedPass(true);
}

}  // namespace QV7
