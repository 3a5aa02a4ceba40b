// The texture natives of "QV7Mat.pkg": scene textures made from a file or
// empty at a size, found, named, filled from 2-D bitmaps and destroyed.
// A texture is bound on the channel of its scene's object, as its child;
// its object's destroy callback deletes it through the scene. Bitmaps are
// read in place and only when usable: the marker, a record, pixels.
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include <string>
#include <unordered_map>

#include "plugins/bitmap_record.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/materials/qv7_texture.h"
#include "plugins/qv7engine/natives/qv7_bitmap_args.h"
#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7matArgs;
using QV7::SScene;
using QV7::STexture;

namespace {

constexpr const char* kArchive = "KivoFileSystem";

STexture* textureOf(Mmachine* m, int32_t value)
{
  return value == NIL ? nullptr : static_cast<STexture*>(QV7ww.MMreadPointer(m, value));
}


// The path relative to the first partition that holds it, through the
// kernel's _PtoKivo; false when none does or the function cannot run.
bool partitionPath(Mmachine* m, const std::string& path, std::string& relative)
{
  if (QV7ww.Mpushstrbloc(m, path.c_str()) < 0) return false;
  const int32_t function = QV7ww.Msearchinsyspak(m, "_PtoKivo");
  if (function == NIL || QV7ww.MMpush(m, function) < 0) {
    // Without the function nothing may run: the path stays as given.
    QV7ww.MMechostr(0, "\nQV7TextureCreate : error interpreting _PtoKivo");
    QV7ww.MMpull(m);
    return false;
  }
  const int rc = QV7ww.Minterpreter(m);
  const int32_t result = QV7ww.MMpull(m);
  if (rc < 0 || result == NIL || !ISREF(result)) return false;
  relative = QV7args::textOf(m, result);
  return true;
}

// A file in no partition is found through one location of the group at
// its path: none is added when the group lists the file or has it already.
void locateOutside(const std::string& path, const std::string& group)
{
  QV7matArgs::guarded(16, [&] {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceExists(group, path)) return;
    for (const Ogre::ResourceGroupManager::ResourceLocation& l : groups.getResourceLocationList(group))
      if (l.archive->getName() == path && l.archive->getType() == kArchive) return;
    groups.addResourceLocation(path, kArchive, group, false, true);
  });
}

int failed(Mmachine* m, const std::string& name)
{
  QV7ww.MMset(m, 0, NIL);
  QV7ww.MMechostr(2, "QV7TextureCreate : Texture creation failed ! > %s", name.c_str());
  return 0;
}

// The scene's word is the result's place: a binding that fails leaves the
// stack back at it, with nil.
int bindAt(Mmachine* m, int32_t channel, STexture* texture, SScene* scene)
{
  const int32_t depth = QV7ww.MMgetPP(m);
  const int rc = createTexture(m, channel, texture, scene);
  return QV7args::giveBuiltAt(m, depth, rc >= 0) < 0 ? -1 : rc;
}

// (scene, name, file, group, width, height). A taken name, a file that
// does not load or a group that does not exist give nil and the failure
// line; only a wrapper this call made is deleted.
int QV7TextureCreate(Mmachine* m)
{
  SScene* scene = QV7sceneArgs::sceneOf(m, arg(m, 6, 0));
  const int32_t nameWord = arg(m, 6, 1);
  int32_t channel;
  if (!scene || nameWord == NIL || !QV7sceneArgs::channelOf(m, scene, channel)) return giveNil(m, 6);
  const std::string name = QV7args::textOf(m, nameWord);
  const int32_t fileWord = arg(m, 6, 2);
  std::string file = fileWord == NIL ? std::string() : QV7args::textOf(m, fileWord);
  const std::string group = QV7sceneArgs::groupOf(m, scene, arg(m, 6, 3), true);
  int width = QV7args::intOf(arg(m, 6, 4), 0), height = QV7args::intOf(arg(m, 6, 5), 0);
  for (int i = 1; i < 6; i++) QV7ww.MMpull(m);
  if (fileWord != NIL) {
    for (char& c : file)
      if (c == '\\') c = '/';
    std::string relative;
    if (partitionPath(m, file, relative))
      file = relative;
    else
      locateOutside(file, group);
  }
  if (file.empty() && (width < 1 || height < 1)) {
    QV7ww.MMset(m, 0, NIL);
    QV7ww.MMechostr(2, "QV7TextureCreate : Texture creation failed ! bad texture size\n");
    return 0;
  }
  STexture* texture = nullptr;
  try {
    texture = scene->CreateTexture(group, name, file, width, height);
  } catch (const QV7::SException&) {
  } catch (const Ogre::Exception&) {
  }
  if (!texture || !texture->getOgreTexturePointer()) {
    if (texture) scene->DeleteTexture(texture);
    return failed(m, name);
  }
  return bindAt(m, channel, texture, scene);
}

