// The colour-ID material switcher of the selection buffers.
#include "plugins/qv7engine/lighting/qv7_selector_switcher.h"

#include <OgreEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <stdexcept>

#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace QV7 {

namespace {
// Both the resource group in which the base materials are looked up and the prefix of their names.
const std::string kBase = "QV7/Internal/EntitySelector";

Ogre::MaterialPtr loaded(const std::string& name)
{
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(name, kBase);
  if (!m)
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, "Material \"" + name + "\" not found",
                "SSubEntitySelectorMaterialSwitcher");
  // Loading compiles the material, which settles whether its techniques are supported; usable()
  // reads that answer afterwards.
  if (!m->isLoaded()) m->load();
  return m;
}

// Whether a depth-writing base can be drawn here; a plain base always can.
bool usable(const Ogre::MaterialPtr& m)
{
  // A negative forced value asks the renderer; 1 forces yes, and 0 or any other positive value
  // forces no.
  if (SSubEntitySelectorMaterialSwitcher::ForcedDepthSupport() >= 0)
    return SSubEntitySelectorMaterialSwitcher::ForcedDepthSupport() == 1;
  Ogre::Technique* t = m->getNumTechniques() ? m->getTechnique(0) : nullptr;
  return t && t->isSupported();
}

// Throws on a null material or one without techniques, so callers can use the result unchecked.
Ogre::Technique* first(const Ogre::MaterialPtr& m)
{
  if (!m || m->getNumTechniques() == 0) throw std::out_of_range("selection material without technique");
  return m->getTechnique(0);
}
}  // namespace

int& SSubEntitySelectorMaterialSwitcher::ForcedDepthSupport()
{
  static int forced = -1;
  return forced;
}

// Copies the base into the resource group named after the scheme and puts the copy's first
// technique in that scheme. The base stays as it was, so later changes to a clone's passes don't
// reach it.
Ogre::MaterialPtr SSubEntitySelectorMaterialSwitcher::clone(const Ogre::MaterialPtr& base,
                                                            const std::string& name) const
{
  Ogre::MaterialPtr c = base->clone(name, true, scheme_);
  if (c->getNumTechniques()) c->getTechnique(0)->setSchemeName(scheme_);
  return c;
}

SSubEntitySelectorMaterialSwitcher::SSubEntitySelectorMaterialSwitcher(const std::string& scheme, bool withDepth)
    : scheme_(scheme)
{
  const std::string& S = scheme_;
  clones_[TRANSPARENT] = clone(loaded(kBase + "/Material/Transparent"), S + "/Material/Transparent");

  std::string plain = withDepth ? "/Material/PlainColorWithDepth" : "/Material/PlainColor";
  Ogre::MaterialPtr base = loaded(kBase + plain);
  // The fallback also rewrites the name suffix, so the sliced base and the clone names follow the
  // base really used. With scheme "A" and no depth support, the last plain clone is
  // "A/Material/PlainColorSP_DOT".
  if (withDepth && !usable(base)) {
    plain = "/Material/PlainColor";
    base = loaded(kBase + plain);
  }
  Ogre::MaterialPtr sliced = loaded(kBase + plain + "SP");
  clones_[PLAIN] = clone(base, S + plain);
  clones_[PLAIN_SP] = clone(sliced, S + plain + "SP");
  // Points get clones of their own because handleSchemeNotFound changes polygon mode and point
  // size in the pass itself; sharing PLAIN would turn solid geometry into points.
  clones_[PLAIN_DOT] = clone(clones_[PLAIN], S + plain + "_DOT");
  clones_[PLAIN_SP_DOT] = clone(clones_[PLAIN_SP], S + plain + "SP_DOT");

  std::string fore = withDepth ? "/Material/PlainColorForegroundWithDepth" : "/Material/PlainColorForeground";
  base = loaded(kBase + fore);
  // Foreground support is tested separately, so one family can keep depth while the other falls
  // back.
  if (withDepth && !usable(base)) {
    fore = "/Material/PlainColorForeground";
    base = loaded(kBase + fore);
  }
  clones_[FOREGROUND] = clone(base, S + fore);
  clones_[FOREGROUND_SP] = clone(loaded(kBase + fore + "SP"), S + fore + "SP");
  ResetSwitcher();
}

