// The "audio" plug-in: the package "CAudio.pkg" over the audio library.
// Sounds (ObjAudio) and captures (ObjAudioInput) are pointer blocks holding
// the SAudioSound or SAudioInput, whose address is also the object's handle;
// SAudioManager's sets say whether an address still names a live one.
//
// Invariants: the end of a sound is posted with its address and serial
// number and fires the reflex only when the sound at that address has that
// number (a new sound may take a freed one's address before the frame
// runs). The library's lines reach the VM log through a receiver registered
// before the library comes up and removed at unload.
#include <cmath>
#include <string>

#include "plugins/audio/audio_manager.h"
#include "plugins/audio/audio_plugin.h"
#include "plugins/plugin_table.h"

// Gives scripts sounds and captures as VM natives. A native reads its arguments from the VM stack,
// turns the object's word back into a native pointer, calls it or SAudioManager, and leaves one
// result where its arguments stood: nil for a refusal, usually 0 for done. The end of a sound
// travels the other way, from postEnd through a kernel event to getAudioEndCb, which runs the
// script's reflex. Load has to bind the kernel table before anything else here can run, and the
// type and event numbers it obtains are shared by the natives through S.
PluginKernel AudioKernel;

namespace {

// Kernel calls here go through this alias, so none may run before KivoAudioLoadPlugin has called
// bind.
PluginKernel& ww = AudioKernel;

// The reflex number, used when _CBAudioEnd installs a callback and again when getAudioEndCb fires
// it; the two must agree.
constexpr int KIVO_AUDIO_END_CB = 0;
// The most bytes one _AudioGetCaptureBuffer call returns; a longer backlog takes several calls.
// For 16-bit mono at 22000 samples a second, 44000 bytes a second, it holds about 0.44 seconds.
constexpr unsigned int kCaptureRead = 19200;

// The plug-in's state, set at load; VM thread only.
struct AudioState {
  // The type and event numbers stay -1 until LoadAudio has registered them.
  int OBJAUDIOKIVO = -1;
  int OBJAUDIOINPUTKIVO = -1;
  int AUDIO_END_CB = -1;
  // May stay null when the host offers no such function; inBackground then answers false.
  unsigned char (*isBackgroundTask)() = nullptr;
  // Assigns a freshly built state, so a second load starts from the defaults above and keeps no
  // number from the load before.
  void reset() { *this = AudioState(); }
};
AudioState S;

// Registered by address, so it has static storage and outlives the registration.
cKivoLogReceiver logReceiver;
constexpr const char* kLogReceiverName = "KivoLog";

// Sends the address and serial as plain integers and never dereferences the sound, which may be
// gone by the time the event is handled. getAudioEndCb makes the check.
void postEnd(SAudioSound* sound, uint64_t serial)
{
  ww.OBJpostEvent(S.AUDIO_END_CB, static_cast<int64_t>(reinterpret_cast<intptr_t>(sound)),
                  static_cast<int64_t>(serial));
}

// The same conversion as in postEnd: the address carried by an end event must equal the handle
// given to OBJcreate, because getAudioEndCb looks the object up by it.
int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  // Starts at 1 because the last slot is overwritten, not pulled: with n = 3, two words go and the
  // third becomes v. With n = 0 it would overwrite a word that is not an argument, so natives
  // without arguments use MMpush instead.
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

// Asks Exists first, so a native that runs after Kill gets null and does not reach GetInstance.
SAudioManager* manager() { return SAudioManager::Exists() ? SAudioManager::GetInstance() : nullptr; }

// The sound a value word holds when it is usable, else null.
SAudioSound* usableSound(Mmachine* m, int32_t word)
{
  // Null once destroyAudioObj has cleared the block, even if a script still holds the value.
  auto* sound = static_cast<SAudioSound*>(ww.MMreadPointer(m, word));
  SAudioManager* sm = manager();
  // The address is only looked up in the set here; callers may dereference it because this test
  // passed.
  return sound && sm && sm->GetValidSound(sound) ? sound : nullptr;
}

// Nil and NaN are treated differently: nil gives the caller's fallback, NaN gives 0. For a pitch
// with fallback 1.0, nil therefore means 1.0 and NaN means 0.0.
float floatArg(int32_t w, float fallback)
{
  if (w == NIL) return fallback;
  const float f = OTOF(w);
  return std::isnan(f) ? 0.0f : f;
}

// NaN has no float word here and reaches the script as nil.
int32_t floatWord(float f) { return std::isnan(f) ? NIL : FTOO(f); }

// Percentages read back are rounded: a factor stored from p × 0.01 reads
// back as p, not p − 1.
int32_t percentWord(float v) { return ITOO(static_cast<int32_t>(std::lround(v * 100.0f))); }

// A format outside the four known ones is 8-bit mono: the library would
// play it so yet count four bytes a frame.
cAudio::AudioFormats formatArg(int32_t w)
{
  // Nil counts as format 0, 8-bit mono.
  const int32_t f = w == NIL ? 0 : OTOI(w);
  return static_cast<cAudio::AudioFormats>(f >= 0 && f <= 3 ? f : 0);
}

// Nil, zero and negative rates all become 22000, so the cast to unsigned never sees a negative
// number.
unsigned int rateArg(int32_t w)
{
  const int32_t r = w == NIL ? 0 : OTOI(w);
  return r > 0 ? static_cast<unsigned int>(r) : 22000u;
}

// [x y z] of floats; false for a nil tuple or component.
bool vectorArg(Mmachine* m, int32_t w, cAudio::cVector3* v)
{
  // The components are gathered in a local array first, so *v is untouched whenever the answer is
  // false.
  if (w == NIL || !ISREF(w)) return false;
  float c[3];
  for (int i = 0; i < 3; i++) {
    const int32_t x = ww.MMfetch(m, OTOP(w), i);
    // A nil component refuses the whole vector, so the fallback passed below is never used; a NaN
    // component still becomes 0.
    if (x == NIL) return false;
    c[i] = floatArg(x, 0.0f);
  }
  *v = cAudio::cVector3(c[0], c[1], c[2]);
  return true;
}

// Pushes the words in order, then their count, from which MBdeftab builds the tuple. A failure may
// leave some words pushed, so the caller must save the stack position beforehand and restore it.
int pushTuple(Mmachine* m, const int32_t* words, int n)
{
  for (int i = 0; i < n; i++)
    if (int rc = ww.MMpush(m, words[i])) return rc;
  if (int rc = ww.MMpush(m, ITOO(n))) return rc;
  return ww.MBdeftab(m);
}

// Takes the length from the block, so zero bytes inside the string are kept. The word must not be
// nil; callers test that first.
std::string text(Mmachine* m, int32_t w)
{
  return std::string(ww.MMstartstr(m, OTOP(w)), static_cast<size_t>(ww.MMsizestr(m, OTOP(w))));
}

// ---- creation and destruction ------------------------------------------------

// With the channel and the pointer block on the stack: the object, or nil
// with the native object removed when the kernel refuses it.
int createObject(Mmachine* m, int type, void* native, void (*remove)(void*))
{
  // The handle is the native address, which is how an end event finds its object again.
  const int status = ww.OBJcreate(m, type, handleOf(native), -1, 0);
  if (status != 0) {
    // Without an object no destroy callback would ever release the native side, so it is removed
    // here. The next line drops the pointer block and turns the channel's slot into nil.
    remove(native);
    result(m, 2, NIL);
    return status;
  }
  return 0;
}

// Calls GetInstance without asking Exists because it runs only from createObject, after a native
// has already obtained its sound from the manager.
void removeSound(void* p) { SAudioManager::GetInstance()->RemoveSound(static_cast<SAudioSound*>(p)); }
void removeCapture(void* p) { SAudioManager::GetInstance()->RemoveAudioCapture(static_cast<SAudioInput*>(p)); }

// Expects the channel on top of the stack. If the pointer block cannot be pushed, the sound is
// removed, the channel's slot becomes nil and 0 is returned, so the script gets a nil object and
// not a VM error.
int pushSound(Mmachine* m, SAudioSound* sound, const std::string& name)
{
  if (ww.MMpushPointer(m, sound) != 0) {
    ww.MMechostr(16, "_CRAudio : Out of memory, Sound stream object creation failed. > name %s", name.c_str());
    SAudioManager::GetInstance()->RemoveSound(sound);
    ww.MMset(m, 0, NIL);
    return 0;
  }
  return createObject(m, S.OBJAUDIOKIVO, sound, removeSound);
}

int _CRAudio(Mmachine* m)
{
  // Arguments come off last one first. The channel stays on the stack, either for OBJcreate or to
  // be overwritten by nil.
  const int32_t flag = ww.MMpull(m), path = ww.MMpull(m), name = ww.MMpull(m);
  if (name == NIL || path == NIL) return result(m, 1, NIL);
  // Copied at once, since both words have just been pulled and the stack no longer holds them.
  const std::string n = text(m, name), p = text(m, path);
  SAudioManager* sm = manager();
  // Only the integer 1 asks for streaming; nil or another number does not.
  SAudioSound* sound = sm ? sm->AddSound(n, p, flag == ITOO(1)) : nullptr;
  if (!sound || !sound->IsValid()) {
    ww.MMechostr(16, "_CRAudio : Sound object creation failed. > name %s and path %s", n.c_str(), p.c_str());
    // Covers both failures: deleting null does nothing, and a sound that exists but is not valid
    // is freed.
    delete sound;
    return result(m, 1, NIL);
  }
  return pushSound(m, sound, n);
}

// Makes a sound from a rate and a format with no file behind it; the script supplies its data
// through _AudioFillBuffer. A nil rate and format give 22000 and 8-bit mono, but a nil name is
// refused.
int _CRAudioStream(Mmachine* m)
{
  const int32_t format = ww.MMpull(m), rate = ww.MMpull(m), name = ww.MMpull(m);
  if (name == NIL) return result(m, 1, NIL);
  const std::string n = text(m, name);
  SAudioManager* sm = manager();
  SAudioSound* sound = sm ? sm->AddSound(n, rateArg(rate), formatArg(format)) : nullptr;
  if (!sound || !sound->IsValid()) {
    ww.MMechostr(16, "_CRAudio : Sound stream object creation failed. > name %s", n.c_str());
    delete sound;
    return result(m, 1, NIL);
  }
  return pushSound(m, sound, n);
}

int _CRAudioInput(Mmachine* m)
{
  const int32_t format = ww.MMpull(m), rate = ww.MMpull(m), device = ww.MMpull(m);
  SAudioManager* sm = manager();
  // A nil device is passed on as -1.
  SAudioInput* capture =
      sm ? sm->CreateAudioCapture(device == NIL ? -1 : OTOI(device), rateArg(rate), formatArg(format)) : nullptr;
  if (!capture || !capture->IsValid()) {
    ww.MMechostr(16, "_CRAudioInput : Sound input object creation failed.");
    return result(m, 1, NIL);
  }
  if (ww.MMpushPointer(m, capture) != 0) {
    ww.MMechostr(16, "_CRAudioInput : Out of memory, Sound input object creation failed.");
    // No object holds the capture yet, so the manager has to release it here.
    sm->RemoveAudioCapture(capture);
    return result(m, 1, NIL);
  }
  return createObject(m, S.OBJAUDIOINPUTKIVO, capture, removeCapture);
}

// The native sound is not touched directly: the kernel deletes the object, and destroyAudioObj,
// registered for this type, removes the sound. For a nil object the slot is left as it is, so nil
// is also the result.
int _DSAudio(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) {
    ww.MMechostr(16, "ObjAudio NIL\n");
    return 0;
  }
  ww.OBJdelTM(m, S.OBJAUDIOKIVO, obj);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _DSAudioInput(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) {
    ww.MMechostr(16, "ObjAudioInput NIL\n");
    return 0;
  }
  ww.OBJdelTM(m, S.OBJAUDIOINPUTKIVO, obj);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

// The kernel takes the object, the function and the user value from the stack itself, so nothing
// is read or dropped here.
int _CBAudioEnd(Mmachine* m) { return ww.OBJaddreflex(m, S.OBJAUDIOKIVO, KIVO_AUDIO_END_CB); }

// ---- sound natives --------------------------------------------------------------

// The sound below n arguments; logs a nil one. Null (and nil left as the
// result) when it is not usable.
SAudioSound* soundArg(Mmachine* m, int n)
{
  // The object is the first argument and so lies deepest: for _AudioSeek, n is 3, the object is at
  // index 2, the time at 1 and the flag at 0.
  const int32_t obj = ww.MMget(m, n - 1);
  if (obj == NIL) {
    ww.MMechostr(16, "ObjAudio NIL\n");
    return nullptr;
  }
  return usableSound(m, obj);
}

// Declares a local named sound and may return from the native that uses it. It expands to two
// statements, so it cannot be the body of an unbraced if. The count must be the native's full
// argument count, as it both locates the object and says how much to drop.
#define SOUND_OR_NIL(n)                          \
  SAudioSound* sound = soundArg(m, n);           \
  if (!sound) return result(m, n, NIL)

int _AudioPlay(Mmachine* m)
{
  SOUND_OR_NIL(2);
  // Only the integer 1 loops. The answer of Play is not passed on: a 0 tells the script that the
  // sound was usable, not that it started.
  sound->Play(ww.MMget(m, 0) == ITOO(1));
  return result(m, 2, ITOO(0));
}

int _AudioPlay3d(Mmachine* m)
{
  SOUND_OR_NIL(3);
  // A nil strength counts as 1.0.
  sound->Play3d(floatArg(ww.MMget(m, 1), 1.0f), ww.MMget(m, 0) == ITOO(1));
  return result(m, 3, ITOO(0));
}

int _AudioStop(Mmachine* m)
{
  SOUND_OR_NIL(1);
  sound->Stop();
  return result(m, 1, ITOO(0));
}

int _AudioPause(Mmachine* m)
{
  SOUND_OR_NIL(1);
  sound->Pause();
  return result(m, 1, ITOO(0));
}

int _AudioSetVolume(Mmachine* m)
{
  SOUND_OR_NIL(2);
  const int32_t p = ww.MMget(m, 0);
  // Nil means 100 percent, and 50 becomes 0.5. Unlike the master volume, the value is not limited
  // here.
  sound->SetVolume(static_cast<float>(p == NIL ? 100 : OTOI(p)) * 0.01f);
  return result(m, 2, ITOO(0));
}

int _AudioGetVolume(Mmachine* m)
{
  SOUND_OR_NIL(1);
  return result(m, 1, percentWord(sound->GetVolume()));
}

int _AudioIsPlaying(Mmachine* m)
{
  SOUND_OR_NIL(1);
  return result(m, 1, ITOO(sound->IsPlaying() ? 1 : 0));
}

int _AudioSetPosition(Mmachine* m)
{
  SOUND_OR_NIL(3);
  cAudio::cVector3 position, direction;
  // Both vectors are read before anything is set, so a bad direction never leaves the sound with
  // only its position changed.
  if (!vectorArg(m, ww.MMget(m, 1), &position) || !vectorArg(m, ww.MMget(m, 0), &direction))
    return result(m, 3, NIL);
  sound->SetPositionAndDirection(position, direction);
  return result(m, 3, ITOO(0));
}

int _AudioGetPosition(Mmachine* m)
{
  SOUND_OR_NIL(1);
  const cAudio::cVector3 p = sound->GetPosition(), d = sound->GetDirection();
  // Saved while the object is still on the stack. Restoring it after a failure drops any
  // half-built tuples and brings back exactly one slot, which then takes nil.
  const int32_t pp = ww.MMgetPP(m);
  ww.MMpull(m);
  const int32_t pw[3] = {floatWord(p.x), floatWord(p.y), floatWord(p.z)};
  const int32_t dw[3] = {floatWord(d.x), floatWord(d.y), floatWord(d.z)};
  // Builds [[x y z] [x y z]]: three words make the first tuple, three more the second, and the
  // count 2 joins both. The chain stops at the first call that fails.
  if (pushTuple(m, pw, 3) || pushTuple(m, dw, 3) || ww.MMpush(m, ITOO(2)) || ww.MBdeftab(m)) {
    ww.MMsetPP(m, pp);
    ww.MMset(m, 0, NIL);
    return -1;
  }
  return 0;
}

int _AudioSetCone(Mmachine* m)
{
  SOUND_OR_NIL(4);
  const int32_t volume = ww.MMget(m, 0), outer = ww.MMget(m, 1), inner = ww.MMget(m, 2);
  // Both angles are required, while a nil outer volume counts as 0. The volume is a percentage, so
  // 50 becomes 0.5.
  if (inner == NIL || outer == NIL) return result(m, 4, NIL);
  sound->SetCone(static_cast<float>(OTOI(inner)), static_cast<float>(OTOI(outer)),
                 static_cast<float>(volume == NIL ? 0 : OTOI(volume)) * 0.01f);
  return result(m, 4, ITOO(0));
}

int _AudioGetCone(Mmachine* m)
{
  SOUND_OR_NIL(1);
  // Read before the object is pulled. Angles are cut to whole numbers, so 89.9 gives 89, while the
  // volume is rounded.
  const int32_t w[3] = {ITOO(static_cast<int32_t>(sound->GetInnerCone())),
                        ITOO(static_cast<int32_t>(sound->GetOuterCone())), percentWord(sound->GetOuterConeVolume())};
  const int32_t pp = ww.MMgetPP(m);
  ww.MMpull(m);
  // Fails as in _AudioGetPosition: the stack position is restored, the object's slot becomes nil
  // and -1 is returned.
  if (pushTuple(m, w, 3)) {
    ww.MMsetPP(m, pp);
    ww.MMset(m, 0, NIL);
    return -1;
  }
  return 0;
}

int _AudioSetRolloffFactor(Mmachine* m)
{
  SOUND_OR_NIL(2);
  float f = floatArg(ww.MMget(m, 0), 1.0f);
  // Nil and negative factors both become 1.0; zero is kept.
  if (f < 0.0f) f = 1.0f;
  sound->SetRolloffFactor(f);
  return result(m, 2, ITOO(0));
}

int _AudioGetRolloffFactor(Mmachine* m)
{
  SOUND_OR_NIL(1);
  return result(m, 1, floatWord(sound->GetRolloffFactor()));
}

int _AudioGetCurrentTime(Mmachine* m)
{
  SOUND_OR_NIL(1);
  return result(m, 1, floatWord(sound->GetTime()));
}

int _AudioGetTotalTime(Mmachine* m)
{
  SOUND_OR_NIL(1);
  return result(m, 1, floatWord(sound->GetTotalTime()));
}

int _AudioSetPitch(Mmachine* m)
{
  SOUND_OR_NIL(2);
  float p = floatArg(ww.MMget(m, 0), 1.0f);
  // A negative pitch falls back to 1.0, as nil does, while zero passes through.
  if (p < 0.0f) p = 1.0f;
  sound->SetPitch(p);
  return result(m, 2, ITOO(0));
}

int _AudioGetPitch(Mmachine* m)
{
  SOUND_OR_NIL(1);
  return result(m, 1, floatWord(sound->GetPitch()));
}

int _AudioSeek(Mmachine* m)
{
  SOUND_OR_NIL(3);
  // A nil time counts as 0, and only the integer 1 makes the seek relative.
  sound->Seek(floatArg(ww.MMget(m, 1), 0.0f), ww.MMget(m, 0) == ITOO(1));
  return result(m, 3, ITOO(0));
}

int _AudioIs3d(Mmachine* m)
{
  SOUND_OR_NIL(1);
  return result(m, 1, ITOO(sound->Is3d() ? 1 : 0));
}

int _AudioIsLoop(Mmachine* m)
{
  SOUND_OR_NIL(1);
  return result(m, 1, ITOO(sound->IsLoop() ? 1 : 0));
}

int _AudioFillBuffer(Mmachine* m)
{
  // Reads the object itself instead of using SOUND_OR_NIL, so that a nil object and nil data share
  // one log line.
  const int32_t data = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL || data == NIL) {
    ww.MMechostr(16, "_AudioFillBuffer: ObjAudio or data is NIL\n");
    return result(m, 2, NIL);
  }
  SAudioSound* sound = usableSound(m, obj);
  if (!sound) return result(m, 2, NIL);
  // The length comes from the block and not from a terminator, because sample data may contain
  // zero bytes.
  sound->FillBuffer(ww.MMstartstr(m, OTOP(data)), static_cast<unsigned int>(ww.MMsizestr(m, OTOP(data))));
  return result(m, 2, ITOO(0));
}

