// What the root answers about the render system (render-target formats,
// multisampling) and the shader state it shares with every material: the
// slice plane, the camera parameters and the generated techniques.
#include <OgreShaderGenerator.h>
#include <OgreTextureManager.h>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/materials/qv7_shader_unified.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace QV7 {

namespace {

// Tried in order, so four formats with real alpha come first. The two X8 ones at the end carry no
// alpha, which means an alpha request can still end in a format without it.
const Ogre::PixelFormat kAlphaFormats[] = {Ogre::PF_A8R8G8B8, Ogre::PF_A8B8G8R8, Ogre::PF_R8G8B8A8,
                                           Ogre::PF_B8G8R8A8, Ogre::PF_X8R8G8B8, Ogre::PF_X8B8G8R8};
const Ogre::PixelFormat kOpaqueFormats[] = {Ogre::PF_R8G8B8, Ogre::PF_B8G8R8};
const Ogre::PixelFormat kFloatFormats[] = {Ogre::PF_FLOAT32_RGB, Ogre::PF_FLOAT32_RGBA, Ogre::PF_FLOAT16_RGB,
                                           Ogre::PF_FLOAT16_RGBA, Ogre::PF_FLOAT32_GR,  Ogre::PF_FLOAT16_GR,
                                           Ogre::PF_FLOAT32_R,   Ogre::PF_FLOAT16_R};
// Same rule for floating point: four channels before three, and 32-bit before 16-bit within a
// channel count. The later entries drop alpha rather than let the request fail.
const Ogre::PixelFormat kFloatAlphaFormats[] = {Ogre::PF_FLOAT32_RGBA, Ogre::PF_FLOAT16_RGBA, Ogre::PF_FLOAT32_RGB,
                                                Ogre::PF_FLOAT16_RGB,  Ogre::PF_R11G11B10_FLOAT, Ogre::PF_FLOAT32_GR,
                                                Ogre::PF_FLOAT16_GR};

// The level a multisampling text names: the part before "[Quality]",
// without the blanks that end it ("8 [Quality]" is "8").
std::string fsaaLevel(const std::string& text)
{
  std::string level = text;
  const size_t p = level.find("[Quality]");
  if (p != std::string::npos) level.resize(p);
  while (!level.empty() && (level.back() == ' ' || level.back() == '\t')) level.pop_back();
  return level;
}

const std::string kShaderGenScheme = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;

}  // namespace

// Builds a preference list and takes its first entry that the texture manager supports as a 2D
// render target. On false, `out` is left as the caller set it.
bool SRoot::GetRttPixelFormat(Ogre::PixelFormat& out, bool alpha, bool floatingPoint)
{
  std::vector<Ogre::PixelFormat> tried;
  if (floatingPoint) {
    if (alpha)
      tried.assign(std::begin(kFloatAlphaFormats), std::end(kFloatAlphaFormats));
    else
      tried.assign(std::begin(kFloatFormats), std::end(kFloatFormats));
  } else {
    // The alpha formats are appended in either case, so an opaque request tries the two 24-bit
    // formats, then falls back to the 32-bit ones.
    if (!alpha) tried.assign(std::begin(kOpaqueFormats), std::end(kOpaqueFormats));
    tried.insert(tried.end(), std::begin(kAlphaFormats), std::end(kAlphaFormats));
  }
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  for (Ogre::PixelFormat f : tried) {
    if (textures.isFormatSupported(Ogre::TEX_TYPE_2D, f, Ogre::TU_RENDERTARGET)) {
      out = f;
      return true;
    }
  }
  return false;
}

// Compares the level as text with the active render system's "FSAA" values, so "8 [Quality]"
// passes when "8" is listed, while "08" would not. Without a render system the answer is false.
bool SRoot::checkFSAA(const std::string& text)
{
  if (!renderSystem_) return false;
  const std::string level = fsaaLevel(text);
  const Ogre::ConfigOptionMap& options = renderSystem_->getConfigOptions();
  const auto it = options.find("FSAA");
  if (it == options.end()) return false;
  for (const Ogre::String& value : it->second.possibleValues)
    if (value == level) return true;
  return false;
}

// Asks the render system named by the code, which need not be the active one. OGRE's root must
// exist by then. A code without a name, or a system without a matching option, gives an empty
// list.
std::vector<std::string> SRoot::GetMultisamplingMode(const RenderSystem& code)
{
  if (code == QV7_RENDER_NONE)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                "Cannot get render system multisampling information for \"none\", invalid render system.",
                "SRoot::GetMultisamplingMode");
  const char* name = nullptr;
  if (code == QV7_DIRECTX9 || code == QV7_DIRECTX11)
    name = QV7renderSystemName(QV7_DIRECTX9);
  else if (code == QV7_OPENGL || code == QV7_VULKAN || code == QV7_METAL || code == QV7_TINY)
    name = QV7renderSystemName(code);
  if (!name) return {};
  Ogre::RenderSystem* system = nullptr;
  try {
    system = ogreRoot_->getRenderSystemByName(name);
  } catch (const Ogre::Exception&) {
    // Only a lookup that throws falls back to OpenGL's values; one that returns null ends in the
    // empty list below. A throw from this second lookup reaches the caller.
    system = ogreRoot_->getRenderSystemByName(QV7renderSystemName(QV7_OPENGL));
  }
  if (!system) return {};
  const Ogre::ConfigOptionMap& options = system->getConfigOptions();
  auto it = options.find("FSAA");
  if (it == options.end()) it = options.find("Anti aliasing");
  if (it == options.end()) return {};
  return {it->second.possibleValues.begin(), it->second.possibleValues.end()};
}

