// Render-buffer natives. A native pops its arguments (the last on top) and
// leaves one result in place of the first; a nil or dead buffer (pointer
// word 0) answers nil, and so does a renderer exception. Callbacks run on
// the VM thread inside the window's drawing: a buffer deleted there loses
// its object and pointer word at once, its window only after the frame.
#include "plugins/qv7engine/core/qv7_buffer.h"

#include <algorithm>
#include <map>
#include <string>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/window_record.h"

namespace {

using QV7::SWindow;

int bufferType() { return QV7plugin.types[QV7T_BUFFER]; }
// The engine address is also the kernel handle: OBJcreate stores it, and OBJfindTH and
// OBJbeginreflex look objects up by the same number.
int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
using QV7args::makeTuple;

SWindow* windowOf(Mmachine* m, int32_t word) { return static_cast<SWindow*>(QV7ww.MMreadPointer(m, word)); }

// Drops the arguments above the first and sets the result in its place.
int answer(Mmachine* m, int argc, int32_t result)
{
  // Starts at 1 so that the first argument's slot survives: with argc 4, three words are pulled
  // and the fourth is overwritten.
  for (int i = 1; i < argc; i++) QV7ww.MMpull(m);
  QV7ww.MMset(m, 0, result);
  return 0;
}
// Argument i of argc (0 the first), still on the stack.
int32_t arg(Mmachine* m, int argc, int i) { return QV7ww.MMget(m, argc - 1 - i); }
// An integer argument, with the value nil reads as.
int32_t intArg(Mmachine* m, int argc, int i, int32_t ifNil)
{
  const int32_t w = arg(m, argc, i);
  return w == NIL ? ifNil : OTOI(w);
}
float floatOf(int32_t w) { return w == NIL ? 0.0f : OTOF(w); }
using QV7args::floatWord;

std::string textOf(Mmachine* m, int32_t w)
{
  // The word must be a reference, which the caller checks. The length comes from the string block,
  // and the text is copied out, so it does not depend on VM memory afterwards.
  const int32_t p = OTOP(w);
  return std::string(QV7ww.MMstartstr(m, p), QV7ww.MMsizestr(m, p));
}

// Runs f(window) for a live buffer in argument 0 and answers its word;
// nil for a dead buffer or a renderer exception.
template <typename F>
int onBuffer(Mmachine* m, int argc, F f)
{
  SWindow* w = windowOf(m, arg(m, argc, 0));
  if (!w || !kivoRoot) return answer(m, argc, NIL);
  try {
    // f runs before answer pulls anything, so it can still read its arguments with arg. For the
    // same reason the handler below finds the full argument count when f throws.
    return answer(m, argc, f(w));
  } catch (const Ogre::Exception&) {
    return answer(m, argc, NIL);
  }
}

// ---- callbacks ------------------------------------------------------------------------

int fireReflex(Mmachine* m, int64_t window, int reflex)
{
  const int rc = QV7ww.OBJbeginreflex(m, bufferType(), window, reflex);
  // A nonzero code means there is nothing to call; it is handed on without touching the depth.
  if (rc) return rc;
  // QV7BufferUpdate refuses to draw while this is above zero. It is a counter and not a flag, so
  // that a callback fired inside another does not clear it too early.
  QV7plugin.callbackDepth++;
  const int run = QV7ww.OBJcallreflex(m, 0);
  QV7plugin.callbackDepth--;
  return run;
}

// Stack: buffer, callback, user value (top). Without a root no buffer lives.
template <int Reflex>
int setCallback(Mmachine* m)
{
  if (!kivoRoot) return answer(m, 3, NIL);
  // The three words stay on the stack for the kernel call. Reflex must be the number the matching
  // event function passes to fireReflex: 0 for pre-render up to 4 for stereo updated.
  return QV7ww.OBJaddreflex(m, bufferType(), Reflex);
}

// ---- creation and destruction ----------------------------------------------------------

// Stack: channel, window, x, y, width, height (top).
int QV7BufferCreate(Mmachine* m)
{
  // Declarators are evaluated left to right, so height, on top, comes off first and then width.
  // The next two pulls drop y and x, which are not used.
  const int32_t height = QV7ww.MMpull(m), width = QV7ww.MMpull(m);
  QV7ww.MMpull(m);
  QV7ww.MMpull(m);
  const int32_t win = QV7ww.MMpull(m);
  // Only the channel is left on the stack now, so slot 0 is both the channel to test and the place
  // of the result.
  if (QV7ww.MMget(m, 0) == NIL || win == NIL || !kivoRoot) {
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  ObjWinRecord record{};
  // The third field of the window value refers to the record block. The record starts zeroed, so a
  // window value that is no reference, or has no record, ends in the same null test below.
  const int32_t recordWord = ISREF(win) ? QV7ww.MMfetch(m, OTOP(win), 2) : NIL;
  if (ISREF(recordWord)) record = winRecordRead(QV7ww.MMstart(m, OTOP(recordWord)));
  if (!record.sdlWindow) {
    QV7ww.MMset(m, 0, NIL);
    QV7ww.MMechostr(2, "QV7BufferCreate : Parent windows is NULL");
    return 0;
  }
  // Two different pointers are used: record.window is the handle of the parent script object,
  // while sdlWindow is what the renderer draws into.
  const int64_t parent = static_cast<int64_t>(reinterpret_cast<intptr_t>(record.window));
  return createQV7Buffer(m, parent, record.sdlWindow, width == NIL ? 0 : OTOI(width),
                         height == NIL ? 0 : OTOI(height), "KIVO_buffer");
}

// Stack: buffer (top).
int QV7DestroyBuffer(Mmachine* m)
{
  const int32_t buffer = QV7ww.MMget(m, 0);
  if (!windowOf(m, buffer)) return answer(m, 1, NIL);
  // Deletes the script object; the engine window goes in destroyBufferOgre, which also clears the
  // pointer word. A second call therefore finds a dead buffer and answers nil.
  QV7ww.OBJdelTM(m, bufferType(), buffer);
  return answer(m, 1, ITOO(1));
}

// ---- window state -----------------------------------------------------------------------

int QV7BufferSetProperties(Mmachine* m)
{
  SWindow* w = windowOf(m, arg(m, 4, 0));
  if (!w || !kivoRoot || arg(m, 4, 2) == NIL || arg(m, 4, 3) == NIL) return answer(m, 4, NIL);
  // Only the integer 1 means full screen; nil and every other value mean windowed.
  const bool fullScreen = arg(m, 4, 1) == ITOO(1);
  // Sizes below one are raised to it: 0 or -5 becomes 1. Nil sizes were turned away above.
  const int width = std::max(OTOI(arg(m, 4, 2)), 1), height = std::max(OTOI(arg(m, 4, 3)), 1);
  try {
    return answer(m, 4, ITOO(w->SetFullScreen(fullScreen, width, height) ? 1 : 0));
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.getDescription().c_str());
    return answer(m, 4, NIL);
  }
}

// Draws the window now. A render callback may not: the window would draw
// itself inside its own drawing without end.
int QV7BufferUpdate(Mmachine* m)
{
  SWindow* w = windowOf(m, arg(m, 1, 0));
  if (!w || !kivoRoot) return answer(m, 1, NIL);
  // The depth is raised by fireReflex for as long as a script callback runs, whichever buffer it
  // belongs to.
  if (QV7plugin.callbackDepth > 0) {
    QV7ww.MMechostr(2, "QV7BufferUpdate: Can not be called in a render callback\n");
    return answer(m, 1, NIL);
  }
  // While this is above zero, destroyBufferOgre puts window deletions off, so a callback cannot
  // free the window being drawn.
  QV7plugin.drawing++;
  w->Update();
  QV7plugin.drawing--;
  // A buffer deleted by the draw's own callbacks: its window goes now,
  // unless the root's frame is still on (it cleans up after itself).
  if (!kivoRoot->IsUpdating()) kivoRoot->DeletePendingRenderWindows();
  return answer(m, 1, ITOO(1));
}

int QV7BufferWriteContent(Mmachine* m)
{
  SWindow* w = windowOf(m, arg(m, 2, 0));
  const int32_t file = arg(m, 2, 1);
  // The reference test has to come before textOf, which follows the word without checking it.
  if (!w || !kivoRoot || !ISREF(file)) return answer(m, 2, NIL);
  try {
    w->WriteContentsToFile(textOf(m, file));
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "QV7BufferWriteContent failed :%s", e.getDescription().c_str());
    return answer(m, 2, NIL);
  }
  return answer(m, 2, ITOO(1));
}