// Any number from 1 up enables, unlike the loop and streaming flags, which must be exactly 1.
bool enableFlag(int32_t w) { return w != NIL && OTOI(w) >= 1; }

int _AudioEnableSoundEffect(Mmachine* m)
{
  const int32_t flag = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL) {
    ww.MMechostr(16, "_AudioEnableSoundEffect: ObjAudio or data is NIL\n");
    return result(m, 2, NIL);
  }
  SAudioSound* sound = usableSound(m, obj);
  if (!sound) return result(m, 2, NIL);
  // A nil flag switches the effect off; only a nil or unusable object is refused.
  sound->SetEffectState(enableFlag(flag));
  return result(m, 2, ITOO(0));
}

int _AudioEnableSoundFilter(Mmachine* m)
{
  const int32_t flag = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  if (obj == NIL) {
    ww.MMechostr(16, "_AudioEnableSoundFilter: ObjAudio or data is NIL\n");
    return result(m, 2, NIL);
  }
  SAudioSound* sound = usableSound(m, obj);
  if (!sound) return result(m, 2, NIL);
  sound->SetFilterState(enableFlag(flag));
  return result(m, 2, ITOO(0));
}

// ---- listener and master ------------------------------------------------------------

int _AudioSetListenerPosition(Mmachine* m)
{
  cAudio::cVector3 position, direction;
  SAudioManager* sm = manager();
  // There is no object to check here, so a missing manager or an incomplete vector is what gives
  // nil.
  if (!sm || !vectorArg(m, ww.MMget(m, 1), &position) || !vectorArg(m, ww.MMget(m, 0), &direction))
    return result(m, 2, NIL);
  sm->SetListenerPosition(position, direction);
  return result(m, 2, ITOO(0));
}

