// The HDR compositor, its logic and listeners, and the per-viewport switch.
#include "plugins/qv7engine/posteffects/qv7_hdr.h"

#include <OgreCompositionPass.h>
#include <OgreCompositionTargetPass.h>
#include <OgreCompositionTechnique.h>
#include <OgreCompositor.h>
#include <OgreCompositorChain.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>

#include <string>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_viewport.h"

namespace QV7 {

namespace {
// Builds a chain of full-screen passes in code, registers it with Ogre under one name and adds an
// instance of it to a viewport's compositor chain. The handler's constructor checks the hardware,
// has the shared compositor built on first use and then adds the instance. Creating that instance
// calls the registered logic, which attaches a listener holding the blur kernel. The listener
// feeds the kernel to the blur passes at material setup and the shared amounts to the last pass at
// render. Compositor, logic and amounts are static, so Reset has to run before another root can
// build them anew.
const std::string kBase = "QV7/Internal";
const char* const kTexturePrefix = "QV7/Internal/Hdr/Input/Texture/";
}  // namespace

const char* const SHdrHandler::kCompositor = "QV7/Internal/Hdr";
const char* const SHdrHandler::kLogic = "QV7/Internal/Hdr/Logic";
const char* const SHdrHandler::kBloom0 = "QV7/Internal/Hdr/Input/Texture/bloom0";

// Read afresh whenever the tone-map quad renders, so a setter takes effect without rebuilding the
// chain. Reset leaves these three values as they are.
float SHdrHandler::mGamma = 1.0f;
float SHdrHandler::mEffectAmount = 0.3f;
float SHdrHandler::mBlurAmount = 0.2f;
bool SHdrHandler::compositorCreated = false;
SHdrLogic* SHdrHandler::logic_ = nullptr;
SHdrHandler::Seam SHdrHandler::seam_ = SHdrHandler::Seam::Normal;

void SCompositorListenerFactoryLogic::compositorInstanceCreated(Ogre::CompositorInstance* instance)
{
  Ogre::CompositorInstance::Listener* listener = createListener(instance);
  instance->addListener(listener);
  listeners_[instance] = listener;
}

// Detaches before deleting, so the instance is not left with a dangling pointer. For an instance
// missing from the map the listener is null, and both the delete and the erase do nothing.
void SCompositorListenerFactoryLogic::compositorInstanceDestroyed(Ogre::CompositorInstance* instance)
{
  const auto it = listeners_.find(instance);
  Ogre::CompositorInstance::Listener* listener = it == listeners_.end() ? nullptr : it->second;
  instance->removeListener(listener);
  delete listener;
  listeners_.erase(instance);
}

// The kernel is computed before the base class attaches the listener, so it is ready by the first
// material setup.
Ogre::CompositorInstance::Listener* SHdrLogic::createListener(Ogre::CompositorInstance* instance)
{
  SHdrListener* listener = new SHdrListener();
  listener->notifyCompositor(instance);
  return listener;
}

// Calls into each instance in the map, so those instances must still exist. The clear leaves
// nothing for a second call to delete.
void SHdrLogic::DeleteListeners()
{
  for (const auto& [instance, listener] : listeners_) {
    instance->removeListener(listener);
    delete listener;
  }
  listeners_.clear();
}

// Tap 0 is the centre, taps 1 to 7 step one way and taps 8 to 14 mirror them. The kernel depends
// on the width in the texture definition, not on the viewport.
void SHdrListener::notifyCompositor(Ogre::CompositorInstance* instance)
{
  const Ogre::CompositionTechnique::TextureDefinition* bloom = nullptr;
  for (const auto* def : instance->getTechnique()->getTextureDefinitions())
    if (def->name == SHdrHandler::kBloom0) bloom = def;
  if (!bloom) return;
  bloomSize_ = static_cast<int>(bloom->width);
  // Offsets are in texture coordinates: a width of 128 gives a texel of 0.0078125, so tap 7 lies
  // at 0.0546875 and tap 14 at -0.0546875.
  const float texel = 1.0f / static_cast<float>(bloomSize_);
  const auto g = [](int x) { return Ogre::Math::gaussianDistribution(static_cast<float>(x), 0.0f, 5.0f); };
  // Writes one four-float shader vector; tap 14 fills floats 56 to 59, the last of the 60.
  const auto set = [](float* a, int i, float x, float y, float z, float w) {
    a[i * 4] = x;
    a[i * 4 + 1] = y;
    a[i * 4 + 2] = z;
    a[i * 4 + 3] = w;
  };
  set(weights_, 0, g(0), g(0), g(0), 1.0f);
  set(horizontal_, 0, 0, 0, 0, 0);
  set(vertical_, 0, 0, 0, 0, 0);
  for (int i = 1; i < 8; i++) {
    // The side taps are raised by a quarter over the Gaussian: g(1) is about 0.0782 and becomes
    // 0.0978. All fifteen weights add up to about 1.06, not 1.
    const float w = 1.25f * g(i);
    set(weights_, i, w, w, w, 1.0f);
    set(weights_, i + 7, w, w, w, 1.0f);
    set(horizontal_, i, i * texel, 0, 0, 0);
    set(vertical_, i, 0, i * texel, 0, 0);
    set(horizontal_, i + 7, -i * texel, 0, 0, 0);
    set(vertical_, i + 7, 0, -i * texel, 0, 0);
  }
}

// Each time the chain compiles, the two blur passes get the kernel.
void SHdrListener::notifyMaterialSetup(Ogre::uint32 passId, Ogre::MaterialPtr& material)
{
  // These numbers are the identifiers GenerateHdrCompositor gives the blur quads: 701 blurs
  // horizontally into bloom1, then 700 vertically into bloom0. Both name the same material, but
  // Ogre hands each quad its own local copy, so their offsets can differ.
  if (passId != 700 && passId != 701) return;
  material->load();
  Ogre::Technique* technique = material->getTechniques().at(0);
  Ogre::GpuProgramParametersSharedPtr params = technique->getPasses().at(0)->getFragmentProgramParameters();
  params->setNamedConstant("sampleOffsets", passId == 701 ? horizontal_ : vertical_, kTaps, 4);
  params->setNamedConstant("sampleWeights", weights_, kTaps, 4);
}

// Runs when a quad is about to render and acts on the tone-map quad alone. A material without a
// usable technique, pass or fragment program is left untouched.
void SHdrListener::notifyMaterialRender(Ogre::uint32 passId, Ogre::MaterialPtr& material)
{
  if (passId != 1000 || !material || !material->getBestTechnique()) return;
  Ogre::Technique* technique = material->getTechnique(0);
  if (technique->getNumPasses() == 0 || !technique->getPass(0)->hasFragmentProgram()) return;
  Ogre::GpuProgramParametersSharedPtr params = technique->getPass(0)->getFragmentProgramParameters();
  const struct {
    const char* name;
    float value;
  } values[] = {{"blurAmount", SHdrHandler::GetBlurAmount()},
                {"effectAmount", SHdrHandler::GetEffectAmount()},
                {"gamma", SHdrHandler::GetGamma()}};
  // Passing false makes the lookup return null instead of throwing, so a shader that lacks one of
  // the constants still gets the others.
  for (const auto& v : values)
    if (params->_findNamedConstantDefinition(v.name, false)) params->setNamedConstant(v.name, v.value);
}

// All three capabilities are required, but a single shader profile from the list is enough. A
// missing render system counts as unsupported.
bool SHdrHandler::checkSupport()
{
  if (seam_ == Seam::Unsupported) return false;
  Ogre::RenderSystem* system = SRoot::getSingleton().GetOgreRenderSystem();
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  if (!caps || !caps->hasCapability(Ogre::RSC_VERTEX_PROGRAM) || !caps->hasCapability(Ogre::RSC_NON_POWER_OF_2_TEXTURES) ||
      !caps->hasCapability(Ogre::RSC_MRT_DIFFERENT_BIT_DEPTHS))
    return false;
  for (const char* profile : {"ps_3_0", "ps_4_0", "arbfp1", "glsles", "glsl300es", "glsl150"})
    if (caps->isShaderProfileSupported(profile)) return true;
  return false;
}

// An unsupported handler stays usable but inert: its instance is null, and SetEnable and the
// destructor return early. The compositor has to exist before addCompositor, which finds it by
// name.
SHdrHandler::SHdrHandler(SViewPort* viewport) : viewport_(viewport)
{
  if (seam_ == Seam::Throws)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "HDR handlers are refused here", "SHdrHandler::SHdrHandler");
  manager_ = Ogre::CompositorManager::getSingletonPtr();
  supported_ = checkSupport();
  if (!supported_) return;
  CreateCompositors();
  instance_ = manager_->addCompositor(viewport_->GetOgreViewPortPointer(), kCompositor, -1);
}

