// The "speech" plug-in: the package "SpeechEngine", speaking objects of
// type ObjSpeech (a pointer block holding the Speech) and recognition
// objects of type ObjRecognition (holding the Recognition); the native
// object's address is also the object's handle. What their threads post
// reaches the script as events whose hooks fire the object's reflexes on
// the VM thread.
//
// Invariants: every native object has a serial number never used again,
// known from its creation to its destruction. Each posted event carries a
// record held in the outbox under its number (the event's second word);
// the record holds the serial the object had when it posted, and a hook
// fires only while a live object at that address has that serial (an
// object destroyed and another made in one frame may get the same address).
// Records never handled are freed at unload.
#include "plugins/speech/speech_plugin.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "plugins/plugin_outbox.h"
#include "plugins/plugin_table.h"
#include "plugins/speech/recognition.h"
#include "plugins/speech/speech.h"
#include "plugins/speech/speech_events.h"

namespace {

// Bound at load before anything else runs there; the natives, the hooks and the posting threads
// call the kernel through it.
PluginKernel ww;

// Reflex indexes, not event numbers: they run from 0 without gaps because OBJregister is given
// only their count, KIVO_SPEECH_NB_CB. The event numbers are handed out by the kernel at load, and
// each hook ties one of them to its index here.
constexpr int KIVO_SPEECH_START_CB = 0;
constexpr int KIVO_SPEECH_END_CB = 1;
constexpr int KIVO_SPEECH_WORD_CB = 2;
constexpr int KIVO_SPEECH_TEXT_CB = 3;
constexpr int KIVO_SPEECH_TEXTEXT_CB = 4;
constexpr int KIVO_SPEECH_PHONEME_CB = 5;
constexpr int KIVO_SPEECH_VISEME_CB = 6;
constexpr int KIVO_SPEECH_VISEME_PRESTON_CB = 7;
constexpr int KIVO_SPEECH_BUFFER_CB = 8;
constexpr int KIVO_SPEECH_CUSTOM_CB = 9;
constexpr int KIVO_SPEECH_NB_CB = 10;
// A separate range for the recognition type, again from 0. An index only has meaning together with
// the object type it is used with, so 0 is the end reflex here and the start reflex for a speaking
// object.
constexpr int KIVO_RECO_END_CB = 0;
constexpr int KIVO_RECO_TEXT_CB = 1;
constexpr int KIVO_RECO_START_CB = 2;
constexpr int KIVO_RECO_PARTIAL_TEXT_CB = 3;
constexpr int KIVO_RECO_TEXTS_ALT_CB = 4;
constexpr int KIVO_RECO_NB_CB = 5;

// The plug-in's state, reset at load; VM thread only.
struct SpeechPluginState {
  int OBJSPEECHKIVO = -1;
  int OBJRECOKIVO = -1;
  // Incremented before use, so the first object gets 1 and 0 stays free to mean "no known object".
  // It restarts with each load, which is why the load entry also empties the serials and the
  // outbox: an old record could otherwise match a new object.
  uint64_t lastSerial = 0;
  void reset() { *this = SpeechPluginState(); }
};
SpeechPluginState S;

// Serials of the live native objects: written on the VM thread, read by
// the posting threads.
std::mutex serialsLock;
// The key is compared as an address and not followed, so looking up an object that is already gone
// is allowed.
std::map<const void*, uint64_t> serials;

// One posted event's record.
struct SpeechPosted {
  uint64_t serial = 0;  // of the object when it posted; 0 for none known
  int32_t codePoint = 0;
  std::unique_ptr<cbData> data;
  std::unique_ptr<SpeechCustomTag> tag;
};
// Owns each record between the post and its hook. The id returned by put travels in the event, and
// take hands ownership to the hook that receives that id.
PluginOutbox<SpeechPosted> outbox;

// Handle and address are the same number; both casts go through intptr_t so that objectAt gives
// back exactly the pointer handleOf was given.
int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
void* objectAt(int64_t handle) { return reinterpret_cast<void*>(static_cast<intptr_t>(handle)); }

uint64_t serialOf(const void* object)
{
  // Returns the number by value, so nothing refers into the map once the lock is released. An
  // unknown address gives 0.
  std::lock_guard<std::mutex> hold(serialsLock);
  auto it = serials.find(object);
  return it == serials.end() ? 0 : it->second;
}
uint64_t remember(const void* object)
{
  // The serial tells apart two objects that share an address. If object 1 dies and a new one lands
  // in the same place as number 3, records still carrying 1 no longer match. Anything posted
  // before this call carries 0 and is dropped by liveRecord.
  std::lock_guard<std::mutex> hold(serialsLock);
  return serials[object] = ++S.lastSerial;
}
// Called once the object is deleted (its threads joined, so nothing posts
// any more): only its address is kept, as the key.
void forget(uintptr_t address)
{
  std::lock_guard<std::mutex> hold(serialsLock);
  serials.erase(reinterpret_cast<const void*>(address));
}
uintptr_t addressOf(const void* object) { return reinterpret_cast<uintptr_t>(object); }

// The record of an event, given up by its poster.
std::unique_ptr<SpeechPosted> adopt(int event, void* record)
{
  // Moves the raw pointer into the member that fits the event, so that from here on dropping the
  // SpeechPosted frees the right type. The order of tests mirrors speechFreeRecord. An event
  // without a record leaves data null, which the pushers have to allow for.
  auto posted = std::make_unique<SpeechPosted>();
  if (event == SPEECH_PHONEME_CB)
    posted->codePoint = speechCodeOf(record);
  else if (event == SPEECH_CUSTOM_CB)
    posted->tag.reset(static_cast<SpeechCustomTag*>(record));
  else
    posted->data.reset(static_cast<cbData*>(record));
  return posted;
}

int postWithSerial(int event, void* object, uint64_t serial, void* record)
{
  // Runs on the posting thread. The serial is the one the object had at that moment, not when the
  // hook runs, since the object may be replaced in between.
  std::unique_ptr<SpeechPosted> posted = adopt(event, record);
  posted->serial = serial;
  // The record goes into the outbox before the event is posted: the VM thread may handle the event
  // at once, and its hook must then find the id.
  const int64_t id = outbox.put(std::move(posted));
  return ww.OBJpostEvent(event, handleOf(object), id);
}

// The poster the speaking and recognition threads use.
int kernelPost(int event, void* object, void* record) { return postWithSerial(event, object, serialOf(object), record); }

// spdlog's default logger writes into the run's log.
using EchoFunction = int (*)(int, const char*, ...);
// The mutex in base_sink lets the VM thread and the worker threads log at the same time: sink_it_
// runs for one message at a time.
class RunLogSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RunLogSink(EchoFunction echo) : echo_(echo) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override
  {
    // The payload is a view without a closing zero byte, so it is copied before being used as a C
    // string.
    const std::string text(msg.payload.data(), msg.payload.size());
    // The message is an argument and not the format, so a percent sign inside it is printed as it
    // is.
    echo_(16, "%s\n", text.c_str());
  }
  void flush_() override {}