int _AudioSetMasterVolume(Mmachine* m)
{
  const int32_t p = ww.MMget(m, 0);
  SAudioManager* sm = manager();
  // Nil is refused here, whereas _AudioSetVolume reads it as 100.
  if (p == NIL || !sm) return result(m, 1, NIL);
  float v = static_cast<float>(OTOI(p)) * 0.01f;
  // Keeps the factor between 0 and 1: -20 gives -0.2 and then 0, while 150 gives 1.5 and then 1.
  if (v < 0.0f) v = 0.0f;
  if (OTOI(p) > 100) v = 1.0f;
  sm->SetMasterVolume(v);
  return result(m, 1, ITOO(0));
}

int _AudioGetMasterVolume(Mmachine* m)
{
  SAudioManager* sm = manager();
  // Takes no argument, so there is no slot to overwrite and the result is pushed.
  return ww.MMpush(m, sm ? percentWord(sm->GetMasterVolume()) : NIL);
}

int _AudioStopAllSounds(Mmachine* m)
{
  if (SAudioManager* sm = manager()) sm->StopAllSounds();
  return ww.MMpush(m, ITOO(0));
}

int _AudioPauseAllPlayingSounds(Mmachine* m)
{
  // The same manager call as in KivoAudioPauseWindowPlugin; nothing here records which of the two
  // asked for the pause.
  if (SAudioManager* sm = manager()) sm->Pause();
  return ww.MMpush(m, ITOO(0));
}

