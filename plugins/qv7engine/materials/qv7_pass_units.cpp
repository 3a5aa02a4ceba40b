// The pass wrapper's texture units: the map kind each unit is given from
// its name or its texture's name. Kinds are read by substring tests on one
// lowercased text, the unit's typed name.
#include <OgreStringConverter.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <initializer_list>

#include "plugins/qv7engine/materials/qv7_pass.h"

namespace QV7 {

namespace {
using Kind = SShaderGenerator::ShaderMapType;

std::string lowered(std::string text)
{
  Ogre::StringUtil::toLowerCase(text);
  return text;
}

bool holdsAny(const std::string& text, std::initializer_list<const char*> words)
{
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.find(w) != std::string::npos; });
}

bool isEnvironmentMap(const Ogre::TextureUnitState* unit)
{
  return unit->getEffects().find(Ogre::TextureUnitState::ET_ENVIRONMENT_MAP) != unit->getEffects().end();
}

// Both recognisers but for rule 2 (diffuse keywords) and the last rule.
Kind recognise(const Ogre::TextureUnitState* unit, bool diffuseRule, Kind otherwise)
{
  const std::string text = SPass::GetTextureUnitTypedName(unit);
  const bool environment = isEnvironmentMap(unit);
  if (!environment && holdsAny(text, {"ambient", "lightmap", "occlusion", "_occ"})) return SShaderGenerator::QV7_MAP_AMBIENT;
  if (diffuseRule && !environment && holdsAny(text, {"diffuse", "albedo", "color", "colour"}))
    return SShaderGenerator::QV7_MAP_DIFFUSE;
  if (holdsAny(text, {"normal", "nrm", "norm", "_nm", "_nmap", "_ddn"})) return SShaderGenerator::QV7_MAP_NORMAL;
  if (holdsAny(text, {"emissive", "illum"})) return SShaderGenerator::QV7_MAP_EMISSIVE;
  if (holdsAny(text, {"reflection_mask", "refmask"})) return SShaderGenerator::QV7_MAP_REFMASK;
  if (environment || holdsAny(text, {"reflection", "reflect"})) return SShaderGenerator::QV7_MAP_REFLECTION;
  if (holdsAny(text, {"opacity"})) return SShaderGenerator::QV7_MAP_OPACITY;
  if (holdsAny(text, {"specular", "spec"})) return SShaderGenerator::QV7_MAP_SPECULAR;
  if (holdsAny(text, {"shininess"})) return SShaderGenerator::QV7_MAP_SHININESS;
  if (holdsAny(text, {"metallic", "metalness", "roughness", "metallicroughness", "_orm", "_arm"}))
    return SShaderGenerator::QV7_MAP_ROUGHNESS;
  return otherwise;
}
}  // namespace

std::string SPass::GetTextureUnitTypedName(const Ogre::TextureUnitState* unit)
{
  const std::string name = lowered(unit->getName());
  if (holdsAny(name, {"ambient", "lightmap", "occlusion", "diffuse", "bump", "normal", "emissive", "opacity",
                      "reflection_mask", "reflection", "shininess", "specular", "roughness"}))
    return name;
  return lowered(unit->getTextureName());
}

SShaderGenerator::ShaderMapType SPass::GetTextureUnitType(const Ogre::TextureUnitState* unit)
{
  return recognise(unit, true, SShaderGenerator::QV7_MAP_NONE);
}

int SPass::GetTextureUnitByType(SShaderGenerator::ShaderMapType kind) const
{
  for (unsigned short i = 0; i < ogrePass_->getNumTextureUnitStates(); i++)
    if (recognise(ogrePass_->getTextureUnitState(i), false, SShaderGenerator::QV7_MAP_DIFFUSE) == kind) return i;
  return -1;
}

std::string SPass::GetTextureUnitNameByType(SShaderGenerator::ShaderMapType kind)
{
  switch (kind) {
    case SShaderGenerator::QV7_MAP_AMBIENT: return "ambient";
    case SShaderGenerator::QV7_MAP_DIFFUSE: return "diffuse";
    case SShaderGenerator::QV7_MAP_BUMP: return "bump";
    case SShaderGenerator::QV7_MAP_NORMAL: return "normal";
    case SShaderGenerator::QV7_MAP_SPECULAR: return "specular";
    case SShaderGenerator::QV7_MAP_SHININESS: return "shininess";
    case SShaderGenerator::QV7_MAP_EMISSIVE: return "emissive";
    case SShaderGenerator::QV7_MAP_REFLECTION: return "reflection";
    case SShaderGenerator::QV7_MAP_REFMASK: return "reflection_mask";
    case SShaderGenerator::QV7_MAP_OPACITY: return "opacity";
    case SShaderGenerator::QV7_MAP_ROUGHNESS: return "roughness";
    default: return "";
  }
}

}  // namespace QV7
