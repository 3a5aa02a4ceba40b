// The natives of "QV7Kivo.pkg" that are about no one render buffer: what
// the renderer is and can do, the debug overlay every scene may show, the
// engine's restart, and three deprecated natives kept for old scripts.
// Without a root (a restart that failed) each answers nil.
#include <OgreBuildSettings.h>
#include <OgreRenderSystemCapabilities.h>

#include <map>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_info_natives.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_stereo_natives.h"
#include "plugins/qv7engine/natives/qv7_log_natives.h"
#include "plugins/qv7engine/natives/qv7_widget_natives.h"

namespace {

using namespace QV7args;

const Ogre::RenderSystemCapabilities* capabilities()
{
  // Null stands for both a missing root and a root without a render system, so callers need one
  // test before they answer nil.
  if (!kivoRoot || !kivoRoot->GetOgreRenderSystem()) return nullptr;
  return kivoRoot->GetOgreRenderSystem()->getCapabilities();
}

// A negative result means the push failed; callers then give up and return -1 themselves.
int pushText(Mmachine* m, const std::string& text) { return QV7ww.Mpushstrbloc(m, text.c_str()); }

// The texts as a list, in their order; nil for none.
int pushList(Mmachine* m, const std::vector<std::string>& texts)
{
  // The texts go on the stack first to last, then nil as the list's end, and each makeTuple joins
  // the top two values into one cell. For a and b the stack goes from a, b, nil to a, [b, nil] and
  // then to [a, [b, nil]]. With no texts only the nil is left, which is the empty list.
  for (const std::string& t : texts)
    if (pushText(m, t) < 0) return -1;
  if (QV7ww.MMpush(m, NIL) < 0) return -1;
  for (size_t i = 0; i < texts.size(); i++)
    if (!makeTuple(m, 2)) return -1;
  return 0;
}

// ---- the restart --------------------------------------------------------------------------

// A restart deletes the root, which holds everything a script object may
// point at: every such object dies first (its destroy callback runs), so
// that no script value keeps the address of an engine object of the old
// root. Handles are only keys here: an object already gone with its
// parent is not found again.
void deleteEngineObjects(Mmachine* m)
{
  // Everything is gathered before anything is deleted, because deletions run destroy callbacks and
  // change the registries, which would upset a loop still walking them. The order matters as well:
  // what a scene holds comes before the scenes, and viewports come before their windows.
  std::vector<std::pair<int, const void*>> doomed;
  for (const auto& [name, scene] : kivoRoot->GetSceneList()) {
    for (const auto& [key, anim] : scene->GetAnimations()) doomed.emplace_back(QV7T_ANIM, anim);
    for (const auto& [group, materials] : scene->GetMaterialRegistry())
      for (const auto& [key, material] : *materials) doomed.emplace_back(QV7T_MATERIAL, material);
    for (const auto& [group, textures] : scene->GetTextureRegistry())
      for (const auto& [key, texture] : *textures) doomed.emplace_back(QV7T_TEXTURE, texture);
    for (const auto& [key, terrain] : scene->GetTerrains()) doomed.emplace_back(QV7T_TERRAIN, terrain);
    for (const auto& [key, node] : scene->GetNodes()) doomed.emplace_back(QV7T_OBJECT, node);
  }
  for (const auto& [name, window] : kivoRoot->GetRenderWindowList())
    for (const auto& [key, viewport] : window->GetViewportList()) doomed.emplace_back(QV7T_VIEWPORT, viewport);
  for (const auto& [name, scene] : kivoRoot->GetSceneList()) doomed.emplace_back(QV7T_SCENE, scene);
  for (const auto& [name, window] : kivoRoot->GetRenderWindowList()) doomed.emplace_back(QV7T_BUFFER, window);
  for (const auto& [type, object] : doomed)
    QV7ww.OBJdelTH(m, QV7plugin.types[type], static_cast<int64_t>(reinterpret_cast<intptr_t>(object)));
}

int QV7ResetEngine(Mmachine* m)
{
  // The root must not be deleted while it is rendering or updating, since the code that called
  // into the script would return to freed objects. Such a call changes nothing and answers nil.
  if (QV7inRenderCallback() || (kivoRoot && kivoRoot->IsUpdating()) || QV7plugin.drawing > 0) {
    QV7ww.MMechostr(2, "QV7ResetEngine: Can not be called in a render callback\n");
    return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  }
  if (kivoRoot) {
    // The logs leave while the old root still exists, and script objects are deleted before it
    // because their destruction may still need it.
    QV7logsLeaveRoot(m);
    deleteEngineObjects(m);
    delete kivoRoot;
    // Cleared at once, so that if the start below fails early the tests of kivoRoot see no root
    // instead of a deleted one.
    kivoRoot = nullptr;
  }
  const char* first = static_cast<const char*>(QV7ww.SCgetExtra("FirstPack"));
  const std::string firstPartition = first ? first : "";
  if (!initQV7(firstPartition.c_str())) {
    QV7ww.MMechostr(16, "[ERROR] >  Kivo window initialization fail!\n");
    return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  }
  // Reached only once the new root is up: logs and widgets are attached again here, and a failed
  // start skips both.
  QV7logsFollowRoot();
  QV7widgetsFollowRoot();
  return QV7ww.MMpush(m, ITOO(1)) < 0 ? -1 : 0;
}

// ---- what the renderer is -------------------------------------------------------------------

int QV7GetAPIVersion(Mmachine* m)
{
  if (!kivoRoot) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  // The version comes from the OGRE headers this was built with, not from the running renderer.
  // Numbers 1, 2, 3 and the name X would give "1.2.3: X", the second item of the answered pair.
  const std::string renderer = std::to_string(OGRE_VERSION_MAJOR) + "." + std::to_string(OGRE_VERSION_MINOR) + "." +
                               std::to_string(OGRE_VERSION_PATCH) + ": " + OGRE_VERSION_NAME;
  if (pushText(m, "1.10") < 0 || pushText(m, renderer) < 0 || !makeTuple(m, 2)) return -1;
  return 0;
}

int QV7GetGeneralInfo(Mmachine* m)
{
  const Ogre::RenderSystemCapabilities* caps = capabilities();
  if (!caps) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  // Scripts read this tuple by position: the device name is at index 5 and the driver version at
  // index 6, counted from 0. Keep the array size, the loop and the makeTuple count in step.
  const std::string texts[8] = {"", "", "", "", "", caps->getDeviceName(), caps->getDriverVersion().toString(), ""};
  for (const std::string& t : texts)
    if (pushText(m, t) < 0) return -1;
  return makeTuple(m, 8) ? 0 : -1;
}

int QV7GetRenderInfo(Mmachine* m)
{
  const Ogre::RenderSystemCapabilities* caps = capabilities();
  if (!caps) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  const auto has = [caps](Ogre::Capabilities c) { return caps->hasCapability(c) ? 1 : 0; };
  const int vertex = has(Ogre::RSC_VERTEX_PROGRAM);
  // The order of these values is the script's interface, and makeTuple below must take exactly as
  // many as are pushed. Yes or no values are pushed as 1 or 0, and the vertex program answer fills
  // two neighbouring places.
  const int values[10] = {caps->getNumTextureUnits(),
                          has(Ogre::RSC_NON_POWER_OF_2_TEXTURES),
                          caps->getNonPOW2TexturesLimited() ? 1 : 0,
                          1,
                          1,
                          has(Ogre::RSC_GEOMETRY_PROGRAM),
                          vertex,
                          vertex,
                          has(Ogre::RSC_TEXTURE_COMPRESSION),
                          has(Ogre::RSC_FIXED_FUNCTION)};
  for (int v : values)
    if (QV7ww.MMpush(m, ITOO(v)) < 0) return -1;
  return makeTuple(m, 10) ? 0 : -1;
}

int QV7GetQuadBufferEnable(Mmachine* m)
{
  return QV7ww.MMpush(m, kivoRoot ? ITOO(kivoRoot->GetQuadBufferEnable() ? 1 : 0) : NIL) < 0 ? -1 : 0;
}

int QV7IsShaderProfileSupported(Mmachine* m)
{
  // The name is only peeked at, so it is still on the stack while textOf reads it; answer() then
  // puts the result in its place.
  const int32_t name = QV7ww.MMget(m, 0);
  const Ogre::RenderSystemCapabilities* caps = capabilities();
  if (name == NIL || !caps) return answer(m, 1, NIL);
  return answer(m, 1, ITOO(caps->isShaderProfileSupported(textOf(m, name)) ? 1 : 0));
}

int QV7GetFullscreenVideoMode(Mmachine* m)
{
  if (!kivoRoot || !kivoRoot->GetOgreRenderSystem()) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  const Ogre::ConfigOptionMap options = kivoRoot->GetOgreRenderSystem()->getConfigOptions();
  const auto it = options.find("Video Mode");
  // A render system need not offer this option, and then the answer is nil; an option with no
  // possible values also ends as nil, through pushList.
  if (it == options.end()) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  return pushList(m, {it->second.possibleValues.begin(), it->second.possibleValues.end()});
}

int QV7GetMultisamplingMode(Mmachine* m)
{
  // The argument is popped here, so each path below pushes exactly one result instead of going
  // through answer().
  const int32_t code = QV7ww.MMpull(m);
  if (code == NIL || !kivoRoot) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  std::vector<std::string> modes;
  // An exception leaves the list empty, so after the message the script gets nil, the same as for
  // a renderer with no modes.
  try {
    modes = kivoRoot->GetMultisamplingMode(static_cast<QV7::SRoot::RenderSystem>(OTOI(code)));
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.getDescription().c_str());
  }
  return pushList(m, modes);
}