int _AudioResumeAllPreviouslyPausedSounds(Mmachine* m)
{
  if (SAudioManager* sm = manager()) sm->Resume();
  return ww.MMpush(m, ITOO(0));
}

// Gives the filter a factor above zero: nil and NaN become 0 in floatArg and then 0.1, as zero and
// negative numbers do. There is no upper limit here.
float volumeArg(int32_t w)
{
  const float f = floatArg(w, 0.0f);
  return f > 0.0f ? f : 0.1f;
}

int _AudioSetMasterFilter(Mmachine* m)
{
  const int32_t high = ww.MMget(m, 0), low = ww.MMget(m, 1), type = ww.MMget(m, 2);
  // Nil and negative types become 0, AUDIO_FILTER_NONE. Too large a number is passed on, for
  // SetFilter to accept or refuse.
  const int t = type != NIL && OTOI(type) > 0 ? OTOI(type) : 0;
  SAudioManager* sm = manager();
  if (!sm || !sm->SetFilter(t, volumeArg(low), volumeArg(high))) {
    ww.MMechostr(16, "_AudioSetMasterFilter : This filter is not supported by the device : %i\n", t);
    return result(m, 3, NIL);
  }
  return result(m, 3, ITOO(0));
}

int _AudioSetMasterEffect(Mmachine* m)
{
  const int32_t preset = ww.MMget(m, 0), type = ww.MMget(m, 1);
  const int t = type != NIL && OTOI(type) > 0 ? OTOI(type) : 0;
  // A nil preset is allowed and is passed on as an empty name.
  const std::string name = preset == NIL ? std::string() : text(m, preset);
  SAudioManager* sm = manager();
  if (!sm || !sm->SetEffect(t, name)) {
    ww.MMechostr(16, "_AudioSetMasterEffect : This effect is not supported by the device : %i\n", t);
    return result(m, 2, NIL);
  }
  return result(m, 2, ITOO(0));
}

