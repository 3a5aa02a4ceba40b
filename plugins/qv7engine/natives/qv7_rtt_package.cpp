// The render-to-texture package: its 14 rows in their fixed order and the
// natives behind them. Each reads its node and arguments, calls one
// operation of the node and gives 1, or nil when an argument is missing or
// the engine refused.
#include <array>
#include <string>
#include <unordered_map>

#include "kernel/package.h"
#include "plugins/qv7engine/compositor/qv7_compositor.h"
#include "plugins/qv7engine/compositor/qv7_render_to_texture.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/qv7_rtt_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_target_args.h"

using QV7::SRenderToTexture;
using QV7args::arg;
using namespace QV7targetArgs;

namespace {

// Turns script calls into operations on one render-to-texture node. At load, rttRows pairs each
// row with the function rttNative finds under the same name, so a name has to match in both
// tables. At call time a native resolves its first argument through rttOf, checks the rest, runs
// the engine call under guarded and replaces its arguments with one result. The creator works
// differently: it pops its arguments and binds a new node. The second field of a row is the
// argument count, and it must agree with the count the native gives to arg, giveNil and giveInt,
// such as 3 for QV7RenderToTextureAddCompositor.
constexpr std::array<QV7packageRow, QV7_RTT_ROWS> kRows = {{
    {"QV7RenderToTextureCreate", 3, "fun [QV7_SCENE S QV7_OBJECT] QV7_OBJECT", 0},
    {"QV7RenderToTextureSetTargetMaterial", 5, "fun [QV7_OBJECT QV7_MATERIAL I I I] QV7_OBJECT", 0},
    {"QV7RenderToTextureGetEnable", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7RenderToTextureSetEnable", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7RenderToTextureGetTextureSize", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7RenderToTextureSetTextureSize", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7RenderToTextureGetAutoUpdate", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7RenderToTextureSetAutoUpdate", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7RenderToTextureUpdate", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7RenderToTextureSetMaterialScheme", 2, "fun [QV7_OBJECT S] I", 0},
    {"QV7RenderToTextureAddCompositor", 3, "fun [QV7_OBJECT S S] I", 0},
    {"QV7RenderToTextureRemoveCompositor", 2, "fun [QV7_OBJECT S] I", 0},
    {"QV7RenderToTextureCompositorSetEnable", 3, "fun [QV7_OBJECT S I] I", 0},
    {"QV7RenderToTextureCompositorGetEnable", 2, "fun [QV7_OBJECT S] I", 0},
}};

// Gives null for a word that does not lead to a node of this one kind, so callers test the result
// before use. It is also the template argument of the shared natives in rttNative, which gives
// them the same check.
SRenderToTexture* rttOf(Mmachine* m, int32_t value)
{
  return nodeOf<SRenderToTexture>(m, value, QV7::SNode::SO_RENDER_TO_TEXTURE);
}

// Stack: scene, name, camera (top). Two words are popped and the scene stays, so each early
// refusal has exactly one word left to overwrite with nil.
int QV7RenderToTextureCreate(Mmachine* m)
{
  const int32_t cameraWord = QV7ww.MMpull(m);
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene || nameWord == NIL || cameraWord == NIL) return give(m, 1, NIL);
  auto* camera = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, cameraWord));
  int32_t channel;
  // The node's type is tested before the cast to SCamera below, since the script's object may be a
  // node of another kind. The channel is found before the node is made, so a scene without one
  // leaves nothing behind in the engine.
  if (!camera || camera->GetNodeType() != QV7::SNode::SO_CAMERA || !QV7sceneArgs::channelOf(m, scene, channel))
    return give(m, 1, NIL);
  const std::string name = QV7args::textOf(m, nameWord);
  SRenderToTexture* node = nullptr;
  if (!guarded(16, [&] { node = scene->CreateRenderToTexture(name, static_cast<QV7::SCamera*>(camera)); }))
    return give(m, 1, NIL);
  // The scene word goes only now that the node exists; the refusals above still needed its slot
  // for their nil.
  QV7ww.MMpull(m);
  const int rc = createBone(m, channel, node, scene, camera);
  // A failed binding puts nil in the top word, and the negative code is still returned to the VM.
  if (rc < 0) QV7ww.MMset(m, 0, NIL);
  return rc;
}

