// QV7::SResourceLoader, the renderer script compiler's listener: while a
// scene parses a material script, every material the script defines
// becomes (or stays) an engine material of that scene, and the scene's
// sync after the parse re-points and re-binds each one met.
//
// One per process (the root makes it). Scripts parsed with no scene set
// pass through untouched. A material destroyed while listed leaves the
// list, so a sync after a failed parse never touches a freed material.
#pragma once
#include <OgreScriptCompiler.h>

#include <vector>

namespace QV7 {

class SScene;
class SMaterial;

// A second instance is refused as OGRE's singletons refuse one (the
// renderer's assertion exception); the pointer is set only once this
// object is whole.
class SResourceLoader : public Ogre::ScriptCompilerListener {
 public:
  SResourceLoader();
  ~SResourceLoader() override;
  static SResourceLoader& getSingleton();
  static SResourceLoader* getSingletonPtr();

  void SetResourceScene(SScene* scene) { scene_ = scene; }
  SScene* GetResourceScene() const { return scene_; }
  bool handleEvent(Ogre::ScriptCompiler* compiler, Ogre::ScriptCompilerEvent* event, void* retval) override;
  void SyncParsedMaterials();
  const std::vector<SMaterial*>& GetParsedMaterials() const { return parsed_; }
  void _ForgetMaterial(SMaterial* material);

 private:
  static SResourceLoader* msSingleton;
  SScene* scene_ = nullptr;
  std::vector<SMaterial*> parsed_;
};

}  // namespace QV7