// ---- capture natives ---------------------------------------------------------------

// The capture of the object on top (null once destroyed); false where the
// object is nil, which is logged and stays on the stack as the answer.
bool captureOnTop(Mmachine* m, SAudioInput** capture)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) {
    ww.MMechostr(16, "ObjAudioInput NIL\n");
    return false;
  }
  *capture = static_cast<SAudioInput*>(ww.MMreadPointer(m, obj));
  return true;
}

// Starts or stops the capture on top: 0, or nil for a destroyed one.
template <class Step>
int captureStep(Mmachine* m, Step step)
{
  SAudioInput* capture = nullptr;
  // Returns 0 because the nil object still on the stack is already the result.
  if (!captureOnTop(m, &capture)) return 0;
  // The block reads as null after destroyAudioInputObj has cleared it.
  if (!capture) return result(m, 1, NIL);
  step(capture);
  return result(m, 1, ITOO(0));
}

int _AudioStartCapture(Mmachine* m)
{
  return captureStep(m, [](SAudioInput* capture) { capture->Start(); });
}

int _AudioStopCapture(Mmachine* m)
{
  return captureStep(m, [](SAudioInput* capture) { capture->Stop(); });
}

int _AudioGetCaptureBuffer(Mmachine* m)
{
  SAudioInput* capture = nullptr;
  if (!captureOnTop(m, &capture)) return 0;
  SAudioManager* sm = manager();
  // The set is asked before the capture is used, as usableSound does for sounds.
  if (!capture || !sm || !sm->GetValidAudioCapture(capture)) return result(m, 1, NIL);
  std::string bytes(kCaptureRead, '\0');
  const unsigned int n = capture->GetBuffer(bytes.data(), kCaptureRead);
  // Nothing waiting is answered with nil and not with an empty string, so a script that polls can
  // tell the two apart.
  if (n == 0) return result(m, 1, NIL);
  // The object's slot is given up before the string is pushed. If that push fails, nil takes its
  // place, so one result is left either way.
  ww.MMpull(m);
  if (ww.Mpushstrblocn(m, bytes.data(), static_cast<int32_t>(n)) != 0) {
    ww.MMpush(m, NIL);
    return -1;
  }
  return 0;
}