// The plane is stored even while slicing is off, and SetSlicePlaneState sends the stored value
// when it turns slicing on.
void SRoot::SetSlicePlane(const Ogre::Vector4& plane)
{
  slicePlane_ = plane;
  if (!slicePlaneParams_ || !slicePlaneEnabled_) return;
  slicePlaneParams_->setNamedConstant("slicePlane", slicePlane_);
  SShaderGeneratorUnified::PassOnSlicePlane();
}

void SRoot::SetSlicePlaneState(bool on)
{
  // An unchanged state returns early, since a real change rebuilds the shaders of every material.
  // Before the shared parameters exist the request is dropped, not remembered.
  if (!slicePlaneParams_ || on == slicePlaneEnabled_) return;
  slicePlaneEnabled_ = on;
  // Off is passed to the shaders as a zero plane; slicePlane_ keeps its value for the next switch
  // on.
  slicePlaneParams_->setNamedConstant("slicePlane", on ? slicePlane_ : Ogre::Vector4::ZERO);
  RebuildAllShaders();
}

// The two distances must differ, as both terms divide by their difference.
void SRoot::SetProgramCameraParameter(float fovY, float nearDistance, float farDistance, float focalLength)
{
  if (!cameraParams_) return;
  const bool reversed = renderSystem_ && renderSystem_->isReverseDepthBufferEnabled();
  // With a and b, a depth value d turns back into distance over far as b / (d - a). For near 1 and
  // far 101, a is 1.01 and b is -0.01: d = 0 gives 1/101 and d = 1 gives 1. Reversed depth has a =
  // -0.01 and b = 0.01, so d = 1 is the near plane.
  const float a = reversed ? nearDistance / (nearDistance - farDistance) : farDistance / (farDistance - nearDistance);
  const float b = reversed ? nearDistance / (farDistance - nearDistance) : -nearDistance / (farDistance - nearDistance);
  cameraParams_->setNamedConstant("cameraProjection", Ogre::Vector4(a, b, 0, 0));
  cameraParams_->setNamedConstant("cameraParams", Ogre::Vector4(nearDistance, farDistance, focalLength, fovY));
}

void SRoot::RemoveGeneratedMaterial(Ogre::Material* material)
{
  if (!material || !shaderGenerator_) return;
  shaderGenerator_->removeAllShaderBasedTechniques(material->getName(), material->getGroup());
}

// Unlike RemoveGeneratedMaterial, this keeps the generated techniques and marks them for the
// shader generator to build again.
void SRoot::InvalidateGeneratedMaterial(Ogre::Material* material)
{
  if (!material || !shaderGenerator_) return;
  shaderGenerator_->invalidateMaterial(kShaderGenScheme, material->getName(), material->getGroup());
}

// Every wrapped technique of the shaded schemes gets the scheme it was
// wrapped on back and rebuilds what the engine generated for it.
void SRoot::RebuildAllShaders()
{
  Ogre::ResourceManager::ResourceMapIterator it = Ogre::MaterialManager::getSingleton().getResourceIterator();
  while (it.hasMoreElements()) {
    Ogre::MaterialPtr material = Ogre::static_pointer_cast<Ogre::Material>(it.getNext());
    // Done before the techniques are walked, so the generator's own are already gone from the
    // list.
    RemoveGeneratedMaterial(material.get());
    // Taken first: each rebuild removes the engine's own techniques, never
    // one of these.
    std::vector<STechnique*> wrappers;
    for (Ogre::Technique* t : material->getTechniques()) {
      const std::string& scheme = t->getSchemeName();
      if (scheme.find("QV7/Internal") != std::string::npos ||
          material->getGroup().find("QV7/Internal") != std::string::npos)
        continue;
      if (scheme != kShaderGenScheme && scheme != "QV7_LEGACY" && scheme != "Default" && scheme != "default" &&
          scheme != "basic_mat")
        continue;
      // Techniques with no engine wrapper are passed over and keep their scheme.
      if (STechnique* wrapper = QV7boundTechnique(t)) wrappers.push_back(wrapper);
    }
    for (STechnique* wrapper : wrappers) {
      // The scheme must be back before the update, so that the rebuild starts from the one the
      // technique was wrapped on.
      wrapper->GetOgreTechniquePointer()->setSchemeName(wrapper->GetOriginalScheme());
      wrapper->UpdateGeneratedTech(true);
    }
  }
}

}  // namespace QV7