int QV7GetActiveRenderer(Mmachine* m)
{
  return QV7ww.MMpush(m, kivoRoot ? ITOO(kivoRoot->GetRenderSystem()) : NIL) < 0 ? -1 : 0;
}

// ---- deprecated ---------------------------------------------------------------------------

void deprecated(const char* name) { QV7ww.MMechostr(2, "DEPRECATED FUNCTION Call: %s\n", name); }

int QV7GetRendererInfo(Mmachine* m)
{
  // The message is written even without a root, unlike in the two deprecated natives below, which
  // test the root first.
  deprecated("QV7GetRendererInfo");
  return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
}

int QV7GetRendererList(Mmachine* m)
{
  if (!kivoRoot) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  deprecated("QV7GetRendererList");
  // With a root the result is a list of one text, not nil, so a script can tell it from the answer
  // without a root.
  return pushList(m, {""});
}

// Stack: channel, name (top). Creates nothing: the channel is the result.
int QV7OverlayCreate(Mmachine* m)
{
  if (!kivoRoot) return answer(m, 2, NIL);
  deprecated("QV7OverlayCreate");
  // Once the name is popped the channel is on top, and that slot becomes the result: it stays as
  // it is, or turns nil if either argument was nil.
  const int32_t name = QV7ww.MMpull(m);
  if (name == NIL || QV7ww.MMget(m, 0) == NIL) QV7ww.MMset(m, 0, NIL);
  return 0;
}

