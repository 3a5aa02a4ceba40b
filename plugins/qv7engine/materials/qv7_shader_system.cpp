// The shader-system description: instead of a program name, the pass's
// render state in the renderer's shader system gets the sub-render states
// that draw its maps, its lighting and the slice plane.
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRTShaderSystem.h>
#include <OgreShaderFFPAlphaTest.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_shader_generator.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"

namespace QV7 {

namespace {
using Generator = Ogre::RTShader::ShaderGenerator;
using Kind = SShaderGenerator::ShaderMapType;

// Rebuilds the template render state of one pass from its texture units. describeForShaderSystem
// empties the old state, classifies the units and walks them in order, giving the first unit of a
// special kind its own stage or setting and leaving the others to texturing. Fallback lighting and
// image lighting are settled after the walk, because they depend on which kinds turned up. The
// config bits, the marks on the pass and the lit flag carry the findings from step to step, and
// the string helpers draw hints from texture names.
bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

std::string lowered(std::string text)
{
  Ogre::StringUtil::toLowerCase(text);
  return text;
}

// The space the map's texels live in, told by its name; the occlusion
// form of parallax maps is drawn as plain parallax.
const char* normalSpace(const std::string& name)
{
  // The order decides when several words occur: a name with both object and parallax is object
  // space. The search is case-sensitive, so the caller lowers the name first.
  if (contains(name, "object")) return "object_space";
  if (contains(name, "parallax")) return "parallax";
  if (contains(name, "normheight")) return "parallax";
  return "tangent_space";
}

bool occlusionIn(const std::string& name)
{
  return contains(name, "occlusion") || contains(name, "orm") || contains(name, "arm") || contains(name, "occ_");
}

std::string sixDecimals(float value)
{
  char text[32];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

// Adds the stages to one render state, one texturing stage at most.
struct StageBuilder {
  Generator& generator;
  Ogre::RTShader::RenderState& state;
  Ogre::RTShader::SubRenderState* texturing = nullptr;

  Ogre::RTShader::SubRenderState* add(const Ogre::String& type)
  {
    Ogre::RTShader::SubRenderState* stage = generator.createSubRenderState(type);
    state.addTemplateSubRenderState(stage);
    return stage;
  }
  Ogre::RTShader::SubRenderState* engineTexturing()
  {
    if (!texturing) texturing = add(SRS_TEXTURING);
    return texturing;
  }
};
}  // namespace

void SShaderGenerator::describeForShaderSystem()
{
  Generator* generator = Generator::getSingletonPtr();
  if (!generator || !ogreTechnique) return;
  Ogre::Material* material = ogreTechnique->getParent();
  Ogre::RTShader::RenderState* state = nullptr;
  try {
    state = generator->getRenderState(Generator::DEFAULT_SCHEME_NAME, material->getName(), material->getGroup(),
                                      ogrePass->getIndex());
  } catch (const Ogre::ItemIdentityException&) {
    state = nullptr;  // the material has no shader-based technique there
  }
  // Leaving here or earlier keeps shaderName empty; it is set only once the state has been filled.
  if (!state) return;
  // Old stages and old marks both go first: a rebuild would otherwise stack stages, and units
  // marked last time would stay out of texturing.
  state->reset();
  QV7clearNonFFP(ogrePass);
  if (auto* skinning = Ogre::RTShader::HardwareSkinningFactory::getSingletonPtr())
    skinning->setMaxCalculableBoneCount(80);
  // The built-in colour stage follows the pass's tracking by itself.
  const Ogre::TrackVertexColourType tracking = ogrePass->getVertexColourTracking();
  vertexColour = (tracking & Ogre::TVC_AMBIENT) || tracking == Ogre::TVC_DIFFUSE;

  StageBuilder stages{*generator, *state};
  if (!noSlicePlane) stages.add(SRS_CLIP_PLANE);

  const bool twoSided = ogrePass->getCullingMode() == Ogre::CULL_NONE;
  const unsigned short count = ogrePass->getNumTextureUnitStates();
  std::vector<Kind> kinds(count);
  // The kinds are read before the walk because a normal map in unit 0 must already know of a
  // roughness map in unit 1.
  for (unsigned short j = 0; j < count; j++) kinds[j] = SPass::GetTextureUnitType(ogrePass->getTextureUnitState(j));
  // A metal-roughness pass is lit by the engine's stage, which then takes
  // the normal map's normal rather than a lighting of the map's own.
  const bool roughnessLit = std::find(kinds.begin(), kinds.end(), QV7_MAP_ROUGHNESS) != kinds.end();

  bool lit = false;
  Ogre::TextureUnitState* reflection = nullptr;
  for (unsigned short j = 0; j < count; j++) {
    Ogre::TextureUnitState* unit = ogrePass->getTextureUnitState(j);
    const Kind kind = kinds[j];
    // Each kind is one bit, so config tells which are taken. None and diffuse never count as
    // first, and a repeated kind falls to the last branch with them.
    const bool first = kind != QV7_MAP_NONE && kind != QV7_MAP_DIFFUSE && !(config & kind);
    if (first && kind == QV7_MAP_NORMAL) {
      config |= kind;
      QV7markNonFFP(ogrePass, unit);
      Ogre::RTShader::SubRenderState* normal =
          stages.add(roughnessLit ? SRS_NORMAL_MAP : Ogre::RTShader::NormalMapLighting::Type);
      normal->setParameter("texture", unit->getTextureName());
      normal->setParameter("texcoord_index", std::to_string(unit->getTextureCoordSet()));
      normal->setParameter("normalmap_space", normalSpace(lowered(unit->getTextureName())));
      normal->setParameter("height_scale", "0.1");
      // Without a metal-roughness unit the map's stage lights the pass.
      if (!roughnessLit) {
        if (twoSided) normal->setParameter("two_sided", "1");
        lit = true;
      }
    } else if (first && kind == QV7_MAP_ROUGHNESS) {
      config |= kind;
      Ogre::RTShader::SubRenderState* cook = generator->createSubRenderState(SRS_ADV_COOK_TORRANCE_LIGHTING);
      if (twoSided) cook->setParameter("two_sided", "1");
      QV7markNonFFP(ogrePass, unit);
      cook->setParameter("texture", unit->getTextureName());
      if (occlusionIn(lowered(unit->getTextureName()))) cook->setParameter("occlusion", "YES");
      state->addTemplateSubRenderState(cook);
      // This also ensures that the engine's texturing exists whenever a roughness map was met; the
      // reflection marked after the loop relies on it to be passed over.
      stages.engineTexturing()->setParameter("late_add_blend", "true");
      lit = true;
    } else if (first && kind == QV7_MAP_EMISSIVE) {
      config |= kind;
      stages.engineTexturing()->setParameter("blend_add", std::to_string(j));
    } else if (first && (kind == QV7_MAP_REFMASK || kind == QV7_MAP_SHININESS)) {
      config |= kind;
      // No stage is added for these two; the mark alone keeps texturing from blending them in.
      QV7markNonFFP(ogrePass, unit);
    } else if (first && kind == QV7_MAP_REFLECTION) {
      config |= kind;
      // Only remembered here, since a roughness unit may still follow. Without one the reflection
      // stays unmarked and is left to texturing.
      reflection = unit;
    } else if (first && kind == QV7_MAP_OPACITY) {
      config |= kind;
      stages.add(Ogre::RTShader::FFPAlphaTest::Type);
    } else if (first && kind == QV7_MAP_SPECULAR) {
      config |= kind;
      // Changes the pass's own unit rather than the render state, so resetting the state does not
      // undo it.
      unit->setColourOperationEx(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_SPECULAR, Ogre::ColourValue::White,
                                 Ogre::ColourValue::White, 1.0f);
    } else {
      // From an empty config, two diffuse units give 4 and then 5: the first sets the diffuse bit,
      // the second the none bit.
      config |= (config & QV7_MAP_DIFFUSE) ? QV7_MAP_NONE : QV7_MAP_DIFFUSE;
    }
  }
  // True only when the walk met neither a normal nor a roughness map, as either one leads to a
  // lighting stage there.
  if (!lit) {
    Ogre::RTShader::SubRenderState* perPixel = stages.add(Ogre::RTShader::PerPixelLighting::Type);
    if (twoSided) perPixel->setParameter("two_sided", "1");
  }

  // Only the engine's texturing passes over the units taken out of it.
  for (unsigned short j = 0; j < count && !stages.texturing; j++)
    if (QV7isNonFFP(ogrePass, ogrePass->getTextureUnitState(j))) stages.engineTexturing();

  if ((config & QV7_MAP_ROUGHNESS) && reflection) {
    QV7markNonFFP(ogrePass, reflection);
    const float factor = reflection->getColourBlendMode().factor;
    Ogre::RTShader::SubRenderState* image = stages.add(SRS_IMAGE_BASED_LIGHTING);
    image->setParameter("texture", reflection->getTextureName());
    // A factor of 0.25 gives 1.000000 and 0.5 gives 2.000000; 0 is read as 1 and gives 4.000000.
    image->setParameter("luminance", sixDecimals(4.0f * (factor == 0 ? 1.0f : factor)));
  } else if ((config & QV7_MAP_ROUGHNESS) && scene && scene->GetDefaultIBL()) {
    // Without a reflection unit the scene's default map steps in at a fixed luminance; with
    // neither, the pass gets no image lighting.
    Ogre::RTShader::SubRenderState* image = stages.add(SRS_IMAGE_BASED_LIGHTING);
    image->setParameter("texture", scene->GetDefaultIBL()->getName());
    image->setParameter("luminance", "1.0");
  }
  shaderName = "QV7";
}

}  // namespace QV7
