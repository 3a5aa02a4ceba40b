// The material collector of resource-script parses.
#include "plugins/qv7engine/core/qv7_resource_loader.h"

#include <OgreException.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"

namespace QV7 {

SResourceLoader* SResourceLoader::msSingleton = nullptr;

SResourceLoader::SResourceLoader()
{
  if (msSingleton)
    OGRE_EXCEPT(Ogre::Exception::ERR_RT_ASSERTION_FAILED, "!msSingleton failed. There can be only one singleton",
                "Singleton");
  msSingleton = this;
}

SResourceLoader::~SResourceLoader()
{
  // Clears the pointer only when it refers to this object, so no other registered instance is
  // lost.
  if (msSingleton == this) msSingleton = nullptr;
}

// Needs a live instance, as it dereferences the pointer; getSingletonPtr returns null when there
// is none.
SResourceLoader& SResourceLoader::getSingleton() { return *msSingleton; }
SResourceLoader* SResourceLoader::getSingletonPtr() { return msSingleton; }

bool SResourceLoader::handleEvent(Ogre::ScriptCompiler*, Ogre::ScriptCompilerEvent* event, void* retval)
{
  if (!scene_) return false;
  if (event->mType != Ogre::CreateMaterialScriptCompilerEvent::eventType) return false;
  const auto* create = static_cast<Ogre::CreateMaterialScriptCompilerEvent*>(event);
  try {
    // A known material is listed but the event is declined, so the compiler obtains the renderer
    // material itself and SyncParsedMaterials later points the engine material at it.
    if (SMaterial* known = scene_->GetMaterial(create->mResourceGroup, create->mName, false)) {
      parsed_.push_back(known);
      return false;
    }
    SMaterial* made = scene_->CreateMaterial(create->mResourceGroup, create->mName, true);
    // The compiler fills this renderer material instead of making its own.
    *static_cast<Ogre::Material**>(retval) = made->getOgreMaterialPointer().get();
    // Listed only once creation has succeeded; an exception leaves the list as it was.
    parsed_.push_back(made);
    return true;
  } catch (const SException&) {
    return false;  // left to the compiler (a group the renderer lacks)
  }
}

void SResourceLoader::SyncParsedMaterials()
{
  for (SMaterial* material : parsed_) {
    // The pointer is refreshed before the techniques are bound, because binding has to work on the
    // current renderer material.
    material->_UpdateOgreMaterialPointer();
    material->_BindTechniquesToOgre();
  }
  parsed_.clear();
}

void SResourceLoader::_ForgetMaterial(SMaterial* material)
{
  // Removes every occurrence: a material defined twice during one parse is listed twice.
  parsed_.erase(std::remove(parsed_.begin(), parsed_.end(), material), parsed_.end());
}

}  // namespace QV7
