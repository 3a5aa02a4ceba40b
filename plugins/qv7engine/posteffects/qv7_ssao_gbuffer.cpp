// The geometry buffer's technique for every material drawn into it: solid,
// alpha-rejecting over the material's alpha texture, or writing nothing.
// Made once per material; the technique stays in it.
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_technique.h"
#include "plugins/qv7engine/posteffects/qv7_ssao.h"

namespace QV7 {

namespace {

// A binding of another type is no engine technique (QV7boundTechnique):
// a throw here would leave the listener inside the renderer's frame. The
// best technique of the viewport's scheme is mostly one the shader
// generator made, without binding: the material's wrapped techniques then
// tell whose material it is.
bool isWidgetMaterial(Ogre::Material* material, const Ogre::Technique* best)
{
  STechnique* engine = best ? QV7boundTechnique(best) : nullptr;
  if (best)
    for (size_t i = 0; !engine && i < material->getNumTechniques(); i++)
      engine = QV7boundTechnique(material->getTechnique(static_cast<unsigned short>(i)));
  return engine && engine->GetParentMaterial() && engine->GetParentMaterial()->GetAssociatedWidget();
}

Ogre::Technique* ssaoSchemeTechnique(Ogre::Material* material)
{
  for (Ogre::Technique* t : material->getTechniques())
    if (t->getSchemeName() == "SSAO" && t->isSupported()) return t;
  return nullptr;
}

// The alpha texture the search keeps and the pass it was found in.
struct AlphaTexture {
  Ogre::TexturePtr texture;
  Ogre::Pass* pass = nullptr;
};
AlphaTexture findAlphaTexture(Ogre::Technique* source, bool widget)
{
  AlphaTexture found;
  for (Ogre::Pass* pass : source->getPasses()) {
    if (!pass || pass->getIlluminationStage() == Ogre::IS_DECAL) continue;
    if (!widget && pass->getAlphaRejectValue() <= 120) continue;
    for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
      const Ogre::TexturePtr& texture = unit->_getTexturePtr();
      if (!texture || !texture->hasAlpha() || texture->getTextureType() != Ogre::TEX_TYPE_2D) continue;
      found.texture = texture;
      found.pass = pass;
      if (pass->getIlluminationStage() == Ogre::IS_AMBIENT) return found;
      break;
    }
  }
  return found;
}

}  // namespace

Ogre::Technique* SSsaoHandler::handleSchemeNotFound(unsigned short, const Ogre::String& schemeName,
                                                    Ogre::Material* material, unsigned short, const Ogre::Renderable*)
{
  for (Ogre::Technique* t : material->getTechniques())
    if (t->getSchemeName() == schemeName) return t;

  const std::string requested = schemeName;
  materialManager_->setActiveScheme(viewportScheme_);
  Ogre::Technique* best = material->getBestTechnique(0, nullptr);
  materialManager_->setActiveScheme(requested);
  const bool widget = isWidgetMaterial(material, best);

  bool points = false;
  Ogre::Real pointSize = 1.0f;
  if (material->getNumTechniques() && material->getTechnique(0)->getNumPasses()) {
    Ogre::Pass* first = material->getTechnique(0)->getPass(0);
    if (!first->getPolygonModeOverrideable() && first->getPolygonMode() == Ogre::PM_POINTS) {
      points = true;
      pointSize = first->getPointSize();
    }
  }

  Ogre::Technique* source = ssaoSchemeTechnique(material);
  if (!source) source = best;
  Ogre::Technique* made = material->createTechnique();
  const bool gscheme = requested == Name("/Ssao/GBuffer/NormalPosition");
  const auto copyFrom = [&](const Ogre::MaterialPtr& from) {
    if (!gscheme || !from) return;
    *made = *from->getTechnique(0);
    made->setSchemeName(requested);
  };

  if (!source) {
    copyFrom(gbufferSolid_);
  } else if (!widget &&
             (!material->getReceiveShadows() ||
              (source->isTransparent() && (!source->isDepthWriteEnabled() || !source->isDepthCheckEnabled())) ||
              (source->getNumPasses() && !source->getPass(0)->getColourWriteEnabled()))) {
    copyFrom(gbufferTransparent_);
  } else {
    const AlphaTexture alpha = findAlphaTexture(source, widget);
    if (alpha.texture) {
      if (gscheme) {
        copyFrom(gbufferAlpha_);
        made->setName(Name("/Ssao/GBuffer/NormalPosition/AlphaRejection"));
        Ogre::Pass* pass = made->getPass(0);
        pass->setCullingMode(alpha.pass->getCullingMode());
        pass->getTextureUnitState(0)->setTexture(alpha.texture);
      }
    } else {
      copyFrom(gbufferSolid_);
    }
  }

  if (made->getNumPasses()) {
    made->getPass(0)->setPolygonMode(points ? Ogre::PM_POINTS : Ogre::PM_SOLID);
    if (points) made->getPass(0)->setPointSize(pointSize);
  }
  // The material was loaded before the technique came: its programs and
  // texture are needed in this frame.
  if (material->isLoaded()) made->_load();
  return made;
}

}  // namespace QV7
