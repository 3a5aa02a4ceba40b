// What a resource group of a scene defines, as script lists: its materials
// (their objects, in the registry's order) and the names of its
// compositors, material schemes and particle templates (ascending, each
// once). Nothing is changed; an empty list is nil.
#include <OgreCompositorManager.h>
#include <OgreMaterialManager.h>
#include <OgreParticleSystem.h>
#include <OgreParticleSystemManager.h>
#include <OgreTechnique.h>

#include <set>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7sceneArgs;

namespace {

bool startsWith(const std::string& text, const std::string& word) { return text.compare(0, word.size(), word) == 0; }

// Names that belong to the engine or to the renderer's default group.
bool hidden(const std::string& name) { return startsWith(name, "QV7/Internal") || startsWith(name, Ogre::RGN_DEFAULT); }

// The n values pushed above `entry`, then nil, folded into a list that
// replaces the scene argument at `entry`; -1 (nil in its place) when a push
// or a tuple failed.
int finishList(Mmachine* m, int32_t entry, bool pushed, size_t n)
{
  bool built = pushed && QV7ww.MMpush(m, NIL) >= 0;
  for (size_t i = 0; built && i < n; i++) built = QV7args::makeTuple(m, 2);
  return QV7args::giveBuiltAt(m, entry, built);
}

int giveNames(Mmachine* m, const std::set<std::string>& names)
{
  const int32_t entry = QV7ww.MMgetPP(m);
  bool pushed = true;
  for (const std::string& name : names)
    if (pushed) pushed = QV7ww.Mpushstrbloc(m, name.c_str()) >= 0;
  return finishList(m, entry, pushed, names.size());
}

// Stack: scene, group (top); the group is popped, the result takes the
// scene's place.
int QV7SceneParseMaterialsFromGroup(Mmachine* m)
{
  const int32_t groupWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  int32_t channel;
  if (!scene || !channelOf(m, scene, channel)) return giveNil(m);
  const std::string group = groupOf(m, scene, groupWord, true);
  const QV7::SScene::MaterialMap* materials = scene->GetMaterials(group);
  if (!materials) {
    QV7ww.MMechostr(16, "QV7SceneParseMaterialsFromGroup: resource group \"%s\" not found!\n", group.c_str());
    return giveNil(m);
  }
  const int32_t entry = QV7ww.MMgetPP(m);
  size_t n = 0;
  bool pushed = true;
  for (const auto& [name, material] : *materials) {
    if (hidden(material->GetName())) continue;
    // A collection during the last push may have moved the channel.
    channelOf(m, scene, channel);
    pushed = createOrRetrieveKivoMaterialAndSendToVM(m, channel, scene, material) >= 0;
    if (!pushed) break;
    n++;
  }
  return finishList(m, entry, pushed, n);
}

int QV7SceneParseCompositorsFromGroup(Mmachine* m)
{
  const int32_t groupWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene) return giveNil(m);
  const std::string group = groupOf(m, scene, groupWord, true);
  std::set<std::string> names;
  auto compositors = Ogre::CompositorManager::getSingleton().getResourceIterator();
  while (compositors.hasMoreElements()) {
    const Ogre::ResourcePtr compositor = compositors.getNext();
    if (!hidden(compositor->getName()) && compositor->getGroup() == group) names.insert(compositor->getName());
  }
  return giveNames(m, names);
}

// A scheme made for the shader generator is named after the scheme it
// serves, behind the generator's prefix; only a leading prefix is that.
std::string servedScheme(const std::string& scheme)
{
  static const std::string prefix = "ShaderGenerator";
  return startsWith(scheme, prefix) ? scheme.substr(prefix.size()) : scheme;
}

int QV7SceneParseSchemeFromGroup(Mmachine* m)
{
  const int32_t groupWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene) return giveNil(m);
  const std::string group = groupOf(m, scene, groupWord, true);
  std::set<std::string> names;
  auto materials = Ogre::MaterialManager::getSingleton().getResourceIterator();
  while (materials.hasMoreElements()) {
    const Ogre::MaterialPtr material = Ogre::static_pointer_cast<Ogre::Material>(materials.getNext());
    if (material->getGroup() != group) continue;
    for (const Ogre::Technique* technique : material->getTechniques()) {
      const std::string& scheme = technique->getSchemeName();
      if (scheme == "Default" || scheme == "default" || startsWith(scheme, "QV7/Internal")) continue;
      const std::string served = servedScheme(scheme);
      if (!served.empty()) names.insert(served);
    }
  }
  names.insert("DefaultScheme");
  return giveNames(m, names);
}

int QV7SceneParseParticleSystemsFromGroup(Mmachine* m)
{
  const int32_t groupWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene) return giveNil(m);
  const std::string group = groupOf(m, scene, groupWord, true);
  std::set<std::string> names;
  auto templates = Ogre::ParticleSystemManager::getSingleton().getTemplateIterator();
  while (templates.hasMoreElements()) {
    const std::string name = templates.peekNextKey();
    if (templates.getNext()->getResourceGroupName() == group) names.insert(name);
  }
  return giveNames(m, names);
}

}  // namespace

NativeFunction QV7sceneResourceListNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7SceneParseMaterialsFromGroup", QV7SceneParseMaterialsFromGroup},
      {"QV7SceneParseCompositorsFromGroup", QV7SceneParseCompositorsFromGroup},
      {"QV7SceneParseSchemeFromGroup", QV7SceneParseSchemeFromGroup},
      {"QV7SceneParseParticleSystemsFromGroup", QV7SceneParseParticleSystemsFromGroup},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
