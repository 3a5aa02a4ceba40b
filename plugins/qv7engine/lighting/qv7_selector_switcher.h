// QV7::SSubEntitySelectorMaterialSwitcher, the material-manager listener of
// a selection buffer's scheme: every renderable drawn in that scheme gets
// the first technique of one of the switcher's flat-colour clones and, when
// pickable, a colour ID of its own in custom parameter 1. The colour map
// then turns a read-back colour into the sub-entity drawn with it.
//
// Invariants: opaque black is never given out, so the background picks
// nothing; between renders the technique cache, the lifted entities and
// the saved fogs are empty, and the colour map describes the latest render.
// VM thread only.
#pragma once
#include <OgreColourValue.h>
#include <OgreCommon.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>

#include <map>
#include <string>

namespace Ogre {
class Entity;
class SceneManager;
class SubEntity;
}  // namespace Ogre

namespace QV7 {

class SSubEntitySelectorMaterialSwitcher : public Ogre::MaterialManager::Listener {
 public:
  struct SubEntityInformations {
    std::string entityName;
    Ogre::Entity* entity = nullptr;
    std::string sceneManagerName;
    Ogre::SubEntity* subEntity = nullptr;
  };
  struct SceneManagerInformations {
    Ogre::FogMode mode = Ogre::FOG_NONE;
    Ogre::ColourValue colour;
    float density = 0, start = 0, end = 0;
  };
  // Two colours packing to the same 32 bits are one key.
  struct ColourLess {
    bool operator()(const Ogre::ColourValue& a, const Ogre::ColourValue& b) const
    {
      return a.getAsBGRA() < b.getAsBGRA();
    }
  };
  using ColourMap = std::map<Ogre::ColourValue, SubEntityInformations, ColourLess>;

  // The scheme is also the resource group the clones go into. Raises the
  // renderer's exception when a base material is missing.
  SSubEntitySelectorMaterialSwitcher(const std::string& scheme, bool withDepth);
  ~SSubEntitySelectorMaterialSwitcher() override;
  SSubEntitySelectorMaterialSwitcher(const SSubEntitySelectorMaterialSwitcher&) = delete;
  SSubEntitySelectorMaterialSwitcher& operator=(const SSubEntitySelectorMaterialSwitcher&) = delete;

  Ogre::Technique* handleSchemeNotFound(unsigned short schemeIndex, const Ogre::String& schemeName,
                                        Ogre::Material* material, unsigned short lodIndex,
                                        const Ogre::Renderable* renderable) override;
  void GetNextColour();
  void ResetSwitcher();
  void ResetPriorizedObject();
  // Null unless that colour was given in the latest render to a
  // sub-entity that its entity still has.
  Ogre::SubEntity* GetSubEntity(const Ogre::ColourValue& colour) const;

  const ColourMap& GetColourMap() const { return colours_; }
  const Ogre::ColourValue& GetCurrentColour() const { return current_; }
  // The clones, in field order: plain, foreground, plain SP, foreground SP,
  // transparent, plain points, plain SP points.
  const Ogre::MaterialPtr& GetClone(int index) const { return clones_[index]; }
  // A seam for tests: -1 asks the hardware whether a "WithDepth" base is
  // supported, 0 answers no, 1 yes.
  static int& ForcedDepthSupport();

 private:
  enum { PLAIN, FOREGROUND, PLAIN_SP, FOREGROUND_SP, TRANSPARENT, PLAIN_DOT, PLAIN_SP_DOT, CLONES };
  Ogre::MaterialPtr clone(const Ogre::MaterialPtr& base, const std::string& name) const;

  const Ogre::ColourValue initial_{0, 0, 0, 1};
  Ogre::ColourValue current_;
  ColourMap colours_;
  std::map<Ogre::Entity*, Ogre::uint8> prioritised_;
  std::map<Ogre::SceneManager*, SceneManagerInformations> fogs_;
  std::map<const Ogre::Renderable*, Ogre::Technique*> techniques_;
  std::string scheme_;
  Ogre::MaterialPtr clones_[CLONES];
};

}  // namespace QV7