 private:
  EchoFunction echo_;
};

void installLogSink(CBmachine* table)
{
  // The slot's type is not checked: it must hold a function with EchoFunction's exact signature,
  // variadic part included. Replacing the default logger sends plain spdlog calls here, and the
  // info level drops debug and trace messages.
  auto sink = std::make_shared<RunLogSink>(reinterpret_cast<EchoFunction>(table->slot[31]));
  auto logger = std::make_shared<spdlog::logger>("speech", sink);
  logger->set_level(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

// ---- hooks ------------------------------------------------------------------------------------

// The record of event id when the object at handle still is the one that
// posted it (and, for a speaking object that asks, still plays); else null,
// the record freed.
std::unique_ptr<SpeechPosted> liveRecord(int64_t handle, int64_t id, bool mustPlay)
{
  // Taken before any test, so each early return below frees the record through the unique_ptr and
  // leaves nothing behind in the outbox.
  std::unique_ptr<SpeechPosted> posted = outbox.take(id);
  // The test for serial 0 is needed apart from the comparison: serialOf also gives 0 for an
  // address it does not know, and 0 == 0 would let an event through for an object that is gone.
  if (!posted || handle == 0 || posted->serial == 0 || serialOf(objectAt(handle)) != posted->serial) return nullptr;
  // The pointer may be followed only after the serial matched. Objects are deleted on the VM
  // thread, where this also runs, so it cannot vanish between the two tests. The cast holds for
  // speaking objects only.
  if (mustPlay && !static_cast<Speech*>(objectAt(handle))->IsPlaying()) return nullptr;
  return posted;
}

// Pushes the event's values after OBJbeginreflex; 0 or a push's status.
using Pusher = int (*)(Mmachine*, SpeechPosted&);

// Calls one reflex of one object: begin, push the values, call. count must equal the number of
// values the pusher leaves on the stack, for instance 2 for pushTextAndMilliseconds and 0 with a
// null pusher.
int fire(Mmachine* m, int type, int64_t handle, int reflex, SpeechPosted& posted, Pusher push, int count)
{
  const int32_t pp = m->pp;
  // A non-zero status means there is no call to make. The event then counts as handled, and since
  // the pushers have not run, there is nothing to undo.
  if (ww.OBJbeginreflex(m, type, handle, reflex) != 0) return 0;
  if (push) {
    if (int rc = push(m, posted)) {
      m->pp = pp;  // nothing of the half-made call stays on the stack
      return rc;
    }
  }
  return ww.OBJcallreflex(m, count);
}

// a is the handle the event was posted with and b the outbox id. The record stays owned here until
// the reflex returns, so pushers can read it by reference; it is freed on the way out.
int speechHook(Mmachine* m, int64_t a, int64_t b, int reflex, bool mustPlay, Pusher push, int count)
{
  std::unique_ptr<SpeechPosted> posted = liveRecord(a, b, mustPlay);
  if (!posted) return 0;
  return fire(m, S.OBJSPEECHKIVO, a, reflex, *posted, push, count);
}

int recognitionHook(Mmachine* m, int64_t a, int64_t b, int reflex, Pusher push, int count)
{
  // mustPlay has to stay false: liveRecord would otherwise treat the Recognition as a Speech.
  std::unique_ptr<SpeechPosted> posted = liveRecord(a, b, false);
  if (!posted) return 0;
  return fire(m, S.OBJRECOKIVO, a, reflex, *posted, push, count);
}

// An event without data pushes an empty string, keeping the number of pushed values equal to
// count. The text ends at its first zero byte.
int pushText(Mmachine* m, SpeechPosted& p) { return ww.Mpushstrbloc(m, p.data ? p.data->text.c_str() : ""); }

int pushTextAndMilliseconds(Mmachine* m, SpeechPosted& p)
{
  if (int rc = pushText(m, p)) return rc;
  return ww.MMpush(m, ITOO(p.data ? p.data->milliseconds : 0));
}

int pushCodePoint(Mmachine* m, SpeechPosted& p) { return ww.MMpush(m, ITOO(p.codePoint)); }

// A list built from the last item back, so it holds the items in order.
template <class Items, class PushItem>
int pushList(Mmachine* m, const Items& items, PushItem pushItem)
{
  // pushItem must leave exactly two values, which the deftab of 2 folds into one pair. After this
  // loop the stack holds one pair per item, the first item deepest.
  for (const auto& item : items) {
    if (int rc = pushItem(item)) return rc;
    if (int rc = ww.MMpush(m, ITOO(2))) return rc;
    if (int rc = ww.MBdeftab(m)) return rc;
  }
  // The list's end. From here each step folds the top two values into a cell of item and rest:
  // with A and B the stack A, B, nil becomes A, [B nil] and then [A [B nil]]. An empty list is
  // just this nil.
  if (int rc = ww.MMpush(m, NIL)) return rc;
  for (size_t i = 0; i < items.size(); i++) {
    if (int rc = ww.MMpush(m, ITOO(2))) return rc;
    if (int rc = ww.MBdeftab(m)) return rc;
  }
  return 0;
}

int pushVisemes(Mmachine* m, SpeechPosted& p)
{
  // Being a named vector, it lets the conditional below yield a reference in both cases, so the
  // items are not copied.
  static const std::vector<std::pair<std::string, int32_t>> none;
  return pushList(m, p.data ? p.data->items : none, [m](const std::pair<std::string, int32_t>& item) {
    if (int rc = ww.Mpushstrbloc(m, item.first.c_str())) return rc;
    return ww.MMpush(m, ITOO(item.second));
  });
}

int pushAlternatives(Mmachine* m, SpeechPosted& p)
{
  static const std::vector<pTextRec*> none;
  return pushList(m, p.data ? p.data->alternatives : none, [m](const pTextRec* r) {
    if (int rc = ww.Mpushstrbloc(m, r->text.c_str())) return rc;
    // A confidence that is not a number reaches the script as nil instead of a float.
    return ww.MMpush(m, std::isnan(r->confidence) ? NIL : FTOO(r->confidence));
  });
}

int pushBytes(Mmachine* m, SpeechPosted& p)
{
  // The conditional makes a temporary string, a copy of the bytes, and the reference keeps it
  // alive to the end of the function, past the use of data() below.
  const std::string& bytes = p.data ? p.data->bytes : std::string();
  // The length is passed along because samples contain zero bytes, at which Mpushstrbloc would see
  // the end of the text.
  return ww.Mpushstrblocn(m, bytes.data(), static_cast<int32_t>(bytes.size()));
}

int pushTag(Mmachine* m, SpeechPosted& p)
{
  // Three values are promised to the call, so a missing tag is an error rather than a shorter
  // push; fire puts the stack back and returns this status.
  if (!p.tag) return -1;
  if (int rc = ww.Mpushstrbloc(m, p.tag->name.c_str())) return rc;
  if (int rc = ww.Mpushstrbloc(m, p.tag->value.c_str())) return rc;
  return ww.MMpush(m, ITOO(p.tag->milliseconds));
}

int getSpeechStartCb(Mmachine* m, int64_t a, int64_t b)
{
  return speechHook(m, a, b, KIVO_SPEECH_START_CB, false, nullptr, 0);
}
// Must not ask for a playing object: the flag behind IsPlaying may already be down when this event
// is handled, and the script would then miss the end.
int getSpeechEndCb(Mmachine* m, int64_t a, int64_t b) { return speechHook(m, a, b, KIVO_SPEECH_END_CB, false, nullptr, 0); }
// Words and plain visemes reach no script: their records are only freed.
int getSpeechWordCb(Mmachine*, int64_t, int64_t b)
{
  outbox.take(b);
  return 0;
}
int getSpeechVisemeCb(Mmachine*, int64_t, int64_t b)
{
  outbox.take(b);
  return 0;
}
int getSpeechTextCb(Mmachine* m, int64_t a, int64_t b)
{
  // Asks for a playing object, so a text posted before a Stop but handled after it no longer
  // reaches the script.
  return speechHook(m, a, b, KIVO_SPEECH_TEXT_CB, true, pushText, 1);
}
int getSpeechTextExtCb(Mmachine* m, int64_t a, int64_t b)
{
  return speechHook(m, a, b, KIVO_SPEECH_TEXTEXT_CB, true, pushTextAndMilliseconds, 2);
}
int getSpeechPhonemeCb(Mmachine* m, int64_t a, int64_t b)
{
  return speechHook(m, a, b, KIVO_SPEECH_PHONEME_CB, true, pushCodePoint, 1);
}
int getSpeechVisemePrestonCb(Mmachine* m, int64_t a, int64_t b)
{
  return speechHook(m, a, b, KIVO_SPEECH_VISEME_PRESTON_CB, true, pushVisemes, 1);
}
int getSpeechBufferCb(Mmachine* m, int64_t a, int64_t b)
{
  return speechHook(m, a, b, KIVO_SPEECH_BUFFER_CB, true, pushBytes, 1);
}
int getSpeechCustomEventCb(Mmachine* m, int64_t a, int64_t b)
{
  return speechHook(m, a, b, KIVO_SPEECH_CUSTOM_CB, true, pushTag, 3);
}
int getRecognitionEndCb(Mmachine* m, int64_t a, int64_t b)
{
  return recognitionHook(m, a, b, KIVO_RECO_END_CB, nullptr, 0);
}
int getRecognitionTextCb(Mmachine* m, int64_t a, int64_t b)
{
  return recognitionHook(m, a, b, KIVO_RECO_TEXT_CB, pushText, 1);
}
int getRecognitionTextPartialCb(Mmachine* m, int64_t a, int64_t b)
{
  return recognitionHook(m, a, b, KIVO_RECO_PARTIAL_TEXT_CB, pushText, 1);
}
int getRecognitionTextsAltCb(Mmachine* m, int64_t a, int64_t b)
{
  return recognitionHook(m, a, b, KIVO_RECO_TEXTS_ALT_CB, pushAlternatives, 1);
}
int getRecognitionStartCb(Mmachine* m, int64_t a, int64_t b)
{
  return recognitionHook(m, a, b, KIVO_RECO_START_CB, nullptr, 0);
}

// ---- destroy callbacks -----------------------------------------------------------------------

int destroySpeechObj(Mmachine* m, int64_t, int32_t value)
{
  if (auto* s = static_cast<Speech*>(ww.MMreadPointer(m, value))) {
    // Taken as an integer before the delete, since a pointer's own value may not be relied on once
    // its object is deleted.
    const uintptr_t address = addressOf(s);
    delete s;  // stops speaking, its thread joined
    forget(address);
  }
  // The script may still hold the value after this. With the pointer cleared, speechOf reads null
  // from it and the natives answer nil instead of touching the deleted object.
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ObjSpeech destroyed.\n");
  return 0;
}

int destroyRecognitionObj(Mmachine* m, int64_t, int32_t value)
{
  if (auto* r = static_cast<Recognition*>(ww.MMreadPointer(m, value))) {
    const uintptr_t address = addressOf(r);
    delete r;  // its thread joined
    forget(address);
  }
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ObjRecognition destroyed.\n");
  return 0;
}

// ---- natives ----------------------------------------------------------------------------------

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  // Pulls n - 1 values and overwrites the last: with n = 2 the top goes and the object's slot
  // takes v; with n = 1 nothing is pulled. Arguments must be read before this call.
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

// The native object of a script value: null for nil (after its line) and
// for one destroyed.
Speech* speechOf(Mmachine* m, int32_t obj)
{
  if (obj == NIL) {
    ww.MMechostr(16, "ObjSpeech NIL\n");
    return nullptr;
  }
  return static_cast<Speech*>(ww.MMreadPointer(m, obj));
}
Recognition* recognitionOf(Mmachine* m, int32_t obj)
{
  if (obj == NIL) {
    ww.MMechostr(16, "ObjRecognition NIL\n");
    return nullptr;
  }
  return static_cast<Recognition*>(ww.MMreadPointer(m, obj));
}

// A text argument, up to its first zero byte; nil is empty.
std::string textOf(Mmachine* m, int32_t s) { return s == NIL ? std::string() : std::string(ww.MMstartstr(m, OTOP(s))); }

std::string espeakDataDir()
{
  // Without the kernel's value the path becomes "/piper/espeak-ng-data", from the root; Speech
  // uses the directory only when it exists.
  const char* dir = static_cast<const char*>(ww.SCgetExtra("kivoExecDir"));
  return std::string(dir ? dir : "") + "/piper/espeak-ng-data";
}

// With the channel then the new pointer block on top: the object made, or
// the native object destroyed and nil left.
template <class Native>
int createObject(Mmachine* m, int type, Native* object)
{
  // The object must already have its serial, and only the channel may be left of the native's
  // arguments. On failure the channel's slot becomes nil, so the native still leaves exactly one
  // value.
  if (ww.MMpushPointer(m, object) != 0) {
    const uintptr_t address = addressOf(object);
    delete object;
    forget(address);
    ww.MMset(m, 0, NIL);
    return -1;
  }
  // The native address is given as the handle, the same number kernelPost puts in the events,
  // which is how a hook gets back to this object.
  const int status = ww.OBJcreate(m, type, handleOf(object), 0, 0);
  if (status != 0) {
    // No object holds it: it goes now, its thread with it.
    const uintptr_t address = addressOf(object);
    delete object;
    forget(address);
    // The pointer block is removed first so that nil lands in the channel's slot and not on top of
    // it.
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
  }
  return status;
}

int _CRSpeech(Mmachine* m)
{
  auto* s = new Speech(espeakDataDir());
  // Numbered before any script can reach the object, so whatever a later Play makes its thread
  // post carries a valid serial.
  remember(s);
  return createObject(m, S.OBJSPEECHKIVO, s);
}

int _DSSpeech(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) {
    ww.MMechostr(16, "ObjSpeech NIL\n");
    return 0;
  }
  // The native object is not deleted here: that is the job of destroySpeechObj, the callback
  // registered with the type.
  ww.OBJdelTM(m, S.OBJSPEECHKIVO, obj);
  ww.MMset(m, 0, ITOO(1));
  return 0;
}

// A command on a live speaking object: 1, else nil.
template <class Command>
int speechCommand(Mmachine* m, int n, Command command)
{
  // The object was pushed first, so it lies under the other arguments at index n - 1. Callers must
  // have copied those arguments already; the command runs before result drops them.
  Speech* s = speechOf(m, ww.MMget(m, n - 1));
  if (!s) return result(m, n, NIL);
  command(s);
  return result(m, n, ITOO(1));
}

int _SetSpeechText(Mmachine* m)
{
  // A nil text is not refused: it goes on as an empty string and the answer is still 1.
  const std::string text = textOf(m, ww.MMget(m, 0));
  return speechCommand(m, 2, [&](Speech* s) { s->SetSpeechText(text); });
}
int _AddSpeechText(Mmachine* m)
{
  const std::string text = textOf(m, ww.MMget(m, 0));
  return speechCommand(m, 2, [&](Speech* s) { s->AddSpeechText(text); });
}
int _SetSpeechRate(Mmachine* m)
{
  const int32_t rate = ww.MMget(m, 0);
  // Checked here because nil has no integer value for OTOI to give.
  if (rate == NIL) {
    ww.MMechostr(16, "ObjSpeech NIL\n");
    return result(m, 2, NIL);
  }
  return speechCommand(m, 2, [&](Speech* s) { s->SetRateSpeech(OTOI(rate)); });
}
int _PlaySpeech(Mmachine* m)
{
  return speechCommand(m, 1, [](Speech* s) { s->Play(); });
}
int _PauseSpeech(Mmachine* m)
{
  return speechCommand(m, 1, [](Speech* s) { s->Pause(true); });
}
int _ResumeSpeech(Mmachine* m)
{
  return speechCommand(m, 1, [](Speech* s) { s->Pause(false); });
}
int _StopSpeech(Mmachine* m)
{
  return speechCommand(m, 1, [](Speech* s) { s->Stop(); });
}

int _SetSpeechVoice(Mmachine* m)
{
  const int32_t name = ww.MMget(m, 0);
  Speech* s = speechOf(m, ww.MMget(m, 1));
  // The object was looked up first, so a nil object gets its log line even when the name is nil as
  // well. A nil or empty name leaves the voice as it was.
  if (!s || name == NIL) return result(m, 2, NIL);
  const std::string text = textOf(m, name);
  if (text.empty()) return result(m, 2, NIL);
  s->SetSpeechVoiceName(text);
  return result(m, 2, ITOO(1));
}

int _SetSpeechVoiceModel(Mmachine* m)
{
  const int32_t path = ww.MMget(m, 0);
  Speech* s = speechOf(m, ww.MMget(m, 1));
  if (!s) return result(m, 2, NIL);
  if (path == NIL) {
    ww.MMechostr(16, "Voice file is NIL\n");
    return result(m, 2, NIL);
  }
  const std::string text = textOf(m, path);
  // An empty path is refused like a nil one, without a log line, and the current model stays.
  if (text.empty()) return result(m, 2, NIL);
  s->SetSpeechVoice(text);
  return result(m, 2, ITOO(1));
}

int _GetSpeechRate(Mmachine* m)
{
  Speech* s = speechOf(m, ww.MMget(m, 0));
  return result(m, 1, s ? ITOO(s->GetRateSpeech()) : NIL);
}
int _GetSpeechVoiceSampleRate(Mmachine* m)
{
  Speech* s = speechOf(m, ww.MMget(m, 0));
  return result(m, 1, s ? ITOO(s->GetSpeechVoiceSampleRate()) : NIL);
}
int _GetSpeechVoice(Mmachine* m)
{
  Speech* s = speechOf(m, ww.MMget(m, 0));
  // A copy, so the push below does not depend on the object. An empty path, whether from a missing
  // object or from no model set, gives nil.
  const std::string path = s ? s->GetSpeechVoice() : std::string();
  if (path.empty()) return result(m, 1, NIL);
  // The object is pulled first because Mpushstrbloc adds a value; the native then leaves just the
  // string.
  ww.MMpull(m);
  return ww.Mpushstrbloc(m, path.c_str());
}

int _GetSpeechVoices(Mmachine* m)
{
  // Arguments come off last first: the integer, then the object. A nil integer counts as 0.
  const int32_t which = ww.MMpull(m);
  Speech* s = speechOf(m, ww.MMpull(m));
  std::vector<std::string> names;
  if (s) names = s->GetVoices(which == NIL ? 0 : OTOI(which));
  // Names are pushed in order, then nil, and folded from the top: "a", "b", nil becomes [b nil]
  // and then [a [b nil]]. Unlike in pushList each item is a single value, so no pair is made
  // first. A missing object gives nil, the empty list.
  for (const std::string& name : names)
    if (int rc = ww.Mpushstrbloc(m, name.c_str())) return rc;
  if (int rc = ww.MMpush(m, NIL)) return rc;
  for (size_t i = 0; i < names.size(); i++) {
    if (int rc = ww.MMpush(m, ITOO(2))) return rc;
    if (int rc = ww.MBdeftab(m)) return rc;
  }
  return 0;
}

int _SetSpeechVolume(Mmachine* m)
{
  const int32_t volume = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  ww.MMechostr(16, obj == NIL || volume == NIL ? "ObjSpeech NIL\n" : "ObjSpeech Not implemented\n");
  return result(m, 2, NIL);
}
int _GetSpeechVolume(Mmachine* m)
{
  ww.MMechostr(16, ww.MMget(m, 0) == NIL ? "ObjSpeech NIL\n" : "ObjSpeech Not implemented\n");
  return result(m, 1, NIL);
}

int _CRRecognition(Mmachine* m)
{
  ww.MMechostr(2, "_CRRecognition is deprecated, use _CRRecognition2 instead.\n");
  return result(m, 1, NIL);
}

int _CRRecognition2(Mmachine* m)
{
  // The initialisers run left to right, so the top string lands in unused and the one below in
  // path; the channel stays for createObject. Despite its name, unused is handed to Recognition as
  // its second argument, and a nil there refuses the creation.
  const int32_t unused = ww.MMpull(m), path = ww.MMpull(m);
  if (path == NIL || unused == NIL) return result(m, 1, NIL);
  auto* r = new Recognition(std::string(ww.MMstartstr(m, OTOP(path))), textOf(m, unused));
  if (!r->initializeObjects()) {
    ww.MMechostr(16, "_CRRecognition2 failed!\n");
    // Plain delete without forget: the object has no serial yet, as remember comes only after this
    // succeeds.
    delete r;
    return result(m, 1, NIL);
  }
  remember(r);
  return createObject(m, S.OBJRECOKIVO, r);
}

int _DSRecognition(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return 0;
  ww.OBJdelTM(m, S.OBJRECOKIVO, obj);
  ww.MMset(m, 0, ITOO(1));
  return 0;
}

template <class Command>
int recognitionCommand(Mmachine* m, int n, Command command)
{
  Recognition* r = recognitionOf(m, ww.MMget(m, n - 1));
  if (!r) return result(m, n, NIL);
  command(r);
  return result(m, n, ITOO(1));
}

int _FillRecognitionBuffer(Mmachine* m)
{
  const int32_t audio = ww.MMget(m, 0);
  if (audio == NIL) return result(m, 2, NIL);
  // The string is read in place, not copied first. It is still on the stack while fillAudioBuffer
  // runs, because recognitionCommand drops the arguments only afterwards.
  return recognitionCommand(m, 2, [&](Recognition* r) {
    // Every byte of the string, zero bytes included.
    r->fillAudioBuffer(ww.MMstartstr(m, OTOP(audio)), static_cast<size_t>(ww.MMsizestr(m, OTOP(audio))));
  });
}
int _ClearRecognitionBuffer(Mmachine* m)
{
  return recognitionCommand(m, 1, [](Recognition* r) { r->clearAudioBuffer(); });
}
int _AddRecognitionWord(Mmachine* m)
{
  const int32_t second = ww.MMget(m, 0), first = ww.MMget(m, 1);
  if (second == NIL || first == NIL) return result(m, 3, NIL);
  const std::string word = textOf(m, second);
  // The first string only has to be present and not empty; the second one is the word that gets
  // added.
  if (word.empty() || textOf(m, first).empty()) return result(m, 3, NIL);
  return recognitionCommand(m, 3, [&](Recognition* r) { r->AddWord(true, word); });
}
int _ResetRecognitionWords(Mmachine* m)
{
  return recognitionCommand(m, 1, [](Recognition* r) { r->ResetWords(); });
}
int _SetRecogntionWordsConfidence(Mmachine* m)
{
  const int32_t w = ww.MMget(m, 0);
  // Nil and negative values end up as 0: -0.5 gives 0, while 0.7 passes unchanged. There is no
  // upper limit here.
  const float f = w == NIL ? 0.f : OTOF(w);
  const float confidence = f > 0 ? f : 0.f;  // NaN is not above 0 either
  return recognitionCommand(m, 2, [&](Recognition* r) { r->setGrammarConfidence(confidence); });
}
int _SetRecogntionVolume(Mmachine* m)
{
  return recognitionCommand(m, 2, [](Recognition*) {});
}
int _GetRecogntionVolume(Mmachine* m)
{
  Recognition* r = recognitionOf(m, ww.MMget(m, 0));
  return result(m, 1, r ? ITOO(r->getVolume()) : NIL);
}

// The reflex setters: (object, callback, user value).
template <int Reflex>
int setSpeechReflex(Mmachine* m)
{
  // A native receives nothing but the machine, so the reflex index is fixed at compile time: each
  // callback setter in the table is its own instantiation. The three arguments are left on the
  // stack for OBJaddreflex.
  return ww.OBJaddreflex(m, S.OBJSPEECHKIVO, Reflex);
}
template <int Reflex>
int setRecognitionReflex(Mmachine* m)
{
  return ww.OBJaddreflex(m, S.OBJRECOKIVO, Reflex);
}

// args is joined in as a string literal, so it needs its leading space: " S I" gives "fun
// [ObjSpeech u0 S I] u1" inside the type. These types must agree in number and order with what the
// event's pusher leaves on the stack.
#define SPEECH_CB(args) "fun [ObjSpeech fun [ObjSpeech u0" args "] u1 u0] ObjSpeech"
#define RECO_CB(args) "fun [ObjRecognition fun [ObjRecognition u0" args "] u1 u0] ObjRecognition"

// Each row holds name, argument count, type and function. The count must match both the type and
// the n the function passes to result, or the stack ends up off by the difference. The two -3 rows
// name the object types and have no function.
const NativeDefinition natSpeech[] = {
    {"ObjSpeech", -3, nullptr, nullptr},
    {"ObjRecognition", -3, nullptr, nullptr},
    {"_CRSpeech", 1, "fun [Chn] ObjSpeech", _CRSpeech},
    {"_DSSpeech", 1, "fun [ObjSpeech] I", _DSSpeech},
    {"_SetSpeechText", 2, "fun [ObjSpeech S] I", _SetSpeechText},
    {"_AddSpeechText", 2, "fun [ObjSpeech S] I", _AddSpeechText},
    {"_SetSpeechVolume", 2, "fun [ObjSpeech I] I", _SetSpeechVolume},
    {"_GetSpeechVolume", 1, "fun [ObjSpeech] I", _GetSpeechVolume},
    {"_SetSpeechRate", 2, "fun [ObjSpeech I] I", _SetSpeechRate},
    {"_GetSpeechRate", 1, "fun [ObjSpeech] I", _GetSpeechRate},
    {"_PlaySpeech", 1, "fun [ObjSpeech] I", _PlaySpeech},
    {"_PauseSpeech", 1, "fun [ObjSpeech] I", _PauseSpeech},
    {"_ResumeSpeech", 1, "fun [ObjSpeech] I", _ResumeSpeech},
    {"_StopSpeech", 1, "fun [ObjSpeech] I", _StopSpeech},
    {"_CBSpeechStart", 3, SPEECH_CB(""), setSpeechReflex<KIVO_SPEECH_START_CB>},
    {"_CBSpeechEnd", 3, SPEECH_CB(""), setSpeechReflex<KIVO_SPEECH_END_CB>},
    {"_GetSpeechVoices", 2, "fun [ObjSpeech I] [S r1]", _GetSpeechVoices},
    {"_GetSpeechVoice", 1, "fun [ObjSpeech] S", _GetSpeechVoice},
    {"_SetSpeechVoice", 2, "fun [ObjSpeech S] I", _SetSpeechVoice},
    {"_GetSpeechVoiceSampleRate", 1, "fun [ObjSpeech] I", _GetSpeechVoiceSampleRate},
    {"_SetSpeechVoiceModel", 2, "fun [ObjSpeech P] I", _SetSpeechVoiceModel},
    {"_CBSpeechWord", 3, SPEECH_CB(" S"), setSpeechReflex<KIVO_SPEECH_WORD_CB>},
    {"_CBSpeechText", 3, SPEECH_CB(" S"), setSpeechReflex<KIVO_SPEECH_TEXT_CB>},
    {"_CBSpeechTextExt", 3, SPEECH_CB(" S I"), setSpeechReflex<KIVO_SPEECH_TEXTEXT_CB>},
    {"_CBSpeechPhoneme", 3, SPEECH_CB(" I"), setSpeechReflex<KIVO_SPEECH_PHONEME_CB>},
    {"_CBSpeechViseme", 3, SPEECH_CB(" I"), setSpeechReflex<KIVO_SPEECH_VISEME_CB>},
    {"_CBSpeechVisemePreston", 3, SPEECH_CB(" [[S I] r1]"), setSpeechReflex<KIVO_SPEECH_VISEME_PRESTON_CB>},
    {"_CBSpeechBuffer", 3, SPEECH_CB(" S"), setSpeechReflex<KIVO_SPEECH_BUFFER_CB>},
    {"_CBSpeechCustom", 3, SPEECH_CB(" S S I"), setSpeechReflex<KIVO_SPEECH_CUSTOM_CB>},
    {"_CRRecognition", 1, "fun [Chn] ObjRecognition", _CRRecognition},
    {"_CRRecognition2", 3, "fun [Chn P S] ObjRecognition", _CRRecognition2},
    {"_DSRecognition", 1, "fun [ObjRecognition] I", _DSRecognition},
    {"_FillRecognitionBuffer", 2, "fun [ObjRecognition S] I", _FillRecognitionBuffer},
    {"_ClearRecognitionBuffer", 1, "fun [ObjRecognition] I", _ClearRecognitionBuffer},
    {"_CBRecognitionEnd", 3, RECO_CB(""), setRecognitionReflex<KIVO_RECO_END_CB>},
    {"_CBRecognitionText", 3, RECO_CB(" S"), setRecognitionReflex<KIVO_RECO_TEXT_CB>},
    {"_CBRecognitionPartialText", 3, RECO_CB(" S"), setRecognitionReflex<KIVO_RECO_PARTIAL_TEXT_CB>},
    {"_CBRecognitionTextsAlt", 3, RECO_CB(" [[S F] r1]"), setRecognitionReflex<KIVO_RECO_TEXTS_ALT_CB>},
    {"_CBRecognitionStart", 3, RECO_CB(""), setRecognitionReflex<KIVO_RECO_START_CB>},
    {"_SetRecogntionVolume", 2, "fun [ObjRecognition I] I", _SetRecogntionVolume},
    {"_GetRecogntionVolume", 1, "fun [ObjRecognition] I", _GetRecogntionVolume},
    {"_AddRecognitionWord", 3, "fun [ObjRecognition S S] I", _AddRecognitionWord},
    {"_ResetRecognitionWords", 1, "fun [ObjRecognition] I", _ResetRecognitionWords},
    {"_SetRecogntionWordsConfidence", 2, "fun [ObjRecognition F] I", _SetRecogntionWordsConfidence},
};

int LoadSpeech(Mmachine* m)
{
  // The type number has to be stored before events can be handled, since speechHook passes it to
  // OBJbeginreflex.
  S.OBJSPEECHKIVO = ww.OBJregister(KIVO_SPEECH_NB_CB, 1, destroySpeechObj, "OBJSPEECHKIVO");
  // Pairs hold the address of each number, because the numbers themselves are only known once the
  // kernel hands them out in the loop below. A new event needs a row here; without one its number
  // stays -1.
  const std::pair<int*, OBJeventHook> speechEventHooks[] = {
      {&SPEECH_START_CB, getSpeechStartCb},
      {&SPEECH_END_CB, getSpeechEndCb},
      {&SPEECH_WORD_CB, getSpeechWordCb},
      {&SPEECH_TEXT_CB, getSpeechTextCb},
      {&SPEECH_TEXTEXT_CB, getSpeechTextExtCb},
      {&SPEECH_PHONEME_CB, getSpeechPhonemeCb},
      {&SPEECH_VISEME_CB, getSpeechVisemeCb},
      {&SPEECH_VISEME_PRESTON_CB, getSpeechVisemePrestonCb},
      {&SPEECH_BUFFER_CB, getSpeechBufferCb},
      {&SPEECH_CUSTOM_CB, getSpeechCustomEventCb},
  };
  for (const auto& [number, hook] : speechEventHooks) {
    *number = ww.OBJgetUserEvent();
    ww.OBJdefEvent(*number, hook);
  }
  S.OBJRECOKIVO = ww.OBJregister(KIVO_RECO_NB_CB, 1, destroyRecognitionObj, "OBJRECOKIVO");
  const std::pair<int*, OBJeventHook> recognitionEventHooks[] = {
      {&RECOGNITION_END_CB, getRecognitionEndCb},
      {&RECOGNITION_TEXT_CB, getRecognitionTextCb},
      {&RECOGNITION_PARTIAL_TEXT_CB, getRecognitionTextPartialCb},
      {&RECOGNITION_TEXTS_ALT_CB, getRecognitionTextsAltCb},
      {&RECOGNITION_START_CB, getRecognitionStartCb},
  };
  for (const auto& [number, hook] : recognitionEventHooks) {
    *number = ww.OBJgetUserEvent();
    ww.OBJdefEvent(*number, hook);
  }
  // The count comes from the array itself, so a native is added by adding its row alone.
  return ww.PKhardpak2(m, "SpeechEngine", sizeof natSpeech / sizeof natSpeech[0], natSpeech);
}

}  // namespace

