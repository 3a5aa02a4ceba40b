// The pass wrapper's texture units: the map kind each unit is given from
// its name or its texture's name, the units' order by kind, and textures
// put in by index or by kind. Kinds are read by substring tests on one
// lowercased text, the unit's typed name. Adding or removing units ends
// in a reorder, which replaces every unit by a copy; changing a unit in
// place does not.
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreStringConverter.h>
#include <OgreTexture.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace QV7 {

namespace {
using Kind = SShaderGenerator::ShaderMapType;

// ASCII lowercasing: the kinds' words are ASCII, and the locale's rules
// would cost a call a character.
std::string lowered(const std::string& text)
{
  // Bytes outside A to Z stay as they are, so UTF-8 names come through whole.
  std::string low(text);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return low;
}

// The groups of words recognition looks for; TYPED is the words that make
// a unit's own name its typed name.
enum Group : unsigned {
  // One bit per group, since one text can hold words of several groups. The order of the tests in
  // recognise, not the order of the bits, decides which of them wins.
  AMBIENT = 1u << 0, DIFFUSE = 1u << 1, NORMAL = 1u << 2, EMISSIVE = 1u << 3, REFMASK = 1u << 4,
  REFLECTION = 1u << 5, OPACITY = 1u << 6, SPECULAR = 1u << 7, SHININESS = 1u << 8, ROUGHNESS = 1u << 9,
  TYPED = 1u << 10,
};
// The text must be lowercase, because it is compared with lowercased names, and at least two
// letters long, because the search tests the second letter directly.
struct Word {
  std::string_view text;
  unsigned groups;
};
// Words may contain one another, and a text gets the groups of each word it holds:
// "reflection_mask" also sets REFLECTION through "reflection" and "reflect". A word without TYPED
// is recognised in texture names but does not by itself make a unit's own name count.
constexpr Word kWords[] = {
    {"ambient", AMBIENT | TYPED}, {"lightmap", AMBIENT | TYPED}, {"occlusion", AMBIENT | TYPED}, {"_occ", AMBIENT},
    {"diffuse", DIFFUSE | TYPED}, {"albedo", DIFFUSE}, {"color", DIFFUSE}, {"colour", DIFFUSE},
    {"bump", TYPED}, {"normal", NORMAL | TYPED}, {"nrm", NORMAL}, {"norm", NORMAL}, {"_nm", NORMAL},
    {"_nmap", NORMAL}, {"_ddn", NORMAL}, {"emissive", EMISSIVE | TYPED}, {"illum", EMISSIVE},
    {"reflection_mask", REFMASK | TYPED}, {"refmask", REFMASK}, {"reflection", REFLECTION | TYPED},
    {"reflect", REFLECTION}, {"opacity", OPACITY | TYPED}, {"specular", SPECULAR | TYPED}, {"spec", SPECULAR},
    {"shininess", SHININESS | TYPED}, {"metallic", ROUGHNESS}, {"metalness", ROUGHNESS},
    {"roughness", ROUGHNESS | TYPED}, {"metallicroughness", ROUGHNESS}, {"_orm", ROUGHNESS}, {"_arm", ROUGHNESS},
};

// The groups of every word the text holds, in one walk over it: each
// position is tried only against the words of its letter. This runs for
// every unit of every program description the engine writes.
unsigned groupsIn(const std::string& text)
{
  // An index of kWords by first letter: order holds word numbers grouped by letter, first tells
  // where a letter's group starts and count how long it is. The numbers are bytes, so the table
  // must stay below 256 words.
  struct ByLetter {
    unsigned char first[256] = {};
    unsigned char count[256] = {};
    unsigned char order[std::size(kWords)] = {};
    ByLetter()
    {
      unsigned char at = 0;
      // Letters are taken in byte order. The six words that start with an underscore come first,
      // so first['_'] is 0 and count['_'] is 6; the two words in 'a' follow at 6, and "bump" at 8.
      for (int c = 0; c < 256; c++) {
        first[c] = at;
        for (unsigned char w = 0; w < std::size(kWords); w++)
          if (static_cast<unsigned char>(kWords[w].text[0]) == c) order[at++] = w;
        count[c] = static_cast<unsigned char>(at - first[c]);
      }
    }
  };
  // Built on the first call and then shared; the language makes this initialisation happen once
  // even with several threads.
  static const ByLetter letters;
  const char* const data = text.data();
  const size_t size = text.size();
  unsigned groups = 0;
  // Stopping one short of the end keeps data[i + 1] inside the text. Written as i + 1 < size, it
  // also copes with an empty text, where size - 1 would wrap round.
  for (size_t i = 0; i + 1 < size; i++) {
    // The cast matters for bytes above 127, which would be negative indexes where char is signed.
    const unsigned char c = static_cast<unsigned char>(data[i]);
    for (unsigned k = letters.first[c]; k < unsigned(letters.first[c] + letters.count[c]); k++) {
      const Word& w = kWords[letters.order[k]];
      // Every word has two letters at least: the second is tested here.
      if (w.text.size() <= size - i && data[i + 1] == w.text[1] &&
          std::memcmp(data + i + 2, w.text.data() + 2, w.text.size() - 2) == 0)
        groups |= w.groups;
    }
  }
  return groups;
}

bool isEnvironmentMap(const Ogre::TextureUnitState* unit)
{
  return unit->getEffects().find(Ogre::TextureUnitState::ET_ENVIRONMENT_MAP) != unit->getEffects().end();
}

// The groups of the unit's typed name.
unsigned typedGroups(const Ogre::TextureUnitState* unit)
{
  const unsigned own = groupsIn(lowered(unit->getName()));
  // The unit's own name wins outright if it holds a TYPED word: a unit named "diffuse" with the
  // texture "wall_normal.png" is diffuse. A unit named "spec" has no such word, so its texture's
  // name is read instead.
  return (own & TYPED) ? own : groupsIn(lowered(unit->getTextureName()));
}

// Both recognisers but for rule 2 (diffuse words) and the last rule.
Kind recognise(const Ogre::TextureUnitState* unit, bool diffuseRule, Kind otherwise)
{
  const unsigned g = typedGroups(unit);
  const bool environment = isEnvironmentMap(unit);
  // The first match wins, so the order of these tests is the rule. An environment map skips the
  // ambient and diffuse words, but normal, emissive and mask words still come before its
  // reflection effect.
  if (!environment && (g & AMBIENT)) return SShaderGenerator::QV7_MAP_AMBIENT;
  // With this rule "rock_color_normal.png" is diffuse; without it the same name is normal.
  if (diffuseRule && !environment && (g & DIFFUSE)) return SShaderGenerator::QV7_MAP_DIFFUSE;
  if (g & NORMAL) return SShaderGenerator::QV7_MAP_NORMAL;
  if (g & EMISSIVE) return SShaderGenerator::QV7_MAP_EMISSIVE;
  // Must stay ahead of the reflection test, since "reflection_mask" sets both groups.
  if (g & REFMASK) return SShaderGenerator::QV7_MAP_REFMASK;
  if (environment || (g & REFLECTION)) return SShaderGenerator::QV7_MAP_REFLECTION;
  if (g & OPACITY) return SShaderGenerator::QV7_MAP_OPACITY;
  if (g & SPECULAR) return SShaderGenerator::QV7_MAP_SPECULAR;
  if (g & SHININESS) return SShaderGenerator::QV7_MAP_SHININESS;
  if (g & ROUGHNESS) return SShaderGenerator::QV7_MAP_ROUGHNESS;
  return otherwise;
}
// The renderer's texture of a wrapper, or a blank.
void giveTexture(Ogre::TextureUnitState* unit, const STexture* texture)
{
  // A null wrapper, or one that has no renderer texture, blanks the unit. The unit stays in the
  // pass, so the other indexes do not shift.
  if (Ogre::TexturePtr ogre = texture ? texture->getOgreTexturePointer() : Ogre::TexturePtr())
    unit->setTexture(ogre);
  else
    unit->setBlank();
}
}  // namespace

