// The log package: its object type, its event and listener, and the one
// native that hangs a callback on the renderer's log lines.
#include <OgreException.h>
#include <OgreLog.h>

#include <algorithm>
#include <memory>
#include <string>

#include "kernel/native.h"
#include "plugins/plugin_outbox.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_standins.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_log_natives.h"

QV7logPackage QV7logPkg;

namespace {

int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Lines posted and not handled yet, by number (the event's second word).
PluginOutbox<std::string> outbox;

// Told by the root on whichever thread logged, under the root's listener
// lock: it only copies and posts. Its event and root never change.
class KivoLogEventsListener final : public QV7::SLogListener {
 public:
  KivoLogEventsListener(int event, int64_t root) : event_(event), root_(root) {}
  void messageLogged(const std::string& message) override
  {
    QV7ww.OBJpostEvent(event_, root_, outbox.put(std::make_unique<std::string>(message)));
  }

 private:
  const int event_;
  const int64_t root_;
};

KivoLogEventsListener* listener = nullptr;

// Stack: channel, callback, user value, level (top). The one object is
// made on the first call's channel and kept by later calls, whose callback
// replaces the one before.
int QV7CbLogs(Mmachine* m)
{
  constexpr int argc = 4;
  if (QV7args::arg(m, argc, 0) == NIL || !kivoRoot) return QV7args::answer(m, argc, NIL);
  const int64_t root = handleOf(kivoRoot);
  int32_t object;
  if (const int32_t record = QV7ww.OBJfindTH(m, QV7logPkg.type, root); record >= 0) {
    object = QV7ww.MMfetch(m, record, 0);
  } else {
    // A copy of the channel above the arguments becomes the new object.
    const int32_t depth = QV7ww.MMgetPP(m);
    if (QV7ww.MMpush(m, QV7args::arg(m, argc, 0)) < 0 || QV7ww.MMpushPointer(m, kivoRoot) < 0 ||
        QV7ww.OBJcreate(m, QV7logPkg.type, root, -1, 0) < 0) {
      QV7ww.MMsetPP(m, depth);
      QV7args::answer(m, argc, NIL);
      return -1;
    }
    object = QV7ww.MMpull(m);
  }
  // The renderer's levels run from 1 (trivial) to 4 (critical); nil is 2.
  const int level = std::clamp(QV7args::intOf(QV7ww.MMpull(m), 2), 1, 4);
  kivoRoot->SetLogMask(static_cast<Ogre::LogMessageLevel>(level));
  // Stack: channel, callback, user value (top); nothing below allocates
  // until the object stands in the channel's place.
  kivoRoot->SetLogEnable(QV7ww.MMget(m, 1) != NIL);
  QV7ww.MMset(m, 2, object);
  QV7ww.OBJaddreflex(m, QV7logPkg.type, 0);
  QV7ww.MMset(m, 0, ITOO(1));
  return 0;
}

const NativeDefinition kRows[QV7_LOG_ROWS] = {
    {"QV7Logs", -3, nullptr, nullptr},
    {"QV7CbLogs", 4, "fun [Chn fun [S u0] u1 u0 I] I", QV7CbLogs},
};

}  // namespace

int getLogCallback(Mmachine* m, int64_t root, int64_t number)
{
  const std::unique_ptr<std::string> line = outbox.take(number);
  if (!line || !kivoRoot) return -1;
  // Stack after the start: channel, callback, object, user value (top);
  // the line takes the object's place.
  const int32_t depth = QV7ww.MMgetPP(m);
  if (QV7ww.OBJbeginreflex(m, QV7logPkg.type, root, 0) != 0) return -1;
  if (QV7ww.Mpushstrbloc(m, line->c_str()) < 0) {
    QV7ww.MMsetPP(m, depth);
    return -1;
  }
  const int32_t text = QV7ww.MMpull(m);
  QV7ww.MMset(m, 1, text);
  return QV7ww.OBJcallreflex(m, 0);
}

int destroyLogs(Mmachine* m, int64_t, int32_t value)
{
  if (kivoRoot) kivoRoot->SetLogEnable(false);
  QV7ww.MMclearPointer(m, value);
  return 0;
}

int KIVOloadLogs(Mmachine* m, CBmachine*)
{
  KIVOfreeLogs();  // what a load without a free after it left
  QV7logPkg = QV7logPackage();
  QV7logPkg.type = QV7ww.OBJregister(1, 1, destroyLogs, "QV7_LOGS");
  QV7logPkg.event = QV7ww.OBJgetUserEvent();
  QV7ww.OBJdefEvent(QV7logPkg.event, getLogCallback);
  QV7logsFollowRoot();
  return QV7ww.PKhardpak2(m, "QV7Log.pkg", QV7_LOG_ROWS, kRows);
}

namespace {

// Takes the listener from the root and deletes it. Once the root's remove
// returns no thread tells the listener any more; a listener the root does
// not hold is the renderer's exception, of no concern.
void dropListener()
{
  if (listener && kivoRoot) {
    try {
      kivoRoot->RemoveLogListener(listener);
    } catch (const Ogre::Exception&) {
    }
  }
  delete listener;
  listener = nullptr;
  QV7logPkg.listener = nullptr;
}

}  // namespace

void QV7logsLeaveRoot(Mmachine* m)
{
  if (!kivoRoot || QV7logPkg.type < 0) return;
  // The object holds the root that goes; lines already posted for it find
  // no object and are freed by the handler.
  QV7ww.OBJdelTH(m, QV7logPkg.type, handleOf(kivoRoot));
  dropListener();
}

void QV7logsFollowRoot()
{
  if (listener || !kivoRoot || QV7logPkg.event < 0) return;
  listener = new KivoLogEventsListener(QV7logPkg.event, handleOf(kivoRoot));
  QV7logPkg.listener = listener;
  try {
    kivoRoot->AddLogListener(listener);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.getDescription().c_str());
  }
}

int KIVOfreeLogs()
{
  dropListener();
  outbox.clear();
  return 0;
}