int QV7BufferGetFSAA(Mmachine* m)
{
  return onBuffer(m, 1, [](SWindow* w) { return ITOO(static_cast<int32_t>(w->GetFSAA())); });
}
// The getter is a template argument, so each statistic becomes a plain function that fits the
// native table.
template <float (SWindow::*Get)() const>
int floatStatistic(Mmachine* m)
{
  return onBuffer(m, 1, [](SWindow* w) { return floatWord((w->*Get)()); });
}
template <size_t (SWindow::*Get)() const>
int countStatistic(Mmachine* m)
{
  return onBuffer(m, 1, [](SWindow* w) { return ITOO(static_cast<int32_t>((w->*Get)())); });
}

// The script value of the object of that type and engine address; nil when
// there is none.
int32_t objectValue(Mmachine* m, QV7type type, const void* engine)
{
  if (!engine) return NIL;
  const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[type], handleOf(engine));
  // A negative record means the kernel knows no object for this handle, which is normal for engine
  // objects the script was never given.
  if (record < 0) return NIL;
  const int32_t value = QV7ww.MMfetch(m, record, 0);
  return value == 0 ? NIL : value;
}
// Stops at the first failed push and leaves the earlier words on the stack; the caller has to
// restore the stack height.
bool pushVector(Mmachine* m, const Ogre::Vector3& v)
{
  return QV7ww.MMpush(m, floatWord(v.x)) >= 0 && QV7ww.MMpush(m, floatWord(v.y)) >= 0 &&
         QV7ww.MMpush(m, floatWord(v.z)) >= 0 && makeTuple(m, 3);
}
bool pushVector(Mmachine* m, const Ogre::Vector2& v)
{
  return QV7ww.MMpush(m, floatWord(v.x)) >= 0 && QV7ww.MMpush(m, floatWord(v.y)) >= 0 && makeTuple(m, 2);
}