// Switches the effect off while the manager and instance are still there, then removes the
// instance. A default-constructed or unsupported handler has nothing to undo.
SHdrHandler::~SHdrHandler()
{
  if (!supported_ || !viewport_) return;
  SetEnable(false);
  Ogre::Viewport* viewport = viewport_->GetOgreViewPortPointer();
  if (instance_) {
    manager_->removeCompositor(viewport, kCompositor);
    instance_ = nullptr;
  }
  // Asking for a chain creates one when there is none, hence the check first. A chain that still
  // holds other compositors is kept.
  if (manager_->hasCompositorChain(viewport) && manager_->getCompositorChain(viewport)->getCompositorInstances().empty())
    manager_->removeCompositorChain(viewport);
  manager_ = nullptr;
}

// Repeating the current state does nothing. The manager is told only when the viewport's stereo
// update returns false.
void SHdrHandler::SetEnable(bool state)
{
  if (!supported_ || state == enabled_) return;
  enabled_ = state;
  if (!viewport_->UpdateStereoCompositorState(kCompositor, state))
    manager_->setCompositorEnabled(viewport_->GetOgreViewPortPointer(), kCompositor, state);
}

// Works without a compositor manager too: the listeners and the logic are still freed.
// DeleteListeners must come before the delete, because the logic's destructor just empties the
// map.
void SHdrHandler::Reset()
{
  if (logic_) {
    if (Ogre::CompositorManager* manager = Ogre::CompositorManager::getSingletonPtr()) {
      manager->unregisterCompositorLogic(kLogic);
      if (manager->resourceExists(kCompositor, kBase)) manager->remove(kCompositor, kBase);
    }
    logic_->DeleteListeners();
    delete logic_;
    logic_ = nullptr;
  }
  compositorCreated = false;
}