// ---- package ------------------------------------------------------------------------

#define CONSTANT(name, value) {name, -1, "I", KIVO_VALUE(ITOO(value))}
// What scripts see: name, argument count, type and function. A native's count must agree with its
// type and with what the function takes off the stack, or the stack is left unbalanced. The format
// constants are cast straight to the library's enum by formatArg, so their values cannot be
// renumbered freely. Filter and effect numbers go to the manager as they are, including positive
// ones that have no name here.
const NativeDefinition sAudioDef[] = {
    {"ObjAudio", -3, nullptr, nullptr},
    {"ObjAudioInput", -3, nullptr, nullptr},
    CONSTANT("AUDIO_8BIT_MONO", 0),
    CONSTANT("AUDIO_8BIT_STEREO", 1),
    CONSTANT("AUDIO_16BIT_MONO", 2),
    CONSTANT("AUDIO_16BIT_STEREO", 3),
    CONSTANT("AUDIO_FILTER_NONE", 0),
    CONSTANT("AUDIO_FILTER_LOWPASS", 1),
    CONSTANT("AUDIO_FILTER_HIGHPASS", 2),
    CONSTANT("AUDIO_FILTER_BANDPASS", 3),
    CONSTANT("AUDIO_EFFECT_NONE", 0),
    CONSTANT("AUDIO_EFFECT_REVERB", 2),
    CONSTANT("AUDIO_EFFECT_CHORUS", 3),
    CONSTANT("AUDIO_EFFECT_DISTORTION", 4),
    CONSTANT("AUDIO_EFFECT_ECHO", 5),
    CONSTANT("AUDIO_EFFECT_FLANGER", 6),
    CONSTANT("AUDIO_EFFECT_RING_MODULATOR", 10),
    CONSTANT("AUDIO_EFFECT_COMPRESSOR", 12),
    CONSTANT("AUDIO_EFFECT_EQUALIZER", 13),
    {"_CRAudio", 4, "fun [Chn S P I] ObjAudio", _CRAudio},
    {"_CRAudioStream", 4, "fun [Chn S I I] ObjAudio", _CRAudioStream},
    {"_CRAudioInput", 4, "fun [Chn I I I] ObjAudioInput", _CRAudioInput},
    {"_DSAudio", 1, "fun [ObjAudio] I", _DSAudio},
    {"_DSAudioInput", 1, "fun [ObjAudioInput] I", _DSAudioInput},
    {"_AudioPlay", 2, "fun [ObjAudio I] I", _AudioPlay},
    {"_AudioPlay3d", 3, "fun [ObjAudio F I] I", _AudioPlay3d},
    {"_AudioStop", 1, "fun [ObjAudio] I", _AudioStop},
    {"_AudioPause", 1, "fun [ObjAudio] I", _AudioPause},
    {"_AudioSetVolume", 2, "fun [ObjAudio I] I", _AudioSetVolume},
    {"_AudioGetVolume", 1, "fun [ObjAudio] I", _AudioGetVolume},
    {"_AudioIsPlaying", 1, "fun [ObjAudio] I", _AudioIsPlaying},
    {"_AudioSetPosition", 3, "fun [ObjAudio [F F F] [F F F]] I", _AudioSetPosition},
    {"_AudioGetPosition", 1, "fun [ObjAudio] [[F F F] [F F F]]", _AudioGetPosition},
    {"_AudioSetCone", 4, "fun [ObjAudio I I I] I", _AudioSetCone},
    {"_AudioGetCone", 1, "fun [ObjAudio] [I I I]", _AudioGetCone},
    {"_AudioSetRolloffFactor", 2, "fun [ObjAudio F] I", _AudioSetRolloffFactor},
    {"_AudioGetRolloffFactor", 1, "fun [ObjAudio] F", _AudioGetRolloffFactor},
    {"_AudioGetCurrentTime", 1, "fun [ObjAudio] F", _AudioGetCurrentTime},
    {"_AudioGetTotalTime", 1, "fun [ObjAudio] F", _AudioGetTotalTime},
    {"_AudioSetPitch", 2, "fun [ObjAudio F] I", _AudioSetPitch},
    {"_AudioGetPitch", 1, "fun [ObjAudio] F", _AudioGetPitch},
    {"_AudioSeek", 3, "fun [ObjAudio F I] I", _AudioSeek},
    {"_CBAudioEnd", 3, "fun [ObjAudio fun [ObjAudio u0] u1 u0] ObjAudio", _CBAudioEnd},
    {"_AudioSetListenerPosition", 2, "fun [[F F F] [F F F]] I", _AudioSetListenerPosition},
    {"_AudioSetMasterVolume", 1, "fun [I] I", _AudioSetMasterVolume},
    {"_AudioGetMasterVolume", 0, "fun [] I", _AudioGetMasterVolume},
    {"_AudioStopAllSounds", 0, "fun [] I", _AudioStopAllSounds},
    {"_AudioPauseAllPlayingSounds", 0, "fun [] I", _AudioPauseAllPlayingSounds},
    {"_AudioResumeAllPreviouslyPausedSounds", 0, "fun [] I", _AudioResumeAllPreviouslyPausedSounds},
    {"_AudioIs3d", 1, "fun [ObjAudio] I", _AudioIs3d},
    {"_AudioIsLoop", 1, "fun [ObjAudio] I", _AudioIsLoop},
    {"_AudioFillBuffer", 2, "fun [ObjAudio S] I", _AudioFillBuffer},
    {"_AudioSetMasterFilter", 3, "fun [I F F] I", _AudioSetMasterFilter},
    {"_AudioSetMasterEffect", 2, "fun [I S] I", _AudioSetMasterEffect},
    {"_AudioEnableSoundEffect", 2, "fun [ObjAudio I] I", _AudioEnableSoundEffect},
    {"_AudioEnableSoundFilter", 2, "fun [ObjAudio I] I", _AudioEnableSoundFilter},
    {"_AudioStartCapture", 1, "fun [ObjAudioInput] I", _AudioStartCapture},
    {"_AudioStopCapture", 1, "fun [ObjAudioInput] I", _AudioStopCapture},
    {"_AudioGetCaptureBuffer", 1, "fun [ObjAudioInput] S", _AudioGetCaptureBuffer},
};
#undef CONSTANT