// (scene, group, name): the texture's object, made at the first lookup.
int QV7GetSceneTexture(Mmachine* m)
{
  SScene* scene = QV7sceneArgs::sceneOf(m, arg(m, 3, 0));
  const int32_t nameWord = arg(m, 3, 2);
  int32_t channel;
  if (!scene || nameWord == NIL || !QV7sceneArgs::channelOf(m, scene, channel)) return giveNil(m, 3);
  const std::string group = QV7sceneArgs::groupOf(m, scene, arg(m, 3, 1), true);
  STexture* texture = scene->GetTexture(group, QV7args::textOf(m, nameWord));
  if (!texture) return giveNil(m, 3);
  const int32_t bound = QV7sceneArgs::objectOf(m, QV7T_TEXTURE, texture);
  if (bound != NIL) return give(m, 3, bound);
  for (int i = 1; i < 3; i++) QV7ww.MMpull(m);
  return bindAt(m, channel, texture, scene);
}

// 1 whether or not an object was found to delete.
int QV7TextureDestroy(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  if (value == NIL) return giveNil(m, 1);
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_TEXTURE], value);
  return giveInt(m, 1, 1);
}

int QV7TextureGetName(Mmachine* m)
{
  STexture* texture = textureOf(m, arg(m, 1, 0));
  if (!texture) return giveNil(m, 1);
  return giveText(m, 1, texture->GetName());
}

// The renderer's count, of which an integer word keeps the low 31 bits.
int QV7TextureManagerGetMemoryUsage(Mmachine* m)
{
  SScene* scene = QV7sceneArgs::sceneOf(m, arg(m, 1, 0));
  Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
  if (!scene || !textures) return giveNil(m, 1);
  const size_t bytes = textures->getMemoryUsage();
  return give(m, 1, ITOO(static_cast<int32_t>(static_cast<uint32_t>(bytes) & 0x7fffffffu)));
}

// The texture of a blit, checked and logged in the natives' order; null
// when refused. A wrapper without renderer texture is refused as gone.
STexture* blitTarget(Mmachine* m, const char* nilSecond)
{
  const int32_t value = arg(m, 2, 0);
  if (value == NIL) {
    QV7ww.MMechostr(16, "tex==NIL\n");
    return nullptr;
  }
  if (arg(m, 2, 1) == NIL) {
    QV7ww.MMechostr(16, "%s", nilSecond);
    return nullptr;
  }
  STexture* texture = textureOf(m, value);
  if (!texture || !texture->getOgreTexturePointer()) {
    QV7ww.MMechostr(16, "texture==NULL\n");
    return nullptr;
  }
  return texture;
}

int QV7TextureBlit(Mmachine* m)
{
  STexture* texture = blitTarget(m, "objBmp==NIL\n");
  ObjBitmapRecord bitmap;
  if (!texture || !QV7bitmapOf(m, arg(m, 2, 1), bitmap)) return giveNil(m, 2);
  if (!guarded(16, [&] { texture->BlitTexture(&bitmap); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

int QV7TextureBlitAlpha(Mmachine* m)
{
  STexture* texture = blitTarget(m, "alphaBitmap==NIL\n");
  if (!texture) return giveNil(m, 2);
  const int32_t pair = arg(m, 2, 1);
  ObjBitmapRecord colour, alpha;
  if (!ISREF(pair) || QV7ww.MMtype(m, OTOP(pair)) != MM_VALUES || QV7ww.MMsize(m, OTOP(pair)) < 2 ||
      !QV7bitmapOf(m, QV7args::field(m, pair, 0), colour) || !QV7bitmapOf(m, QV7args::field(m, pair, 1), alpha))
    return giveNil(m, 2);
  if (!guarded(16, [&] { texture->BlitAlphaTexture(&colour, &alpha); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

}  // namespace

NativeFunction QV7textureNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7GetSceneTexture", QV7GetSceneTexture},
      {"QV7TextureCreate", QV7TextureCreate},
      {"QV7TextureDestroy", QV7TextureDestroy},
      {"QV7TextureGetName", QV7TextureGetName},
      {"QV7TextureManagerGetMemoryUsage", QV7TextureManagerGetMemoryUsage},
      {"QV7TextureBlit", QV7TextureBlit},
      {"QV7TextureBlitAlpha", QV7TextureBlitAlpha},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
