// QV7::ShaderGeneratorTechniqueResolverListener: the renderer asks it for a
// technique of a scheme a material lacks. It hands back a technique made
// for that scheme, one whose passes all carry working programs of their
// own, or has the shader generator make one from a source technique whose
// per-light passes it first folds into single passes. It keeps the shader
// generator's illumination passes in step too. Made and deleted by the
// root with the shader system; answers on the VM thread.
#pragma once
#include <OgreMaterialManager.h>

namespace QV7 {

class ShaderGeneratorTechniqueResolverListener : public Ogre::MaterialManager::Listener {
 public:
  Ogre::Technique* handleSchemeNotFound(unsigned short schemeIndex, const Ogre::String& schemeName,
                                        Ogre::Material* material, unsigned short lodIndex,
                                        const Ogre::Renderable* renderable) override;
  bool afterIlluminationPassesCreated(Ogre::Technique* technique) override;
  bool beforeIlluminationPassesCleared(Ogre::Technique* technique) override;
};

}  // namespace QV7