// ---- destroy callbacks and the end hook ------------------------------------------------

int destroyAudioObj(Mmachine* m, int64_t, int32_t value)
{
  auto* sound = static_cast<SAudioSound*>(ww.MMreadPointer(m, value));
  // Objects can outlive the manager, which unload kills; in that case there is no set to remove
  // the sound from.
  if (sound && SAudioManager::Exists()) SAudioManager::GetInstance()->RemoveSound(sound);
  // Scripts may still hold the value after the object is gone. Clearing the address makes
  // usableSound read null instead of a stale pointer.
  ww.MMclearPointer(m, value);
  return 0;
}

int destroyAudioInputObj(Mmachine* m, int64_t, int32_t value)
{
  auto* capture = static_cast<SAudioInput*>(ww.MMreadPointer(m, value));
  if (capture && SAudioManager::Exists()) SAudioManager::GetInstance()->RemoveAudioCapture(capture);
  // captureStep relies on this: null is its only sign that a capture has been destroyed.
  ww.MMclearPointer(m, value);
  return 0;
}

int getAudioEndCb(Mmachine* m, int64_t address, int64_t serial)
{
  auto* sound = reinterpret_cast<SAudioSound*>(static_cast<intptr_t>(address));
  SAudioManager* sm = manager();
  // The order matters: Serial reads the sound's memory, so the set must confirm the address first.
  // If a sound with serial 7 is freed and one with serial 8 takes its address, a late event
  // carrying 7 passes the set test but is dropped by the serial test.
  if (!sm || !sm->GetValidSound(sound) || sound->Serial() != static_cast<uint64_t>(serial)) return 0;
  // A failure to begin the reflex drops the event quietly and is not an error for the VM.
  if (ww.OBJbeginreflex(m, S.OBJAUDIOKIVO, address, KIVO_AUDIO_END_CB) != 0) return 0;
  // Passes 0 for the arguments, since the callback's type takes nothing beyond the object and the
  // user value.
  return ww.OBJcallreflex(m, 0);
}