// The window's last pick as nine values: the scene, viewport, entity and
// material objects, the sub-entity index, [triangle index, its corners,
// their texture coordinates], the hit position, the texture coordinate
// there and the distance. A material without an object gets one, owned by
// the channel of the scene's object, so a second call finds the same one.
int QV7BufferGetLastMouseInfos(Mmachine* m)
{
  SWindow* w = windowOf(m, arg(m, 1, 0));
  if (!w || !kivoRoot) return answer(m, 1, NIL);
  QV7::SRaycastResult pick;
  try {
    pick = w->GetLastRayCast();
  } catch (const Ogre::Exception&) {
    return answer(m, 1, NIL);
  }
  // Without a picked entity the whole answer is nil, not a tuple of nils.
  if (!pick.entity) return answer(m, 1, NIL);
  QV7::SScene* scene = pick.entity->GetParentScene();
  int32_t channel = 0;
  if (scene) {
    const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_SCENE], handleOf(scene));
    if (record >= 0) channel = QV7ww.MMfetch(m, record, 1);  // the record's channel
  }
  // The stack height is kept so that a failure anywhere in the chain can be undone in one step.
  const int32_t entry = QV7ww.MMgetPP(m);
  // The pushes follow the order of the result, and the first failure skips the rest. The entity is
  // looked up by its SNode address, which can differ from the address of the derived object.
  bool built = QV7ww.MMpush(m, objectValue(m, QV7T_SCENE, scene)) >= 0 &&
               QV7ww.MMpush(m, objectValue(m, QV7T_VIEWPORT, pick.viewport)) >= 0 &&
               QV7ww.MMpush(m, objectValue(m, QV7T_OBJECT, static_cast<QV7::SNode*>(pick.entity))) >= 0 &&
               createOrRetrieveKivoMaterialAndSendToVM(m, channel, pick.scene, pick.material) >= 0 &&
               QV7ww.MMpush(m, ITOO(pick.subEntityIndex)) >= 0 &&
               QV7ww.MMpush(m, ITOO(static_cast<int32_t>(pick.faceIndex))) >= 0;
  // Three corner vectors become one tuple and three texture coordinates another; with the face
  // index they form the triangle entry. Five values before it and three after it make 5 + 1 + 3 =
  // 9.
  for (int k = 0; built && k < 3; k++) built = pushVector(m, pick.vertices[k]);
  built = built && makeTuple(m, 3);
  for (int k = 0; built && k < 3; k++) built = pushVector(m, pick.uvs[k]);
  built = built && makeTuple(m, 3) && makeTuple(m, 3) && pushVector(m, pick.position) && pushVector(m, pick.uv) &&
          QV7ww.MMpush(m, floatWord(pick.distance)) >= 0 && makeTuple(m, 9);
  if (!built) {
    // Drops whatever was built, so that answer again finds the buffer as the only argument.
    QV7ww.MMsetPP(m, entry);
    answer(m, 1, NIL);
    return -1;
  }
  // The tuple is pulled before answer runs, which puts the buffer back on top to be overwritten.
  return answer(m, 1, QV7ww.MMpull(m));
}