std::function<void()>& QV7textureApplyFault()
{
  // Empty unless someone assigns it through the returned reference. SetTexture calls it just
  // before the texture is given, so a function that throws a renderer exception exercises the
  // recovery there.
  static std::function<void()> fault;
  return fault;
}

std::string SPass::GetTextureUnitTypedName(const Ogre::TextureUnitState* unit)
{
  std::string name = lowered(unit->getName());
  // Same choice between the two names as in typedGroups; the two must stay in step, or the typed
  // name and the recognised kind would disagree. The result is lowercase in both cases.
  return (groupsIn(name) & TYPED) ? name : lowered(unit->getTextureName());
}

SShaderGenerator::ShaderMapType SPass::GetTextureUnitType(const Ogre::TextureUnitState* unit)
{
  // The strict reading: a unit whose names say nothing has no kind. OrderTexturesUnitsByType
  // relies on this.
  return recognise(unit, true, SShaderGenerator::QV7_MAP_NONE);
}

int SPass::GetTextureUnitByType(SShaderGenerator::ShaderMapType kind) const
{
  // The loose reading: diffuse words are not tested and diffuse is the fallback, so a unit with
  // just "rock.png" is found as diffuse although GetTextureUnitType gives it no kind. The first
  // unit that fits is returned.
  for (unsigned short i = 0; i < ogrePass_->getNumTextureUnitStates(); i++)
    if (recognise(ogrePass_->getTextureUnitState(i), false, SShaderGenerator::QV7_MAP_DIFFUSE) == kind) return i;
  return -1;
}