int LoadAudio(Mmachine* m)
{
  // The types and the event are registered before the package, because its natives use these
  // numbers. Sounds carry one reflex, the end callback, and captures have none.
  S.OBJAUDIOKIVO = ww.OBJregister(1, 0, destroyAudioObj, "OBJAUDIOKIVO");
  S.OBJAUDIOINPUTKIVO = ww.OBJregister(0, 0, destroyAudioInputObj, "OBJAUDIOINPUTKIVO");
  S.AUDIO_END_CB = ww.OBJgetUserEvent();
  ww.OBJdefEvent(S.AUDIO_END_CB, getAudioEndCb);
  return ww.PKhardpak2(m, "CAudio.pkg", sizeof sAudioDef / sizeof sAudioDef[0], sAudioDef);
}

// While this is true, both window hooks do nothing, so sounds play on in the background. Without
// the host function it is false and the hooks act.
bool inBackground() { return S.isBackgroundTask && S.isBackgroundTask(); }

}  // namespace

int KivoAudioLoadPlugin(Mmachine* m, CBmachine* table)
{
  // Must come first: even the log lines below go through the table bound here.
  ww.bind(table);
  S.reset();
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Loading Audio Support\n");
  cAudio::getLogger()->registerLogReceiver(&logReceiver, kLogReceiverName);
  // Set before the manager exists, so no sound can end without a place to report it.
  SAudioSetEndPoster(postEnd);
  SAudioManager::GetInstance();
  // Has to follow reset, which would set it back to null.
  S.isBackgroundTask = reinterpret_cast<unsigned char (*)()>(ww.SCgetExtra("isBackgroundTask"));
  LoadAudio(m);
  ww.MMechostr(2, " > Successfully Loaded\n\n");
  return 0;
}

int KivoAudioUnloadPlugin()
{
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Unloading Audio Support\n");
  // The manager goes first, while the receiver is still registered, so lines the library logs as
  // it shuts down still reach the VM log.
  SAudioManager::Kill();
  SAudioSetEndPoster(nullptr);
  cAudio::getLogger()->unRegisterLogReceiver(kLogReceiverName);
  ww.MMechostr(2, " > Successfully unloaded\n\n");
  return 0;
}

// Window events are of no use to audio; the function only fills its entry in the plug-in table.
int KivoAudioHandleWindowEventPlugin(Mmachine*, SDL_Event*, long, long) { return 0; }

int KivoAudioPauseWindowPlugin()
{
  // KivoAudioResumeWindowPlugin makes the same test, so a background task is neither paused nor
  // resumed by the window.
  if (inBackground()) return 0;
  ww.MMechostr(16, ">> _KivoPauseWindowPlugin : call PauseAllPlayingSounds\n");
  if (SAudioManager::Exists()) SAudioManager::GetInstance()->Pause();
  return 0;
}

int KivoAudioResumeWindowPlugin()
{
  if (inBackground()) return 0;
  ww.MMechostr(16, ">> KivoResumeWindowPlugin : call ResumeAllPreviouslyPausedSounds\n");
  if (SAudioManager::Exists()) SAudioManager::GetInstance()->Resume();
  return 0;
}

// postEnd has internal linkage, so this gives code outside a way to post an end event. It takes a
// plain pointer, and the event passes the same checks as a real one.
void AudioTestPostEnd(void* sound, uint64_t serial) { postEnd(static_cast<SAudioSound*>(sound), serial); }

// The entry through which the host reaches the plug-in. The fields must be named in the order the
// struct declares them, as C++ requires of designated initializers.
KIVO_PLUGIN(audio) = {
    .name = "audio",
    .load = KivoAudioLoadPlugin,
    .unload = KivoAudioUnloadPlugin,
    .pause = KivoAudioPauseWindowPlugin,
    .resume = KivoAudioResumeWindowPlugin,
    .windowEvent = KivoAudioHandleWindowEventPlugin};