// ---- input ------------------------------------------------------------------------------

enum MouseInput { MOUSE_MOVE, MOUSE_DOWN, MOUSE_UP, MOUSE_WHEEL };

// Stack: buffer, x, y, buttons / button / delta (top).
template <MouseInput Kind>
int injectMouse(Mmachine* m)
{
  SWindow* w = windowOf(m, arg(m, 4, 0));
  if (!w || !kivoRoot) return answer(m, 4, NIL);
  // A nil position reads as -1 and a nil button or delta as 0.
  const int x = intArg(m, 4, 1, -1), y = intArg(m, 4, 2, -1), value = intArg(m, 4, 3, 0);
  // Kept as the script gave it, before any conversion to pixels, and even when the injection fails
  // below.
  QV7plugin.lastMousePos[0] = x;
  QV7plugin.lastMousePos[1] = y;
  try {
    // Presses and releases cast a ray, moves and wheel turns do not. A nil x, read as -1, casts
    // none either.
    if ((Kind == MOUSE_DOWN || Kind == MOUSE_UP) && x > 0) {
      // ToPixelPos is given copies, so the widgets below still get the script's own coordinates.
      int px = x, py = y;
      w->ToPixelPos(px, py);
      w->RayCast(px, py);
    }
    QV7::SWidgetManager& widgets = QV7::SWidgetManager::getSingleton();
    switch (Kind) {
      case MOUSE_MOVE: widgets.InjectMouseMove(w, x, y, value); break;
      case MOUSE_DOWN: widgets.InjectMouseDown(w, x, y, value); break;
      case MOUSE_UP: widgets.InjectMouseUp(w, x, y, value); break;
      case MOUSE_WHEEL: widgets.InjectMouseWheel(w, x, y, value); break;
    }
  } catch (const Ogre::Exception&) {
    return answer(m, 4, NIL);
  }
  // Success answers the buffer itself. Its word is read as an argument of answer, before anything
  // is pulled.
  return answer(m, 4, arg(m, 4, 0));
}

// Stack: buffer, id, x, y (top).
int QV7BufferInjectTouchAdd(Mmachine* m)
{
  return onBuffer(m, 4, [m](SWindow* w) {
    // The id is argument 1 on the stack but goes last to the manager; the update below is ordered
    // the same way.
    QV7::SWidgetManager::getSingleton().InjectTouchAdd(w, intArg(m, 4, 2, -1), intArg(m, 4, 3, -1),
                                                       intArg(m, 4, 1, 0));
    return arg(m, 4, 0);
  });
}
int QV7BufferInjectTouchRemove(Mmachine* m)
{
  return onBuffer(m, 2, [m](SWindow* w) {
    QV7::SWidgetManager::getSingleton().InjectTouchRemove(w, intArg(m, 2, 1, 0));
    return arg(m, 2, 0);
  });
}
// Stack: buffer, id, x, y, a, b (top).
int QV7BufferInjectTouchUpdate(Mmachine* m)
{
  return onBuffer(m, 6, [m](SWindow* w) {
    QV7::SWidgetManager::getSingleton().InjectTouchUpdate(w, intArg(m, 6, 2, -1), intArg(m, 6, 3, -1),
                                                          intArg(m, 6, 4, -1), intArg(m, 6, 5, -1),
                                                          intArg(m, 6, 1, 0));
    return arg(m, 6, 0);
  });
}

int QV7BufferEnableAdvancedRayCast(Mmachine* m)
{
  return onBuffer(m, 2, [m](SWindow* w) {
    // Nil reads as 0, so nil, 0 and negative values switch it off, and 1 or more switches it on.
    w->SetSelectorEnable(intArg(m, 2, 1, 0) >= 1);
    return arg(m, 2, 0);
  });
}
int QV7BufferSetAdvancedRayCastMode(Mmachine* m)
{
  return onBuffer(m, 2, [m](SWindow* w) {
    const int mode = intArg(m, 2, 1, -1);
    // Modes 0 to 2 are passed on; anything else falls back to 0, such as 3, or nil, which reads as
    // -1.
    w->SetSelectorMode(mode >= 0 && mode <= 2 ? mode : 0);
    return arg(m, 2, 0);
  });
}

// ---- the slice plane -------------------------------------------------------------------