// Saved queue groups and fogs are only dropped here; restoring them is ResetPriorizedObject's work
// and has to happen before destruction.
SSubEntitySelectorMaterialSwitcher::~SSubEntitySelectorMaterialSwitcher()
{
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // The owning buffer may have cleared its group first: a clone no longer
  // known to the manager is only released.
  for (int i : {FOREGROUND, PLAIN, PLAIN_DOT, FOREGROUND_SP, PLAIN_SP, PLAIN_SP_DOT, TRANSPARENT})
    if (clones_[i] && materials.getByHandle(clones_[i]->getHandle())) materials.unload(clones_[i]->getHandle());
  for (Ogre::MaterialPtr& m : clones_) m.reset();
  colours_.clear();
  prioritised_.clear();
  fogs_.clear();
  techniques_.clear();
}

// Ogre asks here when a material has no technique for the active scheme, and draws with the
// technique returned. The first request for a renderable picks its clone and, if it is selectable,
// gives it a colour; later requests repeat that answer until ResetSwitcher.
Ogre::Technique* SSubEntitySelectorMaterialSwitcher::handleSchemeNotFound(unsigned short, const Ogre::String&,
                                                                         Ogre::Material* material, unsigned short,
                                                                         const Ogre::Renderable* renderable)
{
  if (!renderable) return nullptr;
  bool points = false, sliced = false;
  Ogre::Real pointSize = 1.0f;
  if (material && material->getNumTechniques()) {
    Ogre::Technique* t = material->getTechnique(0);
    Ogre::Pass* p = t->getNumPasses() ? t->getPass(0) : nullptr;
    // Only a point mode that the camera may not override counts as the material's own.
    if (p && !p->getPolygonModeOverrideable() && p->getPolygonMode() == Ogre::PM_POINTS) {
      points = true;
      pointSize = p->getPointSize();
    }
    const Ogre::Any& bound = t->getUserObjectBindings().getUserAny("STechnique");
    STechnique* const* engine = bound.has_value() ? Ogre::any_cast<STechnique*>(&bound) : nullptr;
    if (engine && *engine && (*engine)->GetParentMaterial())
      sliced = !(*engine)->GetParentMaterial()->GetIgnoreSlicePlane();
  }

  // Keys are raw addresses, so ResetSwitcher must run before a destroyed renderable's address can
  // be used again. A hit also keeps the colour unchanged when the renderable is drawn repeatedly.
  auto cached = techniques_.find(renderable);
  if (cached != techniques_.end()) return cached->second;

  const Ogre::Any& bound = renderable->getUserObjectBindings().getUserAny("SEntity");
  SEntity* const* found = bound.has_value() ? Ogre::any_cast<SEntity*>(&bound) : nullptr;
  SEntity* entity = found ? *found : nullptr;
  const Ogre::SubEntity* sub = dynamic_cast<const Ogre::SubEntity*>(renderable);
  // Anything unselectable takes the transparent clone, uses up no colour and gets no entry for
  // GetSubEntity to find.
  if (!entity || !sub || !entity->GetSceneNodeIsMouseClick()) {
    Ogre::Technique* t = first(clones_[TRANSPARENT]);
    techniques_[renderable] = t;
    return t;
  }

  const bool foreground = entity->GetSceneNodeIsMouseForeground();
  Ogre::Entity* parent = sub->getParent();
  // Saved once per entity: a second sub-entity would otherwise record the overlay group as the
  // original one.
  if (foreground && !prioritised_.count(parent)) {
    prioritised_[parent] = parent->getRenderQueueGroup();
    parent->setRenderQueueGroup(Ogre::RENDER_QUEUE_OVERLAY);
  }
  Ogre::SceneManager* scene = entity->GetParentScene()->GetOgreScenePointer();
  // Fog would blend into the flat colours and spoil their lookup. It is saved only on first sight
  // of the scene, before being switched off.
  if (!fogs_.count(scene)) {
    fogs_[scene] = {scene->getFogMode(), scene->getFogColour(), scene->getFogDensity(), scene->getFogStart(),
                    scene->getFogEnd()};
    scene->setFog(Ogre::FOG_NONE, Ogre::ColourValue::White, 0.001f, 0.0f, 1.0f);
  }

  GetNextColour();
  Ogre::Renderable* writable = const_cast<Ogre::Renderable*>(renderable);
  // The colour travels with the renderable, so one shared clone can draw many sub-entities in
  // different colours.
  writable->setCustomParameter(1, Ogre::Vector4(current_.r, current_.g, current_.b, 1.0f));
  colours_[current_] = {entity->GetName(), parent, scene->getName(), const_cast<Ogre::SubEntity*>(sub)};

  Ogre::MaterialPtr chosen;
  // Points win over foreground: a foreground point entity uses a plain dot clone, though its queue
  // group has still been raised.
  if (points) {
    chosen = clones_[sliced ? PLAIN_SP_DOT : PLAIN_DOT];
    Ogre::Technique* t = first(chosen);
    if (t->getNumPasses() == 0) throw std::out_of_range("selection points material without pass");
    t->getPass(0)->setPolygonMode(Ogre::PM_POINTS);
    // A point of size 3 is drawn at 6, covering more texels for a query to hit.
    t->getPass(0)->setPointSize(2 * pointSize);
  } else if (foreground) {
    chosen = clones_[sliced ? FOREGROUND_SP : FOREGROUND];
  } else {
    chosen = clones_[sliced ? PLAIN_SP : PLAIN];
  }
  Ogre::Technique* t = first(chosen);
  techniques_[renderable] = t;
  return t;
}