std::string SPass::GetTextureUnitNameByType(SShaderGenerator::ShaderMapType kind)
{
  // Each name here is a TYPED word of kWords, so a unit that gets one is read by this name
  // whatever its texture is called. Renaming one means changing the table too.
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

Ogre::TextureUnitState* SPass::GetTextureUnitState(unsigned int index) const
{
  // Checked before the cast to 16 bits, where index 65536 would become 0 and return the wrong
  // unit. The pointer stays the pass's own and does not survive a reorder.
  if (index >= ogrePass_->getNumTextureUnitStates()) return nullptr;
  return ogrePass_->getTextureUnitState(static_cast<unsigned short>(index));
}

int SPass::GetTextureUnitIndexByName(const std::string& name) const
{
  // The comparison is exact, including case, and the first of several equal names is returned.
  for (unsigned short i = 0; i < ogrePass_->getNumTextureUnitStates(); i++)
    if (ogrePass_->getTextureUnitState(i)->getName() == name) return i;
  return -1;
}

std::string SPass::GetTextureUnitName(unsigned int index) const
{
  const Ogre::TextureUnitState* unit = GetTextureUnitState(index);
  if (!unit) return "";
  // An unnamed unit answers with its index as text, such as "2", which tells it apart from a
  // missing unit's empty string. GetTextureUnitIndexByName compares real names and does not find
  // that number.
  return unit->getName().empty() ? std::to_string(index) : unit->getName();
}

std::string SPass::GetTextureName(unsigned int index) const
{
  const Ogre::TextureUnitState* unit = GetTextureUnitState(index);
  return unit ? unit->getTextureName() : "";
}

std::string SPass::GetTextureFileName(unsigned int index) const
{
  const Ogre::TextureUnitState* unit = GetTextureUnitState(index);
  if (!unit || unit->getTextureName().empty()) return "";
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  const std::string& name = unit->getTextureName();
  const Ogre::FileInfoListPtr files = groups.findResourceFileInfo(groups.findGroupContainingResource(name), name);
  // If several files match, the first one is taken; none gives an empty string.
  return files->empty() ? "" : files->front().filename;
}

STexture* SPass::GetTexture(unsigned int index) const
{
  const Ogre::TextureUnitState* unit = GetTextureUnitState(index);
  if (!unit || unit->getTextureName().empty()) return nullptr;
  const SMaterial* material = technique_->GetParentMaterial();
  SScene* scene = material->GetScene();
  if (!scene) return nullptr;
  const std::string group = material->GetGroupName();
  const std::string& name = unit->getTextureName();
  // The scene's texture is used if it holds one under this group and name; otherwise the call
  // creates it. A getter by name, it can therefore add a texture to the scene.
  if (STexture* held = scene->GetTexture(group, name)) return held;
  return scene->CreateTexture(group, name, name, 0, 0);
}

void SPass::SetTexture(unsigned int index, STexture* texture, const std::string& name)
{
  // Taken before units are added, so that the end of the method can still tell a new unit from a
  // changed one.
  const unsigned int count = ogrePass_->getNumTextureUnitStates();
  Ogre::TextureUnitState* unit = nullptr;
  try {
    if (index < count) {
      if (!texture) {
        // A null texture removes the last unit alone, since taking out an earlier one would shift
        // the indexes behind it. With three units, index 2 is removed, while 0 and 1 stay as they
        // are.
        if (index == count - 1) {
          ogrePass_->removeTextureUnitState(static_cast<unsigned short>(index));
          OrderTexturesUnitsByType();
        }
      } else {
        unit = ogrePass_->getTextureUnitState(static_cast<unsigned short>(index));
      }
    } else if (texture && index < OGRE_MAX_TEXTURE_LAYERS) {
      // A script's index is bounded by the renderer's units per pass.
      while (ogrePass_->getNumTextureUnitStates() <= index) unit = ogrePass_->createTextureUnitState();
    }
    // Unit is set when there is something to fill. For index 4 on a pass of two units the loop
    // above adds units 2, 3 and 4, and the last one gets the texture.
    if (unit) {
      if (const std::function<void()>& fault = QV7textureApplyFault()) fault();
      giveTexture(unit, texture);
      // Named before the reorder, which reads the kind from the name. An empty name keeps the old
      // one, and that may go on deciding the kind.
      if (!name.empty()) unit->setName(name);
      unit->retryTextureLoad();
      // The reorder replaces the unit: a failure in it has none to blank.
      unit = nullptr;
      // After this the texture may sit at another index than the one asked for, because a new unit
      // moves to the place of its kind.
      if (index >= count) OrderTexturesUnitsByType();
    }
  } catch (const Ogre::Exception&) {
    Ogre::LogManager::getSingleton().logMessage("[WARNING] Could not apply the texture file");
    // The unit is blanked rather than left half set up, and the refresh below still runs.
    // Exceptions of other types are not caught here and leave without it.
    if (unit) unit->setBlank();
  }
  UpdateGeneratedPass(true);
}

void SPass::SetTextureByType(STexture* texture, SShaderGenerator::ShaderMapType kind)
{
  // Uses the loose reading, so setting the diffuse map reuses a unit that has an unrecognised name
  // instead of adding a second one.
  const int found = GetTextureUnitByType(kind);
  Ogre::TextureUnitState* unit;
  if (found < 0) {
    unit = ogrePass_->createTextureUnitState();
    // The name lets the reorder below place the unit by its kind even if the texture is called
    // something unrelated.
    unit->setName(GetTextureUnitNameByType(kind));
  } else {
    unit = ogrePass_->getTextureUnitState(static_cast<unsigned short>(found));
  }
  giveTexture(unit, texture);
  switch (kind) {
    case SShaderGenerator::QV7_MAP_AMBIENT:
    case SShaderGenerator::QV7_MAP_DIFFUSE:
      // Multiplies the texture into the result so far, in colour and in alpha.
      unit->setColourOperationEx(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT);
      unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT, 1.0, 1.0, 0.0);
      break;
    case SShaderGenerator::QV7_MAP_EMISSIVE:
      // Emissive light is added to the colour, while the alpha is still multiplied.
      unit->setColourOperation(Ogre::LBO_ADD);
      unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT, 1.0, 1.0, 0.0);
      break;
    case SShaderGenerator::QV7_MAP_REFLECTION: {
      const Ogre::TexturePtr ogre = texture ? texture->getOgreTexturePointer() : Ogre::TexturePtr();
      // Six faces mean a cube map, which is looked up by reflection vector; other textures, and a
      // missing one, are treated as a sphere map. The effect set here is itself what recognise
      // tests for a reflection.
      unit->setEnvironmentMap(true, ogre && ogre->getNumFaces() == 6 ? Ogre::TextureUnitState::ENV_REFLECTION
                                                                     : Ogre::TextureUnitState::ENV_CURVED);
      break;
    }
    case SShaderGenerator::QV7_MAP_OPACITY: unit->setColourOperation(Ogre::LBO_ALPHA_BLEND); break;
    default: break;
  }
  // Has to come after the last use of unit, which the reorder deletes, and before the refresh,
  // which should see the final order.
  if (found < 0) OrderTexturesUnitsByType();
  UpdateGeneratedPass(true);
}