int QV7RenderToTextureSetMaterialScheme(Mmachine* m)
{
  SRenderToTexture* node = rttOf(m, arg(m, 2, 0));
  const int32_t schemeWord = arg(m, 2, 1);
  if (!node) return giveNil(m, 2);
  // A nil scheme is no refusal here: it reaches the node as an empty string.
  const std::string scheme = schemeWord == NIL ? std::string() : QV7args::textOf(m, schemeWord);
  if (!guarded(16, [&] { node->SetMaterialScheme(scheme); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// Only the node and the name are required. A nil scheme becomes an empty string, so a call with a
// name and a nil scheme still goes on to CreateCompositor.
int QV7RenderToTextureAddCompositor(Mmachine* m)
{
  SRenderToTexture* node = rttOf(m, arg(m, 3, 0));
  const int32_t nameWord = arg(m, 3, 1), schemeWord = arg(m, 3, 2);
  if (!node || nameWord == NIL) return giveNil(m, 3);
  const std::string name = QV7args::textOf(m, nameWord);
  const std::string scheme = schemeWord == NIL ? std::string() : QV7args::textOf(m, schemeWord);
  if (!guarded(16, [&] { node->CreateCompositor(name, scheme); })) return giveNil(m, 3);
  return giveInt(m, 3, 1);
}

// Nil comes back only for a missing node or a nil name. A name the node does not hold gives 1, and
// so does an engine exception, which is caught here and logged instead of going through guarded as
// in the other natives.
int QV7RenderToTextureRemoveCompositor(Mmachine* m)
{
  SRenderToTexture* node = rttOf(m, arg(m, 2, 0));
  const int32_t nameWord = arg(m, 2, 1);
  if (!node || nameWord == NIL) return giveNil(m, 2);
  const std::string name = QV7args::textOf(m, nameWord);
  try {
    if (QV7::SCompositor* compositor = node->GetCompositor(name)) node->DeleteCompositor(compositor);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "QV7RenderToTextureRemoveCompositor : exception > %s", e.getDescription().c_str());
  }
  return giveInt(m, 2, 1);
}

// A compositor the node does not hold gives nil.
int QV7RenderToTextureCompositorSetEnable(Mmachine* m)
{
  SRenderToTexture* node = rttOf(m, arg(m, 3, 0));
  const int32_t nameWord = arg(m, 3, 1);
  if (!node || nameWord == NIL) return giveNil(m, 3);
  QV7::SCompositor* compositor = node->GetCompositor(QV7args::textOf(m, nameWord));
  if (!compositor) return giveNil(m, 3);
  // The comparison is between tagged words: only the integer 0 switches the compositor off, while
  // 1, 2 or -1 switch it on.
  const bool on = arg(m, 3, 2) != ITOO(0);
  if (!guarded(16, [&] { compositor->SetEnable(on); })) return giveNil(m, 3);
  return giveInt(m, 3, 1);
}

// A compositor the node does not hold reads as 0, the same as a disabled one, whereas the setter
// answers nil for it. A script cannot tell the two cases apart from this result.
int QV7RenderToTextureCompositorGetEnable(Mmachine* m)
{
  SRenderToTexture* node = rttOf(m, arg(m, 2, 0));
  const int32_t nameWord = arg(m, 2, 1);
  if (!node || nameWord == NIL) return giveNil(m, 2);
  QV7::SCompositor* compositor = node->GetCompositor(QV7args::textOf(m, nameWord));
  return giveInt(m, 2, compositor && compositor->GetEnable() ? 1 : 0);
}

NativeFunction rttNative(const char* name)
{
  // The flag, size, material and update entries are shared templates instantiated with rttOf; the
  // others are the functions above. The map is built on the first lookup and reused for the
  // remaining rows.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7RenderToTextureCreate", QV7RenderToTextureCreate},
      {"QV7RenderToTextureSetTargetMaterial", setTargetMaterial<rttOf>},
      {"QV7RenderToTextureGetEnable", getFlag<rttOf, &SRenderToTexture::GetEnable>},
      {"QV7RenderToTextureSetEnable", setFlag<rttOf, &SRenderToTexture::SetEnable, 16, notNil>},
      {"QV7RenderToTextureGetTextureSize", getSize<rttOf>},
      {"QV7RenderToTextureSetTextureSize", setSize<rttOf>},
      {"QV7RenderToTextureGetAutoUpdate", getFlag<rttOf, &SRenderToTexture::GetAutoUpdate>},
      {"QV7RenderToTextureSetAutoUpdate", setFlag<rttOf, &SRenderToTexture::SetAutoUpdate, 16, notNil>},
      {"QV7RenderToTextureUpdate", update<rttOf>},
      {"QV7RenderToTextureSetMaterialScheme", QV7RenderToTextureSetMaterialScheme},
      {"QV7RenderToTextureAddCompositor", QV7RenderToTextureAddCompositor},
      {"QV7RenderToTextureRemoveCompositor", QV7RenderToTextureRemoveCompositor},
      {"QV7RenderToTextureCompositorSetEnable", QV7RenderToTextureCompositorSetEnable},
      {"QV7RenderToTextureCompositorGetEnable", QV7RenderToTextureCompositorGetEnable},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

const std::array<NativeDefinition, QV7_RTT_ROWS>& rttRows()
{
  // Built once and kept for the life of the program, so the pointer handed over at registration
  // stays valid after the load function returns.
  static const std::array<NativeDefinition, QV7_RTT_ROWS> rows = QV7packageTable<kRows>(rttNative);
  return rows;
}

}  // namespace

int KIVOloadRenderToTexture(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_RTT_ROWS>& rows = rttRows();
  return QV7ww.PKhardpak2(m, "QV7Rtt.pkg", QV7_RTT_ROWS, rows.data());
}

int KIVOfreeRenderToTexture() { return 0; }