// ---- the debug overlay ----------------------------------------------------------------------

bool liveViewport(Mmachine* m, int32_t word) { return QV7ww.MMreadPointer(m, word) != nullptr; }

// Stack: scene, viewport, material, colour, [x y], [width height], character height (top).
int QV7DebugDisplayProperties(Mmachine* m)
{
  if (!kivoRoot) return answer(m, 7, NIL);
  // Arguments are counted from the deepest, so 4 is the position pair and 5 the size pair. A nil
  // pair takes the defaults, 0 0 and 300 by 200, but a nil field inside a given pair counts as 0:
  // size [400, nil] gives 400 by 0.
  const int32_t position = arg(m, 7, 4), size = arg(m, 7, 5);
  const int colour = intOf(arg(m, 7, 3), 0), charHeight = intOf(arg(m, 7, 6), 0);
  const int x = position == NIL ? 0 : intOf(field(m, position, 0), 0);
  const int y = position == NIL ? 0 : intOf(field(m, position, 1), 0);
  const int width = size == NIL ? 300 : intOf(field(m, size, 0), 0);
  const int height = size == NIL ? 200 : intOf(field(m, size, 1), 0);
  try {
    // The overlay's settings belong to the root, so one call changes them for the whole engine,
    // whichever scene or viewport was named.
    kivoRoot->SetDebugDisplay(colour, x, y, width, height, charHeight);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.getDescription().c_str());
    return answer(m, 7, NIL);
  }
  return answer(m, 7, ITOO(1));
}

