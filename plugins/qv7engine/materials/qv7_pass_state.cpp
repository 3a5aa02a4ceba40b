// The pass wrapper's render state and colours. Each setter ends in the
// pass's refresh: structural where the generated programs depend on the
// value, light where only the shader system's copies do.
#include <OgreMaterial.h>
#include <OgreTechnique.h>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/materials/qv7_pass.h"

namespace QV7 {

namespace {
// A pass belongs to a technique and that to a material. What is set through this pointer holds for
// the whole material, so its other passes are affected too.
Ogre::Material* materialOf(Ogre::Pass* pass) { return pass->getParent()->getParent(); }
}  // namespace

bool SPass::GetLightingEnabled() const { return ogrePass_->getLightingEnabled(); }

void SPass::SetLightingEnabled(bool on)
{
  ogrePass_->setLightingEnabled(on);
  // True asks for the structural refresh, false for the light one. It has to follow the change,
  // since the refresh works from the pass's new state.
  UpdateGeneratedPass(true);
}

// The colour getters read the pass on each call and keep no copy, so a change made directly on the
// renderer's pass shows up here.
int SPass::GetAmbientColor() const { return ConversionTools::OgreToKivoColorRGBA(ogrePass_->getAmbient()); }
int SPass::GetDiffuseColor() const { return ConversionTools::OgreToKivoColorRGBA(ogrePass_->getDiffuse()); }
int SPass::GetSpecularColor() const { return ConversionTools::OgreToKivoColorRGBA(ogrePass_->getSpecular()); }
int SPass::GetSelfIlluminationColor() const
{
  return ConversionTools::OgreToKivoColorRGBA(ogrePass_->getSelfIllumination());
}

// The integer forms convert and hand over to the colour forms, which keeps the refresh in one
// place and runs it once per call.
void SPass::SetAmbientColor(const int& colour) { SetAmbientColor(ConversionTools::KivoToOgreColorRGBA(colour)); }
void SPass::SetAmbientColor(const Ogre::ColourValue& colour)
{
  ogrePass_->setAmbient(colour);
  // A colour changes a value the programs read, not their text, so the light refresh is enough.
  UpdateGeneratedPass(false);
}
void SPass::SetDiffuseColor(const int& colour) { SetDiffuseColor(ConversionTools::KivoToOgreColorRGBA(colour)); }
void SPass::SetDiffuseColor(const Ogre::ColourValue& colour)
{
  ogrePass_->setDiffuse(colour);
  UpdateGeneratedPass(false);
}
void SPass::SetSpecularColor(const int& colour) { SetSpecularColor(ConversionTools::KivoToOgreColorRGBA(colour)); }
void SPass::SetSpecularColor(const Ogre::ColourValue& colour)
{
  ogrePass_->setSpecular(colour);
  UpdateGeneratedPass(false);
}
void SPass::SetSelfIlluminationColor(const int& colour)
{
  SetSelfIlluminationColor(ConversionTools::KivoToOgreColorRGBA(colour));
}
void SPass::SetSelfIlluminationColor(const Ogre::ColourValue& colour)
{
  ogrePass_->setSelfIllumination(colour);
  UpdateGeneratedPass(false);
}

float SPass::GetShininess() const { return ogrePass_->getShininess(); }

void SPass::SetShininess(float value)
{
  // Zero is stored as 0.01, so GetShininess returns 0.01 after SetShininess(0). Other values,
  // negative ones included, pass through unchanged.
  ogrePass_->setShininess(value == 0 ? 0.01f : value);
  UpdateGeneratedPass(false);
}

// Tracking the ambient colour, or the diffuse one alone, counts as on.
bool SPass::GetUseVertexColor() const
{
  // The mask is a set of bits. Ambient with anything else counts as on, but diffuse together with
  // specular and without ambient counts as off, because the second test compares the whole mask.
  const Ogre::TrackVertexColourType mask = ogrePass_->getVertexColourTracking();
  return (mask & Ogre::TVC_AMBIENT) != 0 || mask == Ogre::TVC_DIFFUSE;
}

void SPass::SetUseVertexColor(bool on)
{
  // Replaces the whole mask, so tracking of the specular or emissive colour set elsewhere is lost
  // in either case.
  ogrePass_->setVertexColourTracking(on ? Ogre::TVC_AMBIENT | Ogre::TVC_DIFFUSE : Ogre::TVC_NONE);
  UpdateGeneratedPass(true);
}

SPass::SceneBlendFactor SPass::GetSourceBlendFactor() const
{
  // The blend factors, operations, compare functions and polygon modes are cast by number. The
  // wrapper's enumerators must keep the same values as the renderer's, or a cast silently picks
  // another mode.
  return static_cast<SceneBlendFactor>(ogrePass_->getSourceBlendFactor());
}
SPass::SceneBlendFactor SPass::GetDestBlendFactor() const
{
  return static_cast<SceneBlendFactor>(ogrePass_->getDestBlendFactor());
}
SPass::SceneBlendFactor SPass::GetSourceBlendFactorAlpha() const
{
  return static_cast<SceneBlendFactor>(ogrePass_->getSourceBlendFactorAlpha());
}
SPass::SceneBlendFactor SPass::GetDestBlendFactorAlpha() const
{
  return static_cast<SceneBlendFactor>(ogrePass_->getDestBlendFactorAlpha());
}

void SPass::SetSceneBlending(SceneBlendFactor source, SceneBlendFactor dest)
{
  // The short form uses the same two factors for colour and alpha, so it also overwrites separate
  // alpha factors set before.
  SetSceneBlending(source, dest, source, dest);
}

void SPass::SetSceneBlending(SceneBlendFactor source, SceneBlendFactor dest, SceneBlendFactor sourceAlpha,
                             SceneBlendFactor destAlpha)
{
  ogrePass_->setSeparateSceneBlending(
      static_cast<Ogre::SceneBlendFactor>(source), static_cast<Ogre::SceneBlendFactor>(dest),
      static_cast<Ogre::SceneBlendFactor>(sourceAlpha), static_cast<Ogre::SceneBlendFactor>(destAlpha));
  UpdateGeneratedPass(true);
}

SPass::SceneBlendOperation SPass::GetSceneBlendingOperation() const
{
  return static_cast<SceneBlendOperation>(ogrePass_->getSceneBlendingOperation());
}
SPass::SceneBlendOperation SPass::GetSceneBlendingOperationAlpha() const
{
  return static_cast<SceneBlendOperation>(ogrePass_->getSceneBlendingOperationAlpha());
}

void SPass::SetSceneBlendingOperation(SceneBlendOperation colour, SceneBlendOperation alpha)
{
  ogrePass_->setSeparateSceneBlendingOperation(static_cast<Ogre::SceneBlendOperation>(colour),
                                               static_cast<Ogre::SceneBlendOperation>(alpha));
  UpdateGeneratedPass(true);
}

bool SPass::GetDepthCheckEnabled() const { return ogrePass_->getDepthCheckEnabled(); }

void SPass::SetDepthCheckEnabled(bool on)
{
  ogrePass_->setDepthCheckEnabled(on);
  UpdateGeneratedPass(true);
}

bool SPass::GetDepthWriteEnabled() const { return ogrePass_->getDepthWriteEnabled(); }

void SPass::SetDepthWriteEnabled(bool on)
{
  ogrePass_->setDepthWriteEnabled(on);
  // This material flag follows depth writing here: turning writes off turns it on, whatever the
  // culling mode. SetCullingMode sets the same flag by another rule, so the later of the two calls
  // decides.
  materialOf(ogrePass_)->setTransparencyCastsShadows(!on);
  UpdateGeneratedPass(true);
}

SPass::CompareFunction SPass::GetDepthFunction() const
{
  return static_cast<CompareFunction>(ogrePass_->getDepthFunction());
}

void SPass::SetDepthFunction(CompareFunction function)
{
  ogrePass_->setDepthFunction(static_cast<Ogre::CompareFunction>(function));
  UpdateGeneratedPass(true);
}

SPass::CompareFunction SPass::GetAlphaRejectionFunction() const
{
  return static_cast<CompareFunction>(ogrePass_->getAlphaRejectFunction());
}
unsigned char SPass::GetAlphaRejectionValue() const { return ogrePass_->getAlphaRejectValue(); }
bool SPass::GetAlphaToCoverage() const { return ogrePass_->isAlphaToCoverageEnabled(); }

void SPass::SetAlphaRejection(CompareFunction function, unsigned char value, bool alphaToCoverage)
{
  // Function, value and coverage are set together. To change one of them, pass the current values
  // of the other two, which the three getters above return. The value is on the 0 to 255 scale.
  ogrePass_->setAlphaRejectSettings(static_cast<Ogre::CompareFunction>(function), value, alphaToCoverage);
  UpdateGeneratedPass(true);
}

bool SPass::GetColourWriteEnabled() const { return ogrePass_->getColourWriteEnabled(); }

void SPass::SetColourWriteEnabled(bool on)
{
  ogrePass_->setColourWriteEnabled(on);
  UpdateGeneratedPass(true);
}

// Either culling direction counts as on, while the setter knows clockwise alone. Feeding this
// result back to SetCullingMode turns an anticlockwise pass into a clockwise one.
bool SPass::GetCullingMode() const { return ogrePass_->getCullingMode() != Ogre::CULL_NONE; }

void SPass::SetCullingMode(bool on)
{
  ogrePass_->setCullingMode(on ? Ogre::CULL_CLOCKWISE : Ogre::CULL_NONE);
  // The flag is on when culling and depth writing are both off. With depth writes off,
  // SetCullingMode(false) sets it and SetCullingMode(true) clears it.
  materialOf(ogrePass_)->setTransparencyCastsShadows(!on && !ogrePass_->getDepthWriteEnabled());
  UpdateGeneratedPass(true);
}

float SPass::GetPointSize() const { return ogrePass_->getPointSize(); }

void SPass::SetPointSize(float size)
{
  // The size is kept even while the pass does not draw points, so that SetPolygonMode can apply it
  // later. After SetPointSize(4) on a solid pass the renderer's size is unchanged; switching to
  // points then makes it 4.
  pointSize_ = size;
  if (IsPointCloud()) ogrePass_->setPointSize(size);
  UpdateGeneratedPass(false);
}

SPass::PolygonMode SPass::GetPolygonMode() const { return static_cast<PolygonMode>(ogrePass_->getPolygonMode()); }

// A camera may draw every pass in wireframe, but never turns points into
// triangles.
void SPass::SetPolygonMode(PolygonMode mode)
{
  ogrePass_->setPolygonMode(static_cast<Ogre::PolygonMode>(mode));
  // Leaving points mode puts the renderer's size back to 1 but keeps pointSize_, so a later return
  // to points restores the chosen size.
  ogrePass_->setPointSize(mode == QV7_POLYGONMODE_POINTS ? pointSize_ : 1.0f);
  ogrePass_->setPolygonModeOverrideable(mode != QV7_POLYGONMODE_POINTS);
  UpdateGeneratedPass(true);
}

// Asks the pass rather than a stored mode, so it also holds when the mode was set without the
// wrapper.
bool SPass::IsPointCloud() const { return ogrePass_->getPolygonMode() == Ogre::PM_POINTS; }

}  // namespace QV7