void SPass::RemoveTexture(unsigned int index)
{
  // An index beyond the units removes nothing, though the refresh still runs. Unlike SetTexture
  // with a null texture, this removes a unit at any position.
  if (index < ogrePass_->getNumTextureUnitStates()) {
    ogrePass_->removeTextureUnitState(static_cast<unsigned short>(index));
    OrderTexturesUnitsByType();
  }
  UpdateGeneratedPass(true);
}

void SPass::OrderTexturesUnitsByType()
{
  const unsigned short count = ogrePass_->getNumTextureUnitStates();
  if (count < 2) return;
  // The kinds that take a place of their own, in the order they end in;
  // the rest go between normal and reflection.
  static constexpr Kind kPlaced[] = {SShaderGenerator::QV7_MAP_AMBIENT,    SShaderGenerator::QV7_MAP_DIFFUSE,
                                     SShaderGenerator::QV7_MAP_NORMAL,     SShaderGenerator::QV7_MAP_REFLECTION,
                                     SShaderGenerator::QV7_MAP_EMISSIVE,   SShaderGenerator::QV7_MAP_ROUGHNESS,
                                     SShaderGenerator::QV7_MAP_OPACITY};
  // Ambient, diffuse and normal go before the rest. This number must follow a change to the start
  // of kPlaced.
  constexpr size_t kBeforeRest = 3;
  Ogre::TextureUnitState* placed[std::size(kPlaced)] = {};
  std::vector<Ogre::TextureUnitState*> rest;
  bool any = false;
  for (unsigned short i = 0; i < count; i++) {
    Ogre::TextureUnitState* unit = ogrePass_->getTextureUnitState(i);
    const Kind kind = GetTextureUnitType(unit);
    const auto* slot = std::find(std::begin(kPlaced), std::end(kPlaced), kind);
    const size_t at = static_cast<size_t>(slot - std::begin(kPlaced));
    // The first unit of a kind takes its place and a second one joins the rest, which keep their
    // order. Reflection, unknown, diffuse A, diffuse B, ambient become ambient, diffuse A,
    // unknown, diffuse B, reflection.
    if (slot != std::end(kPlaced) && !placed[at]) {
      placed[at] = unit;
      any = true;
    } else {
      rest.push_back(unit);
    }
  }
  // With no placed unit the order would come out unchanged, so the units are left alone and
  // pointers to them stay valid.
  if (!any) return;
  std::vector<Ogre::TextureUnitState*> order;
  for (size_t i = 0; i < kBeforeRest; i++)
    if (placed[i]) order.push_back(placed[i]);
  order.insert(order.end(), rest.begin(), rest.end());
  for (size_t i = kBeforeRest; i < std::size(kPlaced); i++)
    if (placed[i]) order.push_back(placed[i]);
  // Copies first: removing the units deletes them.
  std::vector<std::unique_ptr<Ogre::TextureUnitState>> copies;
  for (const Ogre::TextureUnitState* unit : order)
    copies.push_back(std::make_unique<Ogre::TextureUnitState>(ogrePass_, *unit));
  ogrePass_->removeAllTextureUnitStates();
  // The pass owns a unit once it is added, hence the release. Pointers to units taken before this
  // call are dead from here on.
  for (std::unique_ptr<Ogre::TextureUnitState>& copy : copies) ogrePass_->addTextureUnitState(copy.release());
}

}  // namespace QV7