int QV7DebugSetText(Mmachine* m)
{
  const int32_t text = arg(m, 2, 1);
  // The viewport only has to be live for the call to be accepted; the text itself is set on the
  // root.
  if (!kivoRoot || !liveViewport(m, arg(m, 2, 0)) || text == NIL) return answer(m, 2, NIL);
  try {
    kivoRoot->SetDebugText(textOf(m, text));
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.getDescription().c_str());
    return answer(m, 2, NIL);
  }
  return answer(m, 2, ITOO(1));
}

// Only the integer 1 switches the overlay on.
int QV7DebugSetEnable(Mmachine* m)
{
  if (!kivoRoot || !liveViewport(m, arg(m, 2, 0))) return answer(m, 2, NIL);
  try {
    // The raw script word is compared, so nil and 0 both switch the overlay off. The answer 1
    // below means the request was carried out, not that the overlay is now on.
    kivoRoot->SetDebugEnable(arg(m, 2, 1) == ITOO(1));
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.getDescription().c_str());
    return answer(m, 2, NIL);
  }
  return answer(m, 2, ITOO(1));
}

int QV7DebugGetEnable(Mmachine* m)
{
  // The state is the root's, so the answer is the same for whichever live viewport is passed.
  if (!kivoRoot || !liveViewport(m, arg(m, 1, 0))) return answer(m, 1, NIL);
  return answer(m, 1, ITOO(kivoRoot->GetDebugEnable() ? 1 : 0));
}

const std::map<std::string, NativeFunction>& natives()
{
  // Built once, on the first lookup. A new native needs its entry here, under the exact name
  // scripts use, or QV7infoNative will not find it.
  static const std::map<std::string, NativeFunction> table = {
      {"QV7ResetEngine", QV7ResetEngine},
      {"QV7GetAPIVersion", QV7GetAPIVersion},
      {"QV7GetGeneralInfo", QV7GetGeneralInfo},
      {"QV7GetRenderInfo", QV7GetRenderInfo},
      {"QV7GetQuadBufferEnable", QV7GetQuadBufferEnable},
      {"QV7IsShaderProfileSupported", QV7IsShaderProfileSupported},
      {"QV7GetFullscreenVideoMode", QV7GetFullscreenVideoMode},
      {"QV7GetMultisamplingMode", QV7GetMultisamplingMode},
      {"QV7GetRendererInfo", QV7GetRendererInfo},
      {"QV7GetRendererList", QV7GetRendererList},
      {"QV7GetActiveRenderer", QV7GetActiveRenderer},
      {"QV7OverlayCreate", QV7OverlayCreate},
      {"QV7DebugDisplayProperties", QV7DebugDisplayProperties},
      {"QV7DebugSetText", QV7DebugSetText},
      {"QV7DebugSetEnable", QV7DebugSetEnable},
      {"QV7DebugGetEnable", QV7DebugGetEnable},
  };
  return table;
}

}  // namespace

// Null means the name is not one of these natives. The name itself must not be null, since the
// lookup makes a std::string of it.
NativeFunction QV7infoNative(const char* name)
{
  const auto it = natives().find(name);
  return it == natives().end() ? nullptr : it->second;
}
