// The "qv7engine" plug-in: the 3-D engine's door into the VM. Its load entry
// builds the engine root, then registers "QV7Kivo.pkg", the fourteen
// engine object types and the five buffer events, then calls the engine
// packages' loaders; its main-loop hook renders one engine frame per VM
// frame. A root that fails to start registers nothing: no engine native,
// type or constant exists for scripts then, and every hook finds no root.
#include <algorithm>
#include <string>

#include "plugins/plugin.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/navigation/qv7_scene_crowd.h"
#include "plugins/qv7engine/core/qv7_loaders.h"
#include "plugins/qv7engine/core/qv7_objects.h"
#include "plugins/qv7engine/core/qv7_package.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene_events.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/window_record.h"

PluginKernel QV7ww;
QV7state QV7plugin;
QV7::SRoot* kivoRoot = nullptr;

namespace {

const char* rendererLine(int code)
{
  switch (code) {
    case 0: return " > Direct3D9 renderer selected\n";
    case 1: return " > Direct3D11 renderer selected\n";
    case 2: return " > OpenGL renderer selected\n";
    case 4: return " > Vulkan renderer selected\n";
    case 5: return " > Metal renderer selected\n";
    case 6: return " > Tiny software renderer selected\n";
    default: return nullptr;
  }
}

}  // namespace

bool initQV7(const char* firstPartition)
{
  kivoRoot = nullptr;
  try {
    QV7ww.MMechostr(16, " > Creating QV7Engine Root\n");
    kivoRoot = new QV7::SRoot(firstPartition ? firstPartition : "");
    QV7ww.MMechostr(16, " > Choosed Renderer\n");
    if (const char* line = rendererLine(kivoRoot->GetRenderSystem())) QV7ww.MMechostr(16, "%s", line);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.getDescription().c_str());
    return false;
  }
  return true;
}

int loadingQV7EngineMachine(Mmachine* m)
{
  const std::vector<NativeDefinition>& rows = QV7packageRows();
  const int rc = QV7ww.PKhardpak2(m, "QV7Kivo.pkg", static_cast<int>(rows.size()), rows.data());
  QV7registerObjectTypes();
  QV7bindBufferEvents();
  return rc;
}

int KIVOloadExternalComponent(int (*loader)(Mmachine*, CBmachine*))
{
  return loader(QV7plugin.machine, QV7plugin.table);
}

int KivoQv7engineLoadPlugin(Mmachine* m, CBmachine* table)
{
  QV7plugin.reset();
  QV7plugin.lastMousePos[0] = QV7plugin.lastMousePos[1] = -1;
  QV7plugin.table = table;
  QV7plugin.machine = m;
  QV7ww.bind(table);
  // Partitions are registered before any plug-in loads; the root does not
  // use the text, so a host without one still starts the engine.
  const char* first = static_cast<const char*>(QV7ww.SCgetExtra("FirstPack"));
  const std::string firstPartition = first ? first : "";
  QV7ww.MMechostr(16, " > Start loading Plugin QV7Engine dll\n");
  if (!initQV7(firstPartition.c_str())) {
    QV7ww.MMechostr(16, "[ERROR] >  Kivo window initialization fail!\n");
    return 0;
  }
  loadingQV7EngineMachine(m);
  QV7installSceneReflexes(true);
  for (QV7loader load : QV7packageLoaders) load(m, table);
  QV7ww.MMechostr(16, " > Plugin QV7Engine successfully loaded\n");
  return 0;
}

int KivoQv7engineUnloadPlugin()
{
  QV7ww.MMechostr(16, " > Destroy QV7Engine Resources\n");
  KIVOfreeEnvironment();
  KIVOfreeWidget();
  KIVOfreeLogs();
  QV7ww.MMechostr(16, " > Deleting Root QV7Engine\n");
  delete kivoRoot;
  kivoRoot = nullptr;
  // Nothing engine-side is left to reach the machine (bodies unbind
  // through it while they die).
  QV7plugin.machine = nullptr;
  QV7installSceneReflexes(false);
  // No entity is left to post the scene package's loaded event, no crowd
  // the object package's character event.
  QV7::SEntity::sObjectLoadedEvent = -1;
  QV7::SCrowdManagerInst::sCharacterEvent = -1;
  return 0;
}

// An exception the frame lets through (a scene's update, a resize, a frame
// listener's own) ends only this frame: the next one runs.
int KivoQv7engineMainLoopPlugin(Mmachine*)
{
  QV7::SRoot* root = QV7::SRoot::getSingletonPtr();
  if (!root) return 0;
  try {
    return root->Update();
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.getDescription().c_str());
  } catch (const std::exception& e) {
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.what());
  }
  root->AbortFrame();
  return 0;
}

int KivoQv7engineInitWindowPlugin(Mmachine*)
{
  if (QV7::SRoot* root = QV7::SRoot::getSingletonPtr()) root->ReloadInternalRessources();
  return 0;
}

int KivoQv7engineTermWindowPlugin()
{
  if (QV7::SRoot* root = QV7::SRoot::getSingletonPtr()) root->DestroyInternalRessources();
  return 0;
}

int KivoQv7enginePauseWindowPlugin()
{
  if (QV7::SRoot* root = QV7::SRoot::getSingletonPtr()) root->Pause();
  return 0;
}

int KivoQv7engineResumeWindowPlugin()
{
  if (QV7::SRoot* root = QV7::SRoot::getSingletonPtr()) root->Resume();
  return 0;
}

int KivoQv7engineImmediatePauseWindowPlugin() { return 0; }
int KivoQv7engineHandleWindowEventPlugin() { return 0; }

// The render window of the 2-D window `handle` takes the window's client
// size (at least 10 by 10).
int KivoQv7engineHandleWindowConfigurationPlugin(Mmachine* m, long handle)
{
  QV7::SRoot* root = QV7::SRoot::getSingletonPtr();
  if (!root) return 0;
  const int32_t record = QV7ww.OBJfindTH(m, QV7ww.OBJtypebyname("OBJTYPWINDOW"), handle);
  if (record < 0) return 0;
  const int32_t value = QV7ww.MMfetch(m, record, 0);
  if (!ISREF(value)) return 0;
  const int32_t recordWord = QV7ww.MMfetch(m, OTOP(value), 2);
  if (!ISREF(recordWord)) return 0;
  const ObjWinRecord win = winRecordRead(QV7ww.MMstart(m, OTOP(recordWord)));
  const void* native = win.sdlWindow;
  QV7::SWindow* window = root->GetRenderWindow(native);
  if (!window) return 0;
  int left = 0, top = 0, width = std::max(win.width, 10), height = std::max(win.height, 10), extra = 1;
  window->Size(left, top, width, height, extra);
  return window->WindowMovedOrResized();
}

KIVO_PLUGIN(qv7engine) = {
    .name = "qv7engine",
    .load = KivoQv7engineLoadPlugin,
    .unload = KivoQv7engineUnloadPlugin,
    .mainLoop = KivoQv7engineMainLoopPlugin,
    .initWindow = KivoQv7engineInitWindowPlugin,
    .pause = KivoQv7enginePauseWindowPlugin,
    .resume = KivoQv7engineResumeWindowPlugin,
    .windowConfiguration = KivoQv7engineHandleWindowConfigurationPlugin};