void SHdrHandler::CreateCompositors()
{
  if (compositorCreated) return;
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // Creating a group that already exists throws, so it is looked up first. The true puts it in the
  // global pool, where its resources are found without naming the group.
  if (!groups.resourceGroupExists(kBase)) groups.createResourceGroup(kBase, true);
  GenerateHdrCompositor();
  compositorCreated = true;
}

void SHdrHandler::GenerateHdrCompositor()
{
  Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
  Ogre::CompositorPtr compositor = manager.create(kCompositor, kBase);
  Ogre::CompositionTechnique* technique = compositor->createTechnique();
  technique->setCompositorLogicName(kLogic);

  Ogre::PixelFormat format = Ogre::PF_B8G8R8;
  // The result is ignored: whatever the format holds after the call is used for all the textures.
  SRoot::getSingleton().GetRttPixelFormat(format, false, false);
  const struct {
    const char* name;
    unsigned size;
  } textures[] = {{"Previous", 0}, {"lum4", 128},        {"lum3", 64},        {"lum2", 16},
                  {"lum1", 4},     {"lum0", 1},          {"adaptLastLum", 1}, {"adaptedLum", 1},
                  {"key", 1},      {"brightpass", 128},  {"bloom0", 128},     {"bloom1", 128}};
  for (const auto& t : textures) {
    Ogre::CompositionTechnique::TextureDefinition* def = technique->createTextureDefinition(kTexturePrefix + std::string(t.name));
    // A size of 0 makes Ogre use the size of the viewport. The luminance chain shrinks from 128
    // through 64, 16 and 4 to a single texel.
    def->width = def->height = t.size;
    def->formatList.assign(1, format);
  }

  const auto texture = [](const char* name) { return kTexturePrefix + std::string(name); };
  Ogre::CompositionTargetPass* previous = technique->createTargetPass();
  previous->setOutputName(texture("Previous"));
  previous->setInputMode(Ogre::CompositionTargetPass::IM_PREVIOUS);
  previous->setShadowsEnabled(false);

  // One full-screen pass. The input lists refer to arrays that live as long as the table in this
  // function, so a Quad must not be kept beyond it.
  struct Quad {
    const char* output;  // null: the viewport
    const char* material;
    std::initializer_list<const char*> inputs;
    Ogre::uint32 id;
  };
  // The quads run in this order. adaptLastLum copies adaptedLum before that is overwritten, so
  // adaptation can read the last frame's value without sampling its own target.
  const Quad quads[] = {
      {"lum4", "Ogre/Compositor/HDR/Downsample2x2Luminence", {"Previous"}, 994},
      {"lum3", "Ogre/Compositor/HDR/Downsample3x3", {"lum4"}, 993},
      {"lum2", "Ogre/Compositor/HDR/Downsample3x3", {"lum3"}, 992},
      {"lum1", "Ogre/Compositor/HDR/Downsample3x3", {"lum2"}, 991},
      {"lum0", "Ogre/Compositor/HDR/FinalLuminance", {"lum1"}, 990},
      {"adaptLastLum", "Ogre/Compositor/HDR/Copy", {"adaptedLum"}, 0},
      {"adaptedLum", "Ogre/Compositor/HDR/AdaptLuminance", {"lum0", "adaptLastLum"}, 0},
      {"key", "Ogre/Compositor/HDR/AutoKey", {"lum0"}, 0},
      {"brightpass", "Ogre/Compositor/HDR/Brightpass", {"Previous", "adaptedLum", "key"}, 800},
      {"bloom1", "Ogre/Compositor/HDR/GaussianBloom", {"brightpass"}, 701},
      {"bloom0", "Ogre/Compositor/HDR/GaussianBloom", {"bloom1"}, 700},
      {nullptr, "Ogre/Compositor/HDR/ToneMapping", {"Previous", "bloom0", "adaptedLum", "key"}, 1000}};
  for (const Quad& q : quads) {
    Ogre::CompositionTargetPass* target = q.output ? technique->createTargetPass() : technique->getOutputTargetPass();
    if (q.output) target->setOutputName(texture(q.output));
    target->setInputMode(Ogre::CompositionTargetPass::IM_NONE);
    target->setShadowsEnabled(false);
    Ogre::CompositionPass* pass = target->createPass(Ogre::CompositionPass::PT_RENDERQUAD);
    pass->setMaterialName(q.material);
    size_t index = 0;
    // The position in the list becomes the texture unit, so the order must match what the
    // material's shader samples.
    for (const char* input : q.inputs) pass->setInput(index++, texture(input));
    pass->setIdentifier(q.id);
  }

  // The technique holds just the logic's name, which Ogre resolves when an instance is created, so
  // this must come before the first addCompositor. The manager does not own the logic; Reset
  // deletes it.
  logic_ = new SHdrLogic();
  manager.registerCompositorLogic(kLogic, logic_);
}

}  // namespace QV7
