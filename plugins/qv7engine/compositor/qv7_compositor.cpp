// The compositor wrapper and its read-only tree: attaching, switching,
// scheme mapping, the shared black materials and the listener answer.
#include "plugins/qv7engine/compositor/qv7_compositor.h"

#include <OgreCompositorChain.h>
#include <OgreCompositorInstance.h>
#include <OgreCompositorManager.h>
#include <OgreLogManager.h>
#include <OgreRTShaderSystem.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreTechnique.h>

#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace QV7 {

namespace {

// The not-found answer of the name lookups. Handed on to an index getter it fails the bounds check
// in at(), so an unknown name ends in null there.
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
const char* const kDefaultColor = "QV7/Internal/DefaultColor";
const char* const kInternalGroup = "QV7/Internal";

// The black pair of one compositor and custom scheme, shared by all its
// wrappers: a second clone under a taken name would throw.
struct BlackPair {
  Ogre::MaterialPtr black;
  Ogre::MaterialPtr trans;
  // Wrappers now holding the pair: raised in takeBlackMaterials, lowered in dropBlackMaterials,
  // which removes the materials when it reaches zero.
  int users = 0;
};
// Keyed by compositor name, a slash and the mapped scheme. The map is built on first use and has
// no lock, so it relies on single-threaded use.
std::map<std::string, BlackPair>& blackPairs()
{
  static std::map<std::string, BlackPair> pairs;
  return pairs;
}

// Makes one half of a pair. Only the first technique and its first pass are adapted, and that
// technique is the one handleSchemeNotFound hands out.
Ogre::MaterialPtr blackClone(const Ogre::MaterialPtr& source, const std::string& name, const std::string& scheme,
                             bool depthWrite)
{
  Ogre::MaterialPtr clone = source->clone(name, true, kInternalGroup);
  Ogre::Technique* technique = clone->getTechnique(0);
  Ogre::Pass* pass = technique->getPass(0);
  pass->setAmbient(0, 0, 0);
  // True does not force depth writing on; it keeps whatever the source pass has.
  if (!depthWrite) pass->setDepthWriteEnabled(false);
  // Overrides the scene's fog with none, as fog blended over the pass would tint the black.
  technique->setFog(true, Ogre::FOG_NONE, Ogre::ColourValue::Black, 0.001f, 0, 1);
  technique->setSchemeName(scheme);
  clone->load();
  return clone;
}

// Without fixed-function support the shader generator may hold techniques filed under this
// material's name and group, so they go before the material does. Missing capabilities count as no
// fixed function.
void removeMaterial(const Ogre::MaterialPtr& material)
{
  Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  auto* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr();
  if (generator && !(caps && caps->hasCapability(Ogre::RSC_FIXED_FUNCTION)))
    generator->removeAllShaderBasedTechniques(material->getName(), material->getGroup());
  Ogre::MaterialManager::getSingleton().remove(material->getHandle());
}

// Bounds-checked access: with two entries, index 1 gives the second and index 2 gives null.
template <class T>
T* at(const std::vector<T*>& list, uint32_t index)
{
  return index < list.size() ? list[index] : nullptr;
}

uint32_t indexIn(const std::map<std::string, uint32_t>& map, const std::string& name)
{
  const auto it = map.find(name);
  return it == map.end() ? kNoIndex : it->second;
}

}  // namespace

// --- the tree ---------------------------------------------------------

SCompositorPass::SCompositorPass(SCompositorTarget* parent, Ogre::CompositionPass* pass, int index)
    : SData(std::to_string(index)), parent_(parent), pass_(pass)
{
}

// Goes from the pass's material to one of its techniques, then to the wrapper bound to that
// technique and up to its parent. A default-built pass reports type -1, so the first test also
// keeps the null pass_ from being used.
SMaterial* SCompositorPass::GetMaterial() const
{
  if (GetType() != Ogre::CompositionPass::PT_RENDERQUAD) return nullptr;
  const Ogre::MaterialPtr& material = pass_->getMaterial();
  if (!material) return nullptr;
  // An unloaded material has no supported list yet: its first technique.
  Ogre::Technique* technique = nullptr;
  if (!material->getSupportedTechniques().empty())
    technique = material->getSupportedTechniques().front();
  else if (!material->isLoaded() && material->getNumTechniques())
    technique = material->getTechnique(0);
  if (!technique) return nullptr;
  STechnique* wrapper = QV7boundTechnique(technique);
  return wrapper ? wrapper->GetParentMaterial() : nullptr;
}