// Stack: enable (top), left in place.
int QV7EnableSlicePlane(Mmachine* m)
{
  const int32_t on = QV7ww.MMget(m, 0);
  if (!kivoRoot) {
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  // The state belongs to the root, not to one buffer. Nil or a value below 1 switches the plane
  // off.
  kivoRoot->SetSlicePlaneState(on != NIL && OTOI(on) >= 1);
  QV7ww.MMset(m, 0, ITOO(1));
  return 0;
}

// Stack: [x y z], distance (top).
int QV7SetSlicePlane(Mmachine* m)
{
  // Pulled first, which leaves the normal in slot 0, where the result goes as well. A nil distance
  // reads as 0.
  const float distance = floatOf(QV7ww.MMpull(m));
  const int32_t normal = QV7ww.MMget(m, 0);
  if (!ISREF(normal) || !kivoRoot) {
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  const int32_t p = OTOP(normal);
  // Nil components read as 0 too: [nil 1 nil] with distance 5 gives the plane (0, 1, 0, 5).
  const Ogre::Vector4 plane(floatOf(QV7ww.MMfetch(m, p, 0)), floatOf(QV7ww.MMfetch(m, p, 1)),
                            floatOf(QV7ww.MMfetch(m, p, 2)), distance);
  kivoRoot->SetSlicePlane(plane);
  QV7ww.MMset(m, 0, ITOO(1));
  return 0;
}

const std::map<std::string, NativeFunction>& natives()
{
  // Built on the first lookup and then kept, so it does not depend on the order in which globals
  // are initialised.
  static const std::map<std::string, NativeFunction> table = {
      {"QV7BufferCreate", QV7BufferCreate},
      {"QV7DestroyBuffer", QV7DestroyBuffer},
      {"QV7BufferSetProperties", QV7BufferSetProperties},
      {"QV7BufferUpdate", QV7BufferUpdate},
      {"QV7BufferWriteContent", QV7BufferWriteContent},
      {"QV7BufferGetFSAA", QV7BufferGetFSAA},
      {"QV7BufferGetAverageFPS", floatStatistic<&SWindow::GetAverageFPS>},
      {"QV7BufferGetBestFPS", floatStatistic<&SWindow::GetBestFPS>},
      {"QV7BufferGetWorstFPS", floatStatistic<&SWindow::GetWorstFPS>},
      {"QV7BufferGetBestFrametime", floatStatistic<&SWindow::GetBestFrameTime>},
      {"QV7BufferGetWorstFrametime", floatStatistic<&SWindow::GetWorstFrameTime>},
      {"QV7BufferGetTriangleCount", countStatistic<&SWindow::GetTriangleCount>},
      {"QV7BufferGetBatchCount", countStatistic<&SWindow::GetBatchCount>},
      {"QV7BufferGetLastMouseInfos", QV7BufferGetLastMouseInfos},
      {"QV7CbBufferPreRender", setCallback<0>},
      {"QV7CbBufferPostRender", setCallback<1>},
      {"QV7CbStereoBeforeUpdate", setCallback<2>},
      {"QV7CbStereoUpdateParameters", setCallback<3>},
      {"QV7CbStereoUpdated", setCallback<4>},
      {"QV7BufferInjectMouseMove", injectMouse<MOUSE_MOVE>},
      {"QV7BufferInjectMouseClick", injectMouse<MOUSE_DOWN>},
      {"QV7BufferInjectMouseUnClick", injectMouse<MOUSE_UP>},
      {"QV7BufferInjectMouseWheel", injectMouse<MOUSE_WHEEL>},
      {"QV7BufferInjectTouchAdd", QV7BufferInjectTouchAdd},
      {"QV7BufferInjectTouchRemove", QV7BufferInjectTouchRemove},
      {"QV7BufferInjectTouchUpdate", QV7BufferInjectTouchUpdate},
      {"QV7BufferEnableAdvancedRayCast", QV7BufferEnableAdvancedRayCast},
      {"QV7BufferSetAdvancedRayCastMode", QV7BufferSetAdvancedRayCastMode},
      {"QV7EnableSlicePlane", QV7EnableSlicePlane},
      {"QV7SetSlicePlane", QV7SetSlicePlane},
  };
  return table;
}

}  // namespace

NativeFunction QV7bufferNative(const char* name)
{
  // The name is turned into a std::string, so it must not be null. The match is exact, and an
  // unknown name gives a null function.
  const auto it = natives().find(name);
  return it == natives().end() ? nullptr : it->second;
}

// The numbers here and in the setCallback entries of the table have to agree, or a script's
// callback would answer another event.
int getBufferPreRenderEvent(Mmachine* m, int64_t window, int64_t) { return fireReflex(m, window, 0); }
int getBufferPostRenderEvent(Mmachine* m, int64_t window, int64_t) { return fireReflex(m, window, 1); }
int getBufferStereoBeforeUpdateEvent(Mmachine* m, int64_t window, int64_t) { return fireReflex(m, window, 2); }
int getBufferStereoUpdateParametersEvent(Mmachine* m, int64_t window, int64_t) { return fireReflex(m, window, 3); }
int getBufferStereoUpdatedEvent(Mmachine* m, int64_t window, int64_t) { return fireReflex(m, window, 4); }
// These forms are for callers that hold only the window: the machine comes from the plugin state,
// and the handle is the same address OBJcreate was given.
int QV7firePreRender(SWindow* window) { return getBufferPreRenderEvent(QV7plugin.machine, handleOf(window), 0); }
int QV7firePostRender(SWindow* window) { return getBufferPostRenderEvent(QV7plugin.machine, handleOf(window), 0); }
int QV7fireStereoBeforeUpdate(SWindow* window)
{
  return getBufferStereoBeforeUpdateEvent(QV7plugin.machine, handleOf(window), 0);
}
int QV7fireStereoUpdateParameters(SWindow* window)
{
  return getBufferStereoUpdateParametersEvent(QV7plugin.machine, handleOf(window), 0);
}
int QV7fireStereoUpdated(SWindow* window) { return getBufferStereoUpdatedEvent(QV7plugin.machine, handleOf(window), 0); }

int createQV7Buffer(Mmachine* m, int64_t parent, void* nativeWindow, int width, int height, const std::string& name)
{
  SWindow* window = nullptr;
  try {
    QV7ww.MMechostr(16, " > Initializing QV7Engine Window\n");
    QV7ww.MMechostr(16, " > Create Render Window\n");
    const void* handle = nativeWindow;
    window = kivoRoot->CreateRenderWindow(handle, name, width, height, "default");
    QV7ww.MMechostr(16, " > Window is created\n");
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.getDescription().c_str());
    // An engine failure is an ordinary nil answer with code 0; only a failed push below returns
    // -1.
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  // Stack: channel; the block goes above it.
  if (QV7ww.MMpushPointer(m, window) < 0) {
    // No script object owns the window yet, so no destroy callback would ever delete it; it has to
    // go here.
    kivoRoot->DeleteRenderWindow(window);
    QV7ww.MMset(m, 0, NIL);
    return -1;
  }
  // Ties the buffer to the window object with the handle parent. The window's address becomes the
  // handle under which fireReflex later finds this object.
  return QV7ww.OBJcreate(m, bufferType(), handleOf(window), QV7ww.OBJtypebyname("OBJTYPWINDOW"), parent);
}

int destroyBufferOgre(Mmachine* m, int64_t, int32_t value)
{
  // Read before the next line clears the word. The clearing happens whether the window is deleted
  // now, later or not at all, so a script sees a dead buffer at once.
  SWindow* window = windowOf(m, value);
  QV7ww.MMclearPointer(m, value);
  if (!window || !kivoRoot) return 0;
  try {
    // Either the root is in its frame, or QV7BufferUpdate is drawing a window on its own. In both
    // cases the window may be in use further up the call stack, so it is only queued.
    if (kivoRoot->IsUpdating() || QV7plugin.drawing > 0)
      kivoRoot->DeferRenderWindowDeletion(window);
    else
      kivoRoot->DeleteRenderWindow(window);
  } catch (const Ogre::Exception& e) {
    // Reported but not passed on: the script object is going away in any case, so the result stays
    // 0.
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.getDescription().c_str());
  }
  return 0;
}

int checkGroupExists(const std::string& name)
{
  for (const Ogre::String& group : Ogre::ResourceGroupManager::getSingleton().getResourceGroups())
    if (group == name) return 1;
  return 0;
}

int checkGroupProtected(const std::string& name)
{
  if (name == Ogre::RGN_DEFAULT || name == Ogre::RGN_INTERNAL || name == Ogre::RGN_AUTODETECT) return 1;
  if (name == "Bootstrap" || name == "Hydrax" || name == "SkyX") return 1;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test: QV7/InternalFoo is protected, My/QV7/Internal is not.
  return name.rfind("QV7/Internal", 0) == 0 ? 1 : 0;
}