int KivoSpeechLoadPlugin(Mmachine* m, CBmachine* table)
{
  // First of all, as LoadSpeech below already calls the kernel through ww. The reset also has to
  // precede LoadSpeech, or it would wipe the type numbers stored there.
  ww.bind(table);
  S.reset();
  {
    std::lock_guard<std::mutex> hold(serialsLock);
    serials.clear();
  }
  outbox.clear();  // records of an earlier load never handled
  installLogSink(table);
  // Set before the natives are registered, so no object a script creates can post without a
  // poster.
  speechEvents.post = kernelPost;
  LoadSpeech(m);
  return 0;
}

// The objects' threads end with their objects, before this runs; what
// they posted after the last frame is freed here.
int KivoSpeechUnloadPlugin()
{
  outbox.clear();
  return 0;
}

int SpeechTestPost(int event, void* object, uint64_t serial, void* record)
{
  // Takes the serial from the caller instead of looking it up, so a test can post as an object
  // that has since been replaced.
  return postWithSerial(event, object, serial, record);
}

uint64_t SpeechTestSerialOf(const void* object) { return serialOf(object); }

std::map<const void*, uint64_t> SpeechTestLive()
{
  // Returns a copy made under the lock, which the caller can walk while objects come and go.
  std::lock_guard<std::mutex> hold(serialsLock);
  return serials;
}

KIVO_PLUGIN(speech) = {.name = "speech", .load = KivoSpeechLoadPlugin, .unload = KivoSpeechUnloadPlugin};