// Each child is named after its position as text, so the third pass is built as "2" and its name
// maps to index 2. Lists and maps are filled once here and do not follow later changes to the
// definition.
SCompositorTarget::SCompositorTarget(SCompositorTechnique* parent, Ogre::CompositionTargetPass* target, int index)
    : SData(std::to_string(index)), parent_(parent), target_(target)
{
  const Ogre::CompositionTargetPass::Passes passes = target->getPasses();
  for (Ogre::CompositionPass* pass : passes) {
    auto* wrapper = new SCompositorPass(this, pass, static_cast<int>(passes_.size()));
    passIndex_.emplace(wrapper->GetName(), static_cast<uint32_t>(passes_.size()));
    passes_.push_back(wrapper);
  }
}

// Deletes only the wrappers; the renderer's passes belong to the compositor definition.
SCompositorTarget::~SCompositorTarget()
{
  for (SCompositorPass* pass : passes_) delete pass;
}

SCompositorPass* SCompositorTarget::GetCompositorPass(const uint32_t& index) const { return at(passes_, index); }

uint32_t SCompositorTarget::GetCompositorPassIndexByName(const std::string& name) const
{
  return indexIn(passIndex_, name);
}

SCompositorTechnique::SCompositorTechnique(SCompositor* parent, Ogre::CompositionTechnique* technique, int index)
    : SData(std::to_string(index)), parent_(parent), technique_(technique)
{
  const Ogre::CompositionTechnique::TargetPasses targets = technique->getTargetPasses();
  for (Ogre::CompositionTargetPass* target : targets) {
    auto* wrapper = new SCompositorTarget(this, target, static_cast<int>(targets_.size()));
    targetIndex_.emplace(wrapper->GetName(), static_cast<uint32_t>(targets_.size()));
    targets_.push_back(wrapper);
  }
}

SCompositorTechnique::~SCompositorTechnique()
{
  for (SCompositorTarget* target : targets_) delete target;
}

SCompositorTarget* SCompositorTechnique::GetCompositorTarget(const uint32_t& index) const
{
  return at(targets_, index);
}

uint32_t SCompositorTechnique::GetCompositorTargetIndexByName(const std::string& name) const
{
  return indexIn(targetIndex_, name);
}

// --- the compositor -----------------------------------------------------

std::string SCompositor::MapScheme(const std::string& scheme)
{
  const std::string& generator = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
  if (scheme == "Default" || scheme == "default" || scheme == "DefaultScheme") return generator;
  Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
  // The empty test keeps an empty scheme empty, which SetEnable reads as nothing to register.
  if (system && !scheme.empty() && scheme == system->_getDefaultViewportMaterialScheme()) return generator;
  return scheme;
}

bool SCompositor::IsCustomScheme(const std::string& scheme)
{
  return !scheme.empty() && scheme != Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME && scheme != QV7_LEGACY_SCHEME;
}

SCompositor::SCompositor() = default;

SCompositor::SCompositor(SViewPort* viewport, const std::string& name, const std::string& scheme) : SData(name)
{
  construct(viewport, scheme, false, false);
}

// With no viewport nothing is attached or enabled, yet the tree is still built; a later
// SetViewport attaches it.
SCompositor::SCompositor(const std::string& name, const std::string& scheme) : SData(name)
{
  construct(nullptr, scheme, false, false);
}

// An external wrapper only records the given state: it joins no chain, builds no tree and, its
// scheme being empty, takes no black materials. _Release leaves it alone as well.
SCompositor::SCompositor(SViewPort* viewport, const std::string& name, const bool& enabled) : SData(name)
{
  construct(viewport, "", true, enabled);
}

