// The image-based lighting stage and its factory.
#include "plugins/qv7engine/materials/qv7_image_lighting_stage.h"

#include <OgrePass.h>
#include <OgreRTShaderSystem.h>
#include <OgreShaderProgram.h>
#include <OgreShaderProgramSet.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <locale>
#include <sstream>

#include "plugins/qv7engine/materials/qv7_image_lighting_maps.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"

namespace QV7 {

namespace {
using namespace Ogre::RTShader;

// After the metal-roughness stage's lighting call (360), which made the
// pixel's locals.
constexpr int kFragmentOrder = 370;

// The unit of the source pass that shows the texture, else any loaded
// texture of that name.
Ogre::TexturePtr sourceTexture(const Ogre::String& name, const Ogre::Pass* pass)
{
  // The pass's own units come first; a unit with the right name but no texture pointer is passed
  // over.
  for (const Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
    if (unit->getTextureName() == name && unit->_getTexturePtr()) return unit->_getTexturePtr();
  // Going through the whole list finds the texture by name alone, whatever its resource group. If
  // none matches, the null result makes preAddToRenderState decline.
  auto textures = Ogre::TextureManager::getSingleton().getResourceIterator();
  while (textures.hasMoreElements()) {
    Ogre::ResourcePtr resource = textures.getNext();
    if (resource->getName() == name) return Ogre::static_pointer_cast<Ogre::Texture>(resource);
  }
  return Ogre::TexturePtr();
}

unsigned short addUnit(Ogre::Pass* pass, const Ogre::TexturePtr& texture, Ogre::TextureFilterOptions filtering)
{
  Ogre::TextureUnitState* unit = pass->createTextureUnitState();
  unit->setTexture(texture);
  unit->setTextureFiltering(filtering);
  // Without clamping, bilinear reads at the border of the BRDF table would mix in the opposite
  // edge, such as roughness 1 into roughness 0.
  unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_CLAMP);
  // The new unit is appended, so its index is the count less one; it becomes the sampler index in
  // the shader.
  return static_cast<unsigned short>(pass->getNumTextureUnitStates() - 1);
}

// A number in the classic locale's form, with nothing after it.
bool parsed(const Ogre::String& text, float* value)
{
  std::istringstream in(text);
  // A stream starts with the global locale, under which "0.5" might not be read as a half.
  in.imbue(std::locale::classic());
  float v;
  if (!(in >> v)) return false;
  in >> std::ws;
  // Tests for the end and not for failure, because skipping blanks at the end of the text can
  // itself set the fail bit. "1.5 " passes, "1.5x" is refused, and a refusal leaves *value as it
  // was.
  if (!in.eof()) return false;
  *value = v;
  return true;
}
}  // namespace

const Ogre::String& ImageBasedLighting::getType() const { return SRS_IMAGE_BASED_LIGHTING; }

// Orders the stages among themselves, apart from kFragmentOrder, which places the call within the
// shader. This stage has to follow the one that makes the pixel locals, as createCpuSubPrograms
// only looks them up.
int ImageBasedLighting::getExecutionOrder() const { return 310; }

void ImageBasedLighting::copyFrom(const SubRenderState& rhs)
{
  // The argument must be of this same type, as the cast is unchecked. The sampler indices are left
  // out because preAddToRenderState sets them for each target pass.
  const auto& other = static_cast<const ImageBasedLighting&>(rhs);
  textureName_ = other.textureName_;
  luminance_ = other.luminance_;
}

bool ImageBasedLighting::setParameter(const Ogre::String& name, const Ogre::String& value)
{
  if (value.empty()) return false;
  if (name == "texture") {
    textureName_ = value;
    return true;
  }
  // A malformed number returns false and keeps the earlier luminance.
  if (name == "luminance") return parsed(value, &luminance_);
  return false;
}

bool ImageBasedLighting::preAddToRenderState(const RenderState*, Ogre::Pass* srcPass, Ogre::Pass* dstPass)
{
  if (!srcPass->getLightingEnabled() || textureName_.empty()) return false;
  const Ogre::TexturePtr cube = QV7imageLightingPrefiltered(sourceTexture(textureName_, srcPass));
  const Ogre::TexturePtr brdf = QV7imageLightingBrdfTable();
  // Both maps are checked before either unit is added, so a refusal leaves the target pass
  // unchanged.
  if (!cube || !brdf) return false;
  // Roughness values between two levels need a blend across mip levels; the table below has a
  // single level, so bilinear is enough.
  prefilteredSampler_ = addUnit(dstPass, cube, Ogre::TFO_TRILINEAR);
  brdfSampler_ = addUnit(dstPass, brdf, Ogre::TFO_BILINEAR);
  return true;
}

bool ImageBasedLighting::createCpuSubPrograms(ProgramSet* programSet)
{
  Program* fs = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM);
  Function* main = fs->getMain();
  const ParameterPtr diffuse = main->getLocalParameter("pixelDiffuse");
  const ParameterPtr f0 = main->getLocalParameter("pixelF0");
  const ParameterPtr roughness = main->getLocalParameter("pixelRoughness");
  // The local normal, where a stage has made one, wins over the interpolated input.
  ParameterPtr normal = main->getLocalParameter(Parameter::SPC_NORMAL_VIEW_SPACE);
  if (!normal) normal = main->getInputParameter(Parameter::SPC_NORMAL_VIEW_SPACE);
  const ParameterPtr position = main->getInputParameter(Parameter::SPC_POSITION_VIEW_SPACE);
  // Without the metal-roughness stage's pixel there is nothing to light:
  // the pass draws as that stage left it.
  if (!diffuse || !f0 || !roughness || !normal || !position) return true;

  fs->addDependency("SGXLib_ImageBasedLighting");
  // The normal and position are in view space while the cube's directions follow the world, so the
  // shader needs the way back.
  const UniformParameterPtr inverseView =
      fs->resolveParameter(Ogre::GpuProgramParameters::ACT_INVERSE_VIEW_MATRIX);
  const UniformParameterPtr cube = fs->resolveParameter(Ogre::GCT_SAMPLERCUBE, "iblPrefilteredSampler",
                                                        prefilteredSampler_);
  const UniformParameterPtr brdf = fs->resolveParameter(Ogre::GCT_SAMPLER2D, "iblBrdfSampler", brdfSampler_);
  const ParameterPtr colour = main->resolveOutputParameter(Parameter::SPC_COLOR_DIFFUSE);
  // The level count goes in as 3, the mip level holding roughness 1. The colour is passed in and
  // out as xyz, so the call can build on the light already there while alpha stays untouched.
  main->getStage(kFragmentOrder)
      .callFunction("SGX_ImageBasedLighting",
                    {In(normal), In(position), In(inverseView), In(diffuse), In(f0), In(roughness), In(cube),
                     In(brdf), In(luminance_), In(static_cast<float>(kIblLevels - 1)), InOut(colour).xyz()});
  return true;
}

const Ogre::String& ImageBasedLightingFactory::getType() const { return SRS_IMAGE_BASED_LIGHTING; }

// The base factory calls this from its own createInstance and later deletes the object with the
// renderer's allocator, hence OGRE_NEW.
SubRenderState* ImageBasedLightingFactory::createInstanceImpl() { return OGRE_NEW ImageBasedLighting(); }

}  // namespace QV7
