// The engine's texturing stage.
#include "plugins/qv7engine/materials/qv7_texturing_stage.h"

#include <OgrePass.h>
#include <OgreShaderProgramSet.h>
#include <OgreStringConverter.h>
#include <OgreTextureUnitState.h>

#include <algorithm>

#include "plugins/qv7engine/materials/qv7_shader_stages.h"

namespace QV7 {

namespace {
using namespace Ogre::RTShader;
}  // namespace

const Ogre::String& STexturing::getType() const { return SRS_TEXTURING; }

// Returns false for a name it does not know and for a unit that does not parse or is out of range,
// in both cases without changing anything. The index is checked before it is narrowed, so a large
// value cannot wrap round to a valid unit.
bool STexturing::setParameter(const Ogre::String& name, const Ogre::String& value)
{
  if (name == "blend_add") {
    unsigned int unit = 0;
    if (!Ogre::StringConverter::parse(value, unit) || unit >= OGRE_MAX_TEXTURE_LAYERS) return false;
    setBlendMode(static_cast<unsigned short>(unit), LB_BlendAdd);
    return true;
  }
  if (name == "late_add_blend") {
    lateAdd_ = Ogre::StringConverter::parseBool(value, false);
    return true;
  }
  return false;
}

// The units' blend modes come across with the base's copy. The cast is unchecked, so rhs must be
// an STexturing.
void STexturing::copyFrom(const SubRenderState& rhs)
{
  LayeredBlending::copyFrom(rhs);
  lateAdd_ = static_cast<const STexturing&>(rhs).lateAdd_;
}

// A unit no blend mode was set for may lie past the end of the list, which counts as not added.
bool STexturing::IsAdded(unsigned short unit) const
{
  return unit < mTextureBlends.size() && mTextureBlends[unit].blendMode == LB_BlendAdd;
}

bool STexturing::preAddToRenderState(const RenderState* renderState, Ogre::Pass* srcPass, Ogre::Pass* dstPass)
{
  // The system's texturing numbers the units it keeps by their places in
  // the pass, which must then all be kept: the units passed over are taken
  // out of its list afterwards. Their samplers stay those of their places.
  const bool added = LayeredBlending::preAddToRenderState(renderState, srcPass, dstPass);
  auto& units = mTextureUnitParamsList;
  units.erase(std::remove_if(units.begin(), units.end(),
                             [&](const TextureUnitParams& u) { return passedOver(srcPass, u.mTextureUnitState); }),
              units.end());
  // This is the base's answer from before the erasure, so it stands even when no unit is left in
  // the list.
  return added;
}

// Tells whether a kept unit must be dropped. The index is the unit's place in its own pass, looked
// up again in the source: with two source units, a third one in the target has index 2 and is
// passed over.
bool STexturing::passedOver(const Ogre::Pass* source, const Ogre::TextureUnitState* unit)
{
  if (!unit) return true;
  const unsigned short index = unit->getParent()->getTextureUnitStateIndex(unit);
  // Units beyond the source's were added by other stages for their own use.
  if (index >= source->getNumTextureUnitStates()) return true;
  return QV7isNonFFP(source, source->getTextureUnitState(index));
}

void STexturing::addPSBlendInvocations(Function* psMain, ParameterPtr arg1, ParameterPtr arg2, ParameterPtr texel,
                                       int samplerIndex, const Ogre::LayerBlendModeEx& blendMode, const int groupOrder,
                                       Operand::OpMask targetChannels)
{
  if (samplerIndex < 0 || !IsAdded(static_cast<unsigned short>(samplerIndex))) {
    LayeredBlending::addPSBlendInvocations(psMain, arg1, arg2, texel, samplerIndex, blendMode, groupOrder,
                                           targetChannels);
    return;
  }
  const FunctionStageRef stage = psMain->getStage(groupOrder);
  // The mask is split because colour and alpha are treated differently. A mask of alpha alone
  // leaves no colour bits and skips the addition, while a full mask goes through both parts.
  const auto colour = Operand::OpMask(targetChannels & Operand::OPM_XYZ);
  if (colour != Operand::OPM_NONE) {
    if (lateAdd_) {
      // The colour so far is still handed on at this unit's own place, so later units go on from
      // it. The texture's colour is then added to whatever the output holds at the late order.
      stage.assign(Operand(arg2, Operand::OPS_IN, colour), Operand(mPSOutDiffuse, Operand::OPS_OUT, colour));
      psMain->getStage(LATE_ADD_ORDER)
          .add(Operand(mPSOutDiffuse, Operand::OPS_IN, colour), Operand(arg1, Operand::OPS_IN, colour),
               Operand(mPSOutDiffuse, Operand::OPS_OUT, colour));
    } else {
      stage.add(Operand(arg2, Operand::OPS_IN, colour), Operand(arg1, Operand::OPS_IN, colour),
                Operand(mPSOutDiffuse, Operand::OPS_OUT, colour));
    }
  }
  // Alpha is taken from arg2 alone, early or late, so an added unit never changes the
  // transparency.
  if (targetChannels & Operand::OPM_W)
    stage.assign(Operand(arg2, Operand::OPS_IN, Operand::OPM_W), Operand(mPSOutDiffuse, Operand::OPS_OUT, Operand::OPM_W));
}

const Ogre::String& STexturingFactory::getType() const { return SRS_TEXTURING; }

SubRenderState* STexturingFactory::createInstanceImpl() { return OGRE_NEW STexturing(); }

}  // namespace QV7
