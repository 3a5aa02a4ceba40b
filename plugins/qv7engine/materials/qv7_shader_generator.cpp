// The pass description: which unit is which kind's map, the coordinate
// sets and the program name. Names are built by appending, without
// streams: every rebuild of a served pass computes two descriptions.
#include "plugins/qv7engine/materials/qv7_shader_generator.h"

#include <OgreGpuProgramManager.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/materials/qv7_pass.h"

namespace QV7 {

// Turns one material pass into a description. The constructor runs ComputePass, which for the
// vertex and fragment kinds first sorts the texture units into map kinds and then spells the
// findings into a program name; the shader-system kind branches off early to fill a render state
// instead. Naming reads the lists that recordMaps fills, so that order is fixed. The config bits
// tell which kinds are already taken. The static program list is apart from this: it outlives the
// descriptions and is emptied by Reset.
std::vector<Ogre::GpuProgramPtr> SShaderGenerator::mGeneratedShaders;

namespace {
using Kind = SShaderGenerator::ShaderMapType;

// The kinds that take their first unit as their map, in the order tested.
constexpr Kind kSpecialKinds[] = {
    SShaderGenerator::QV7_MAP_AMBIENT,  SShaderGenerator::QV7_MAP_NORMAL,   SShaderGenerator::QV7_MAP_EMISSIVE,
    SShaderGenerator::QV7_MAP_REFMASK,  SShaderGenerator::QV7_MAP_REFLECTION, SShaderGenerator::QV7_MAP_OPACITY,
    SShaderGenerator::QV7_MAP_SPECULAR, SShaderGenerator::QV7_MAP_SHININESS, SShaderGenerator::QV7_MAP_ROUGHNESS};

// Null means the unit leaves no trace in the fragment name, and nameFragment skips it on that
// sign. A kind without a case here could let passes that differ in it share a name.
const char* kindToken(Kind kind)
{
  switch (kind) {
    case SShaderGenerator::QV7_MAP_AMBIENT: return "AMB";
    case SShaderGenerator::QV7_MAP_NORMAL: return "NORM";
    case SShaderGenerator::QV7_MAP_EMISSIVE: return "EMI";
    case SShaderGenerator::QV7_MAP_REFMASK: return "REFMASK";
    case SShaderGenerator::QV7_MAP_REFLECTION: return "REF";
    case SShaderGenerator::QV7_MAP_OPACITY: return "OPAC";
    case SShaderGenerator::QV7_MAP_SPECULAR: return "SPEC";
    case SShaderGenerator::QV7_MAP_SHININESS: return "SHIN";
    case SShaderGenerator::QV7_MAP_DIFFUSE: return "DIFF";
    default: return nullptr;
  }
}

bool hasEffect(const Ogre::TextureUnitState* unit, Ogre::TextureUnitState::TextureEffectType type)
{
  return unit->getEffects().find(type) != unit->getEffects().end();
}

// Moving or transformed coordinates; environment and projective effects
// make their own and do not count.
bool animated(const Ogre::TextureUnitState* unit)
{
  using T = Ogre::TextureUnitState;
  // Effects are looked up by type, while values set directly on the unit are compared with their
  // neutral ones: scroll 0, scale 1, no rotation. A fixed scale of 2 therefore counts too, though
  // nothing moves.
  return hasEffect(unit, T::ET_UVSCROLL) || hasEffect(unit, T::ET_USCROLL) || hasEffect(unit, T::ET_VSCROLL) ||
         hasEffect(unit, T::ET_ROTATE) || hasEffect(unit, T::ET_TRANSFORM) || unit->getTextureUScroll() != 0 ||
         unit->getTextureVScroll() != 0 || unit->getTextureUScale() != 1 || unit->getTextureVScale() != 1 ||
         unit->getTextureRotate() != Ogre::Radian(0);
}

std::string lowered(std::string text)
{
  Ogre::StringUtil::toLowerCase(text);
  return text;
}

bool fresnel(const Ogre::TextureUnitState* unit)
{
  return lowered(unit->getTextureName()).find("fresn") != std::string::npos;
}
}  // namespace

SShaderGenerator::SShaderGenerator() = default;

SShaderGenerator::SShaderGenerator(SScene* scene, Ogre::Technique* technique, Ogre::Pass* pass, ShaderType type,
                                   bool noSlicePlane)
    : shaderType(type), ogrePass(pass), ogreTechnique(technique), scene(scene), noSlicePlane(noSlicePlane)
{
  ComputePass();
}

SShaderGenerator::~SShaderGenerator() = default;

// Several maps can share a set, and one animated map among them is enough. The second bound
// matters because only vertex descriptions fill mapUvAnimated; for the others the answer is false.
bool SShaderGenerator::IsUvAnimated(unsigned int uvSet) const
{
  for (size_t j = 0; j < mapUvSets.size() && j < mapUvAnimated.size(); j++)
    if (mapUvSets[j] == uvSet && mapUvAnimated[j]) return true;
  return false;
}

void SShaderGenerator::ApplyShader()
{
  if (shaderType != SHADER_RTSS || !ogreTechnique) return;
  if (SRoot* root = SRoot::getSingletonPtr()) root->InvalidateGeneratedMaterial(ogreTechnique->getParent());
}

void SShaderGenerator::Reset()
{
  // Each goes through the manager that made it (high-level programs have
  // their own).
  if (Ogre::GpuProgramManager::getSingletonPtr())
    for (const Ogre::GpuProgramPtr& program : mGeneratedShaders) program->getCreator()->remove(program);
  mGeneratedShaders.clear();
}

void SShaderGenerator::ComputePass()
{
  alphaRejected = ogrePass->getAlphaRejectValue() > 120;
  if (shaderType == SHADER_RTSS) {
    describeForShaderSystem();
    return;
  }
  const Ogre::TrackVertexColourType tracking = ogrePass->getVertexColourTracking();
  // Ambient tracking counts in combination with other flags, diffuse only when it stands alone:
  // ambient with specular gives true, diffuse with specular gives false.
  vertexColour = (tracking & Ogre::TVC_AMBIENT) || tracking == Ogre::TVC_DIFFUSE;
  if (!ogrePass->getLightingEnabled()) {
    lightingOff = true;
    lightCount = 0;
  }
  std::string name = "QV7";
  recordMaps();
  if (shaderType == SHADER_FRAGMENT)
    nameFragment(name);
  else if (shaderType == SHADER_VERTEX)
    nameVertex(name);
  shaderName = std::move(name);
}

void SShaderGenerator::recordMaps()
{
  const unsigned short count = ogrePass->getNumTextureUnitStates();
  mapTypes.reserve(count);
  mapUvSets.reserve(count);
  mapIsCube.reserve(count);
  if (shaderType == SHADER_VERTEX) mapUvAnimated.reserve(count);
  for (unsigned short j = 0; j < count; j++) {
    const Ogre::TextureUnitState* unit = ogrePass->getTextureUnitState(j);
    const Kind kind = SPass::GetTextureUnitType(unit);
    Kind recorded;
    const bool special = std::find(std::begin(kSpecialKinds), std::end(kSpecialKinds), kind) != std::end(kSpecialKinds);
    // A special kind is taken once. Three normal maps in a row are recorded as normal, then
    // diffuse, since that place is still free, then none, which leaves config at 16 + 4 + 1 = 21.
    if (special && !(config & kind)) {
      recorded = kind;
    } else if (!(config & QV7_MAP_DIFFUSE)) {
      recorded = QV7_MAP_DIFFUSE;
    } else {
      recorded = QV7_MAP_NONE;
    }
    config |= recorded;
    // One entry is pushed per unit, whatever its kind, so index j means the same unit in these
    // lists and in the pass.
    mapTypes.push_back(recorded);
    mapUvSets.push_back(unit->getTextureCoordSet());
    mapIsCube.push_back(unit->getTextureType() == Ogre::TEX_TYPE_CUBE_MAP);
    if (shaderType == SHADER_VERTEX) mapUvAnimated.push_back(animated(unit));
  }
  uvSets = mapUvSets;
  // Sorting puts equal sets side by side, as unique needs, and frees the result from the order of
  // the units: sets 1, 0, 1 become 0, 1.
  std::sort(uvSets.begin(), uvSets.end());
  uvSets.erase(std::unique(uvSets.begin(), uvSets.end()), uvSets.end());
  for (unsigned int set : uvSets) {
    bool cube = false;
    for (size_t j = 0; j < mapUvSets.size(); j++) cube = cube || (mapUvSets[j] == set && mapIsCube[j]);
    uvSetIsCube.push_back(cube);
  }
}

// A lit pass with a diffuse map in unit 0 and a normal map in unit 1, both on set 0 and with no
// other traits, gives QV7fpLightGEN0DIFF01NORM0L6: index, token and set for each named unit, then
// the light count.
void SShaderGenerator::nameFragment(std::string& name)
{
  name += lightingOff ? "fpNoLightGEN" : "fpLightGEN";
  if (noSlicePlane) name += "NOSLP";
  if (vertexColour) name += "VCOLOR";
  if (alphaRejected) name += "REJECT";
  bool reflectionSeen = false;
  for (size_t j = 0; j < mapTypes.size(); j++) {
    const char* token = kindToken(mapTypes[j]);
    if (!token) continue;  // extra maps and roughness
    const Ogre::TextureUnitState* unit = ogrePass->getTextureUnitState(static_cast<unsigned short>(j));
    name += std::to_string(j);
    name += token;
    if (mapTypes[j] == QV7_MAP_REFLECTION) {
      if (fresnel(unit)) {
        name += "Fresnel";
        config |= QV7_CONFIG_FRESNEL;
      }
      if (!reflectionSeen) {
        const float factor = unit->getColourBlendMode().factor;
        reflectionFactor = factor == 0 ? 1.0f : factor;
        reflectionSeen = true;
      }
    }
    name += std::to_string(mapUvSets[j]);
    if (mapIsCube[j]) name += "C";
  }
  // Has to follow the loop, which sets the Fresnel bit, and precede the next line, which puts the
  // count into the name.
  if ((config & QV7_MAP_NORMAL) && (config & QV7_CONFIG_FRESNEL)) lightCount = 4;
  if (lightCount != 0) name += "L" + std::to_string(lightCount);
}

// A lit pass with a normal map in unit 1 and all maps on set 0 gives QV7vsLightGEN1NORM0; if unit
// 0 scrolls, 0A is added after the set. Passes that differ only in, say, a specular or an opacity
// map get the same vertex name.
void SShaderGenerator::nameVertex(std::string& name)
{
  name += lightingOff ? "vsNoLightGEN" : "vsLightGEN";
  if (vertexColour) name += "VCOLOR";
  // An unlit reflective program turns the normal, a plain unlit one writes
  // a constant: their names must differ.
  if (lightingOff && (config & QV7_MAP_REFLECTION)) name += "REF";
  for (size_t j = 0; j < mapTypes.size(); j++)
    if (mapTypes[j] == QV7_MAP_NORMAL) {
      name += std::to_string(j) + "NORM";
      break;
    }
  for (unsigned int set : uvSets) {
    name += std::to_string(set);
    for (size_t j = 0; j < mapTypes.size(); j++) {
      if (mapUvSets[j] != set) continue;
      if (mapIsCube[j]) name += "C";
      if (mapUvAnimated[j]) name += std::to_string(j) + "A";
    }
  }
}

}  // namespace QV7