// The order matters: the scheme is mapped and the black pair taken before attaching, because
// attaching enables the wrapper, which registers it under scheme_ and lets handleSchemeNotFound be
// called.
void SCompositor::construct(SViewPort* viewport, const std::string& scheme, bool external, bool enabled)
{
  enabled_ = enabled;
  external_ = external;
  parentViewport_ = viewport;
  viewport_ = viewport ? viewport->GetOgreViewPortPointer() : nullptr;
  // Null when no compositor has this name; the steps below and the other methods test for it.
  compositor_ = Ogre::CompositorManager::getSingleton().getByName(
      GetName(), Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  scheme_ = MapScheme(scheme);
  if (IsCustomScheme(scheme_)) {
    if (compositor_) {
      // This writes into the compositor's shared definition, not into one chain's instance. The
      // output target pass is not among these targets and keeps its scheme.
      for (unsigned short t = 0; t < compositor_->getNumTechniques(); t++)
        for (Ogre::CompositionTargetPass* target : compositor_->getTechnique(t)->getTargetPasses())
          target->setMaterialScheme(scheme_);
    }
    takeBlackMaterials();
  }
  if (external_ || !compositor_) return;
  if (viewport_) _AttachToParent();
  for (unsigned short t = 0; t < compositor_->getNumTechniques(); t++) {
    auto* wrapper = new SCompositorTechnique(this, compositor_->getTechnique(t), static_cast<int>(techniques_.size()));
    techniqueIndex_.emplace(wrapper->GetName(), static_cast<uint32_t>(techniques_.size()));
    techniques_.push_back(wrapper);
  }
}

// For compositor "Bloom" and scheme "Glow" the key is "Bloom/Glow", and both clone names end in
// it. The first wrapper makes the pair, later ones only add to the count.
void SCompositor::takeBlackMaterials()
{
  const std::string key = GetName() + "/" + scheme_;
  auto& pairs = blackPairs();
  auto found = pairs.find(key);
  if (found == pairs.end()) {
    Ogre::MaterialPtr source = Ogre::MaterialManager::getSingleton().getByName(
        kDefaultColor, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    // Leaving here keeps black_ null and counts no user, so the drop does nothing and
    // handleSchemeNotFound declines to answer.
    if (!source || !source->getNumTechniques() || !source->getTechnique(0)->getNumPasses()) return;
    if (!source->isLoaded()) source->load();
    BlackPair pair;
    pair.black = blackClone(source, "QV7/Internal/mSchemeBlack/" + key, scheme_, true);
    pair.trans = blackClone(source, "QV7/Internal/mSchemeBlackTrans/" + key, scheme_, false);
    found = pairs.emplace(key, pair).first;
  }
  found->second.users++;
  black_ = found->second.black;
  blackTrans_ = found->second.trans;
}

void SCompositor::dropBlackMaterials()
{
  // A set black_ marks that this wrapper was counted, so a second call cannot lower the count
  // twice.
  if (!black_) return;
  black_.reset();
  blackTrans_.reset();
  auto& pairs = blackPairs();
  const auto found = pairs.find(GetName() + "/" + scheme_);
  // With two users the first drop leaves one and stops here; the second reaches zero and goes on
  // to remove the materials.
  if (found == pairs.end() || --found->second.users > 0) return;
  // Copied because erasing destroys the entry, while both pointers are still needed for the
  // removal.
  const BlackPair pair = found->second;
  pairs.erase(found);
  // The renderer may have gone with the root: its materials went with it.
  if (!Ogre::MaterialManager::getSingletonPtr()) return;
  removeMaterial(pair.black);
  removeMaterial(pair.trans);
}

SCompositor::~SCompositor()
{
  // An exception leaving a destructor would end the program, so renderer errors are logged and the
  // wrappers still get deleted.
  try {
    _Release();
  } catch (const Ogre::Exception& e) {
    logWarning(e);
  }
  for (SCompositorTechnique* technique : techniques_) delete technique;
  techniques_.clear();
  techniqueIndex_.clear();
  // Matters for an external wrapper, whose reference _Release did not touch: it is dropped without
  // unloading the resource.
  compositor_.reset();
}

// Detaching and unregistering come before the black pair goes, since the listener answers from
// that pair. Moving compositor_ out leaves it null, so a repeated call does not unload again.
void SCompositor::_Release()
{
  if (external_) return;
  if (attached_) _DetachFromParent();
  // Enabled without a viewport: no detach ended the registration.
  if (registered_) {
    registered_ = false;
    Ogre::MaterialManager::getSingleton().removeListener(this, scheme_);
  }
  dropBlackMaterials();
  // The resource stays with the manager; the next attach reloads it.
  if (Ogre::CompositorPtr compositor = std::move(compositor_)) compositor->unload();
}

void SCompositor::logWarning(const Ogre::Exception& e) const
{
  Ogre::LogManager::getSingleton().logMessage(e.getFullDescription(), Ogre::LML_WARNING);
}

// Asks the resource, while the getters use the wrappers made in construct: an external wrapper may
// count 2 here and still give null for index 0.
uint32_t SCompositor::GetNumCompositorTechniques() const
{
  return compositor_ ? static_cast<uint32_t>(compositor_->getNumTechniques()) : 0;
}

SCompositorTechnique* SCompositor::GetCompositorTechnique(const uint32_t& index) const
{
  return at(techniques_, index);
}

uint32_t SCompositor::GetCompositorTechniqueIndexByName(const std::string& name) const
{
  return indexIn(techniqueIndex_, name);
}

// Keeps the listener registration and the chain's switch in step with the state. A repeated state
// returns at once, so _AttachToParent relies on enabled_ being false to switch a new instance on.
void SCompositor::SetEnable(const bool& state)
{
  if (state == enabled_) return;
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  if (state && !scheme_.empty() && !registered_) {
    materials.addListener(this, scheme_);
    registered_ = true;
  } else if (!state && registered_) {
    materials.removeListener(this, scheme_);
    registered_ = false;
  }
  // A name no script defines is in no chain: nothing to switch. Only a
  // chain that exists is asked, as asking the manager for one makes it.
  if (compositor_) try {
      Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
      // A true answer means the stereo side took the change, and the direct switch on the viewport
      // is skipped.
      const bool stereo = parentViewport_ && parentViewport_->UpdateStereoCompositorState(GetName(), state);
      if (!stereo && viewport_ && manager.hasCompositorChain(viewport_))
        manager.setCompositorEnabled(viewport_, GetName(), state);
    } catch (const Ogre::Exception& e) {
      logWarning(e);
    }
  // Stored even after a logged renderer exception, so enabled_ tells what was asked for, not what
  // the chain did.
  enabled_ = state;
}

void SCompositor::_AttachToParent()
{
  if (!viewport_ || !compositor_) return;
  if (!compositor_->isLoaded()) compositor_->load();
  const bool stereo = parentViewport_ && parentViewport_->IsStereoViewportRegistered();
  // The stereo registration is lifted while the chain changes and restored below; logging renderer
  // exceptions instead of passing them on lets that restore run.
  if (stereo) parentViewport_->UnregisterStereoViewport();
  try {
    // Position 0 puts "DoF" at the front of the chain; -1 appends any other compositor at the end.
    Ogre::CompositorManager::getSingleton().addCompositor(viewport_, GetName(), GetName() == "DoF" ? 0 : -1);
    attached_ = true;
    // A newly added instance starts switched off, so joining the chain also turns it on.
    SetEnable(true);
  } catch (const Ogre::Exception& e) {
    logWarning(e);
  }
  if (stereo) parentViewport_->RegisterStereoViewport();
}

void SCompositor::_DetachFromParent()
{
  if (!viewport_) return;
  attached_ = false;
  // Done before the stereo registration is lifted and while the instance is still in the chain, so
  // the switch has something to act on.
  SetEnable(false);
  const bool stereo = parentViewport_ && parentViewport_->IsStereoViewportRegistered();
  if (stereo) parentViewport_->UnregisterStereoViewport();
  try {
    // A viewport without chain gets none: asking for one would make it.
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    if (manager.hasCompositorChain(viewport_)) {
      Ogre::CompositorChain* chain = manager.getCompositorChain(viewport_);
      if (Ogre::CompositorInstance* instance = chain->getCompositor(GetName())) {
        chain->_removeInstance(instance);
        chain->_markDirty();
      }
      // The chain pointer is dead after this removal and must not be used below.
      if (chain->getCompositorInstances().empty()) manager.removeCompositorChain(viewport_);
    }
  } catch (...) {
    // Restores the stereo registration before rethrowing, so a caller that gets the exception
    // still finds it in place.
    if (stereo) parentViewport_->RegisterStereoViewport();
    throw;
  }
  if (stereo) parentViewport_->RegisterStereoViewport();
}

// Moves the wrapper and keeps its state. If it was off, attaching turns it on and the last call
// turns it off again; if it was on, the last call does nothing. With a null viewport that call
// still registers the listener, although no chain is involved.
void SCompositor::SetViewport(Ogre::Viewport* viewport)
{
  const bool was = enabled_;
  if (was) SetEnable(false);
  if (viewport_) _DetachFromParent();
  viewport_ = viewport;
  if (viewport_) _AttachToParent();
  SetEnable(was);
}

// Called for a material with no technique in the registered scheme. Null leaves the choice to the
// material manager.
Ogre::Technique* SCompositor::handleSchemeNotFound(unsigned short, const Ogre::String&, Ogre::Material* material,
                                                   unsigned short, const Ogre::Renderable*)
{
  if (!black_ || !blackTrans_) return nullptr;
  Ogre::Technique* first =
      material && !material->getSupportedTechniques().empty() ? material->getSupportedTechniques().front() : nullptr;
  // The first pass of the first supported technique decides. Glass with depth writing off gets
  // blackTrans_ and so does not hide what lies behind it through the depth buffer; a wall that
  // writes depth, or a material without a usable pass, gets black_.
  Ogre::Pass* pass = first && first->getNumPasses() ? first->getPass(0) : nullptr;
  if (pass && !pass->getDepthWriteEnabled()) return blackTrans_->getTechnique(0);
  return black_->getTechnique(0);
}

}  // namespace QV7