void SSubEntitySelectorMaterialSwitcher::GetNextColour()
{
  // Counts through the packed value, so blue carries into green: 0xFF0000FF is followed by
  // 0xFF000100. Stepping comes before use, so the first colour given out is the one after
  // initial_.
  current_.setAsARGB(current_.getAsARGB() + 1);
}

// Forgets every assigned colour, so GetSubEntity answers null until renderables are drawn again.
void SSubEntitySelectorMaterialSwitcher::ResetSwitcher()
{
  current_ = initial_;
  colours_.clear();
  techniques_.clear();
  ResetPriorizedObject();
}

// Leaves colours and techniques alone, so queries still work after the scene is restored. Saved
// entities and scenes are called through their pointers and must still be alive; a repeated call
// does nothing.
void SSubEntitySelectorMaterialSwitcher::ResetPriorizedObject()
{
  for (const auto& [entity, group] : prioritised_) entity->setRenderQueueGroup(group);
  prioritised_.clear();
  for (const auto& [scene, fog] : fogs_) scene->setFog(fog.mode, fog.colour, fog.density, fog.start, fog.end);
  fogs_.clear();
}

// The stored sub-entity is answered only while the entity found under the
// stored name has it: an entity made again under that name, even at the
// old address, does not make a dangling pointer valid. Addresses are
// compared, never read through.
Ogre::SubEntity* SSubEntitySelectorMaterialSwitcher::GetSubEntity(const Ogre::ColourValue& colour) const
{
  auto it = colours_.find(colour);
  if (it == colours_.end()) return nullptr;
  const SubEntityInformations& info = it->second;
  if (info.sceneManagerName.empty()) return nullptr;
  // The has-checks handle vanished scenes and entities without an exception; any Ogre exception
  // still raised ends as null too.
  try {
    Ogre::Root& root = Ogre::Root::getSingleton();
    if (!root.hasSceneManager(info.sceneManagerName)) return nullptr;
    Ogre::SceneManager* scene = root.getSceneManager(info.sceneManagerName);
    if (!scene->hasEntity(info.entityName)) return nullptr;
    Ogre::Entity* entity = scene->getEntity(info.entityName);
    for (unsigned i = 0; i < entity->getNumSubEntities(); i++)
      if (entity->getSubEntity(i) == info.subEntity) return info.subEntity;
  } catch (const Ogre::Exception&) {
  }
  return nullptr;
}

}  // namespace QV7
