// MP: "MediaPlayerToolkitEngine", the script face of the media player.
//
// An ObjMediaPlayer is a pointer block holding its MediaPlayer; the destroy
// callback deletes the player (ending its threads) and clears the block, so
// natives on a kept value answer nil. The player's threads post their
// events with the player's serial number, which no later player takes: a
// hook fires only for the player that posted, and only while it lives.
#include <exception>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/bitmaptoolkit/media/media_player.h"
#include "plugins/pixel_memory.h"

// The kernel's number for the object type. It is -1 until LoadMediaPlayerToolkit registers the
// type; creating, deleting and hooking players all need it.
int OBJMEDIAPLAYERKIVO = -1;

namespace {

// The number of hook slots reserved at registration; the slot numbers below must stay under it, so
// a new hook raises it too.
constexpr int NBMEDIAPLAYER_CALLBACK = 2;
constexpr int KIVO_MEDIAPLAYER_END_CB = 0;
constexpr int KIVO_MEDIAPLAYER_LOADED_CB = 1;
// What _GETmediaPlayerAudio asks for at least; a larger chunk comes whole.
constexpr uint32_t AUDIO_READ = 65535;
// Script integers hold 31 bits.
constexpr int64_t SCRIPT_INT_MAX = 1073741823;

// Null once destroyMediaPlayerObj has cleared the block, so callers test the result before they
// use it.
MediaPlayer* playerOf(Mmachine* m, int32_t word) { return static_cast<MediaPlayer*>(ww.MMreadPointer(m, word)); }
MediaPlayer* getPlayerFromStack(Mmachine* m, int depth) { return playerOf(m, ww.MMget(m, depth)); }

// Drops the arguments above the player and answers nil in its place.
int answerNil(Mmachine* m, int popped)
{
  // The natives here pull their own arguments first and pass 0; what is left on top is the
  // player's slot, which takes the nil.
  for (int i = 0; i < popped; i++) ww.MMpull(m);
  ww.MMset(m, 0, NIL);
  return 0;
}

// Overwrites the top slot instead of pulling and pushing, so the stack keeps its depth and there
// is no failed push to handle.
int answer(Mmachine* m, int32_t value)
{
  ww.MMset(m, 0, value);
  return 0;
}

int answerNilWith(Mmachine* m, int popped, const char* line)
{
  // The line goes through "%s", so a percent sign in it is not read as a format.
  ww.MMechostr(2, "%s", line);
  return answerNil(m, popped);
}

// Hands on the serial and not a pointer: the event may be handled after the player is gone, and
// the callbacks below then find no player for it.
int postFromPlayer(int event, int64_t serial, int64_t value) { return ww.OBJpostEvent(event, serial, value); }
void withdrawCopy(const void* pixels) { PXwithdraw(pixels); }

// ---- kernel callbacks -------------------------------------------------------------------------------

int destroyMediaPlayerObj(Mmachine* m, int64_t, int32_t value)
{
  // A block that was already cleared reads as null and is skipped. Clearing it after the delete is
  // what keeps a second call, or a native on a kept value, from reaching the dead player.
  if (MediaPlayer* player = playerOf(m, value)) delete player;
  ww.MMclearPointer(m, value);
  return 0;
}

int getMediaPlayerEndCb(Mmachine* m, int64_t serial, int64_t)
{
  // The event carries only the serial; a player deleted since the post is not found and the event
  // is dropped.
  MediaPlayer* player = MediaPlayer::FindPlayer(serial);
  // Zero from OBJbeginreflex is the go-ahead; only then is the hook called, here with no argument
  // beyond those the kernel supplies.
  if (player && ww.OBJbeginreflex(m, OBJMEDIAPLAYERKIVO, reinterpret_cast<intptr_t>(player),
                                  KIVO_MEDIAPLAYER_END_CB) == 0)
    ww.OBJcallreflex(m, 0);
  return 0;
}

int getMediaPlayerLoadedCb(Mmachine* m, int64_t serial, int64_t ok)
{
  MediaPlayer* player = MediaPlayer::FindPlayer(serial);
  if (player && ww.OBJbeginreflex(m, OBJMEDIAPLAYERKIVO, reinterpret_cast<intptr_t>(player),
                                  KIVO_MEDIAPLAYER_LOADED_CB) == 0) {
    ww.MMpush(m, ITOO(ok ? 1 : 0));
    ww.OBJcallreflex(m, 1);
  }
  return 0;
}

// ---- creation and destruction -----------------------------------------------------------------------

int _CRmediaPlayer(Mmachine* m)
{
  // Without a channel there is nothing to attach the object to: nil stays as the answer and no
  // player is built.
  if (ww.MMget(m, 0) == NIL) return answerNil(m, 0);
  MediaPlayer* player = nullptr;
  // A C++ exception must not run through the script kernel, so a constructor that fails turns into
  // nil.
  try {
    player = new MediaPlayer();
  } catch (const std::exception&) {
    return answerNil(m, 0);
  }
  // No object owns the player yet, so it is deleted by hand. The -1 reports the failure to the
  // kernel, unlike the nil answers, which return 0.
  if (ww.MMpushPointer(m, player) != 0) {
    delete player;
    ww.MMset(m, 0, NIL);
    return -1;
  }
  // OBJcreate works on the channel and the pointer block left on the stack. The player's address
  // is given as the handle, the same value the event callbacks pass to OBJbeginreflex.
  return ww.OBJcreate(m, OBJMEDIAPLAYERKIVO, reinterpret_cast<intptr_t>(player), -1, 0);
}

int _DSmediaPlayer(Mmachine* m)
{
  const int32_t object = ww.MMget(m, 0);
  // Nil is already in the answer's slot, so it is left there.
  if (object == NIL) return 0;
  // The player is not deleted here: that is the work of destroyMediaPlayerObj, the destroy
  // callback registered for this type.
  ww.OBJdelTM(m, OBJMEDIAPLAYERKIVO, object);
  return answer(m, ITOO(0));
}

// ---- opening ---------------------------------------------------------------------------------------

int openWith(Mmachine* m, bool file, const char* native)
{
  // The address lies above the player; once it is pulled the player is on top, and a successful
  // open just leaves it there as the answer.
  const int32_t address = ww.MMpull(m);
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player || address == NIL) return answerNil(m, 0);
  const std::string text = BTtextOf(m, address);
  // An empty address answers nil quietly, without reaching the player or the log.
  if (text.empty()) return answerNil(m, 0);
  try {
    if (file)
      player->Open(text);
    else
      player->OpenUrl(text);
  } catch (const std::exception& e) {
    // Open and OpenUrl report trouble by throwing; the native's name in the line tells which of
    // the two the script called.
    ww.MMechostr(2, "%s : %s", native, e.what());
    return answerNil(m, 0);
  }
  return 0;  // the player stays in place
}

int _OPENmediaPlayerUrl(Mmachine* m) { return openWith(m, false, "_OPENmediaPlayerUrl"); }
int _OPENmediaPlayerFile(Mmachine* m) { return openWith(m, true, "_OPENmediaPlayerFile"); }

// ---- pictures --------------------------------------------------------------------------------------

int _BLTmediaPlayer(Mmachine* m)
{
  const int32_t bitmap = ww.MMpull(m);
  MediaPlayer* player = getPlayerFromStack(m, 0);
  ObjBitmapRecord r;
  if (!player || bitmap == NIL || !BTbitmapRecord(m, bitmap, r)) return answerNil(m, 0);
  // GetFrame writes into this matrix, made from the bitmap's record. If there is no picture to
  // give, the answer is nil instead of the bitmap, so the script can tell whether it was drawn.
  cv::Mat view = ConversionTools::KivoBitmapToMat(&r);
  if (view.empty() || !player->GetFrame(view)) return answerNil(m, 0);
  return answer(m, bitmap);
}

int _BLTmediaPlayerBuffer(Mmachine* m)
{
  // Arguments come off in the reverse of the script's order: the type lists buffer, width, height,
  // code, so code is on top.
  const int32_t code = ww.MMpull(m);
  const int32_t height = ww.MMpull(m);
  const int32_t width = ww.MMpull(m);
  const int32_t buffer = ww.MMpull(m);
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player || buffer == NIL || width == NIL || height == NIL || code == NIL) return answerNil(m, 0);
  cv::Mat view;
  // BTbufferView gets the native's name along with the size and code; any outcome but "made" ends
  // in nil before the player is asked for a picture.
  if (BTbufferView(m, "_BLTmediaPlayerBuffer", buffer, OTOI(width), OTOI(height), OTOI(code), view) !=
      BTview::made)
    return answerNil(m, 0);
  // Pictures are BGR: a view of another pixel size would be replaced by a
  // new matrix, leaving the buffer untouched and the picture taken.
  if (view.type() != CV_8UC3 || !player->GetFrame(view)) return answerNil(m, 0);
  return answer(m, buffer);
}

int _GETmediaPlayerBuffer(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  // An empty matrix means no picture and answers nil. Otherwise its full byte size is registered:
  // 640 by 480 with 3 channels gives 640 * 480 * 3 = 921600.
  cv::Mat picture = player->GetFrame();
  if (picture.empty()) return answerNil(m, 0);
  // The copy stays the player's; it withdraws it before freeing it.
  PXregister(picture.data, static_cast<int64_t>(picture.total() * picture.elemSize()));
  ww.MMpull(m);
  // If the pointer cannot be pushed, nil takes the place of the player just pulled, so the stack
  // still holds one answer; -1 is left for when even that push fails.
  if (ww.MMpushPointer(m, picture.data) != 0) return ww.MMpush(m, NIL) < 0 ? -1 : 0;
  // The tuple is built from the stack: pointer, width, height, code, then the field count 4 that
  // MBdeftab takes. Three channels give the code 131.
  if (ww.MMpush(m, ITOO(picture.cols)) < 0 || ww.MMpush(m, ITOO(picture.rows)) < 0 ||
      ww.MMpush(m, ITOO(128 + picture.channels())) < 0 || ww.MMpush(m, ITOO(4)) < 0)
    return -1;
  return ww.MBdeftab(m);
}

int _GETmediaPlayerHasNewFrame(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  // Nil here means there is no player, while a living one answers 1 or 0; a script must not take
  // the nil for "no new frame".
  if (!player) return answerNilWith(m, 0, "_GETmediaPlayerHasNewFrame : invalid media player object\n");
  return answer(m, ITOO(player->IsUpdated() ? 1 : 0));
}

// ---- control ---------------------------------------------------------------------------------------

int _PLAYmediaPlayer(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  if (!player->Play(-1)) return answerNilWith(m, 0, "_PLAYmediaPlayer : Play failed\n");
  // The player was never pulled, so returning at once makes it the answer, as the native's type
  // promises.
  return 0;
}

int _PAUSEmediaPlayer(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  // Pause can fail in two ways, by answering false or by throwing; each logs its own line and both
  // answer nil.
  try {
    if (!player->Pause()) return answerNilWith(m, 0, "_PAUSEmediaPlayer : Pause failed\n");
  } catch (const std::exception& e) {
    ww.MMechostr(2, "_PAUSEmediaPlayer : %s\n", e.what());
    return answerNil(m, 0);
  }
  return 0;
}

int _STOPmediaPlayer(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  // Stop gives no result to test, so a living player is answered in every case.
  player->Stop();
  return 0;
}

int _SEEKmediaPlayer(Mmachine* m)
{
  const int32_t ms = ww.MMpull(m);
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  // The test comes before OTOI because nil is not a number to convert. A missing player was
  // answered above without a log line.
  if (ms == NIL) return answerNilWith(m, 0, "_SEEKmediaPlayer : video time is nil.\n");
  try {
    player->SetCurrentTime(OTOI(ms));
  } catch (const std::exception& e) {
    ww.MMechostr(2, "_SEEKmediaPlayer : %s\n", e.what());
    return answerNil(m, 0);
  }
  return 0;
}

int _SETmediaPlayerLoop(Mmachine* m)
{
  const int32_t flag = ww.MMpull(m);
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  if (flag == NIL) return answerNilWith(m, 0, "_SETmediaPlayerLoop : loop value is nil.\n");
  // Any value other than 0 turns looping on, negative ones included.
  player->SetLoop(OTOI(flag) != 0);
  return 0;
}

int _SETmediaPlayerSize(Mmachine* m)
{
  const int32_t h = ww.MMpull(m);
  const int32_t w = ww.MMpull(m);
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  // Nil counts as 0 and a negative size loses its sign: -320 and nil reach SetSize as 320 and 0.
  // Script integers hold 31 bits, so the negation cannot overflow an int.
  const int width = w == NIL ? 0 : OTOI(w), height = h == NIL ? 0 : OTOI(h);
  player->SetSize(width < 0 ? -width : width, height < 0 ? -height : height);
  return 0;
}

int selectStream(Mmachine* m, bool audio)
{
  // One body serves both natives; the flag picks the name for the log here and the player's method
  // below.
  const char* native = audio ? "_SETmediaPlayerAudioStream" : "_SETmediaPlayerStream";
  const int32_t n = ww.MMpull(m);
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  if (n == NIL) {
    ww.MMechostr(2, "%s : stream index is nil.\n", native);
    return answerNil(m, 0);
  }
  try {
    if (audio)
      player->SetAudioStream(OTOI(n));
    else
      player->SetVideoStream(OTOI(n));
  } catch (const std::exception& e) {
    // The line names the stream the script asked for, since the exception's text need not hold it.
    ww.MMechostr(2, "%s : couldn't open stream %d : %s\n", native, OTOI(n), e.what());
    return answerNil(m, 0);
  }
  return 0;
}

int _SETmediaPlayerStream(Mmachine* m) { return selectStream(m, false); }
int _SETmediaPlayerAudioStream(Mmachine* m) { return selectStream(m, true); }

// ---- sound -----------------------------------------------------------------------------------------

int _SETmediaPlayerAudioFormat(Mmachine* m)
{
  // The rate is the last argument and comes off first, then the format. A missing player and a nil
  // in either one share a single log line.
  const int32_t rate = ww.MMpull(m);
  const int32_t format = ww.MMpull(m);
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player || format == NIL || rate == NIL)
    return answerNilWith(m, 0, "_SETmediaPlayerAudioFormat : one or more invalid parameter\n");
  try {
    player->SetAudioFormat(OTOI(format), OTOI(rate));
  } catch (const std::exception& e) {
    ww.MMechostr(2, "_SETmediaPlayerAudioFormat error: %s\n", e.what());
    return answerNil(m, 0);
  }
  return 0;
}

int _GETmediaPlayerAudio(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player || !player->HasAudio()) return answerNil(m, 0);
  std::vector<uint8_t> pcm;
  try {
    player->GetAudioThreaded(pcm, AUDIO_READ);
  } catch (const std::exception& e) {
    ww.MMechostr(2, "_GETmediaPlayerAudio : %s\n", e.what());
    return answerNil(m, 0);
  }
  // No sound at hand is not an error: it answers nil without a log line, and the script may ask
  // again.
  if (pcm.empty()) return answerNil(m, 0);
  ww.MMpull(m);
  // The length is passed along because PCM data may hold zero bytes, which would cut a C string
  // short.
  return ww.Mpushstrblocn(m, reinterpret_cast<const char*>(pcm.data()), static_cast<int32_t>(pcm.size()));
}

// ---- queries ---------------------------------------------------------------------------------------

int answerPair(Mmachine* m, int w, int h)
{
  // When the block cannot be had, the player's slot becomes nil. Both fields are filled before the
  // pair is put on the stack, so a script cannot see it half made.
  const int32_t p = ww.MMmalloc(m, 2, MM_VALUES);
  if (p < 0) return answerNil(m, 0);
  ww.MMstore(m, p, 0, ITOO(w));
  ww.MMstore(m, p, 1, ITOO(h));
  return answer(m, PTOO(p));
}

int _GETmediaPlayerSize(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  int w = 0, h = 0;
  // The numbers count only when GetSize answers true; otherwise the zeros set above would pass for
  // a real size.
  if (!player || !player->GetSize(w, h)) return answerNil(m, 0);
  return answerPair(m, w, h);
}

int _GETmediaPlayerSourceSize(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  int w = 0, h = 0;
  if (!player || !player->GetSourceSize(w, h)) return answerNil(m, 0);
  return answerPair(m, w, h);
}

int _GETmediaPlayerTime(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  int64_t t = 0;
  try {
    t = player->GetCurrentTime();
  } catch (const std::exception& e) {
    ww.MMechostr(2, "_GETmediaPlayerTime : %s\n", e.what());
    return answerNil(m, 0);
  }
  // 1073741823 is the last value that fits. 1073741824 is logged and answered as -1, so a script
  // can tell "too large" from the nil of a missing player or an error.
  if (t > SCRIPT_INT_MAX) {
    ww.MMechostr(2, "_GETmediaPlayerTime : warning : timestamp is too large for int type : %lld\n",
                 static_cast<long long>(t));
    return answer(m, ITOO(-1));
  }
  return answer(m, ITOO(static_cast<int32_t>(t)));
}

int _GETmediaPlayerLength(Mmachine* m)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNil(m, 0);
  const int64_t length = player->GetLength();
  // The same limit and the same -1 as for the time, so that the cast and the tagging below lose no
  // bits.
  if (length > SCRIPT_INT_MAX) {
    ww.MMechostr(2, "_GETmediaPlayerLength : warning : length is too large for int type : %lld\n",
                 static_cast<long long>(length));
    return answer(m, ITOO(-1));
  }
  return answer(m, ITOO(static_cast<int32_t>(length)));
}

// Holds the check for a missing player in one place, so a query can use its pointer without
// testing it. The result is cast to 32 bits: flags and small numbers only.
template <typename Query>
int answerFlag(Mmachine* m, const char* line, Query query)
{
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player) return answerNilWith(m, 0, line);
  return answer(m, ITOO(static_cast<int32_t>(query(player))));
}

int _GETmediaPlayerHasAudio(Mmachine* m)
{
  return answerFlag(m, "_GETmediaPlayerHasAudio : invalid media player object\n",
                    [](MediaPlayer* p) { return p->HasAudio() ? 1 : 0; });
}
int _GETmediaPlayerHasVideo(Mmachine* m)
{
  return answerFlag(m, "_GETmediaPlayerHasVideo : invalid media player object\n",
                    [](MediaPlayer* p) { return p->HasVideo() ? 1 : 0; });
}
int _GETmediaPlayerState(Mmachine* m)
{
  // GetState's number goes to the script unchanged and is compared there with MP_STATE_STOPPED,
  // MP_STATE_PLAYING and MP_STATE_PAUSED, so it has to keep to their values 0, 1 and 2.
  return answerFlag(m, "_GETmediaPlayerState : invalid media player object\n",
                    [](MediaPlayer* p) { return p->GetState(); });
}
int _GETmediaPlayerIsLiveStream(Mmachine* m)
{
  return answerFlag(m, "_GETmediaPlayerIsLiveStream : invalid media player object\n",
                    [](MediaPlayer* p) { return p->IsLiveStream() ? 1 : 0; });
}
int _GETmediaPlayerIsSeekable(Mmachine* m)
{
  return answerFlag(m, "_GETmediaPlayerIsSeekable : invalid media player object\n",
                    [](MediaPlayer* p) { return p->IsSeekable() ? 1 : 0; });
}

int answerStreams(Mmachine* m, AVMediaType type)
{
  // Only picks the log texts; the type itself selects the streams.
  const bool audio = type == AVMEDIA_TYPE_AUDIO;
  MediaPlayer* player = getPlayerFromStack(m, 0);
  if (!player)
    return answerNilWith(m, 0, audio ? "_GETmediaPlayerAudioStreams : invalid media player object\n"
                                     : "_GETmediaPlayerVideoStreams : invalid media player object\n");
  const std::vector<std::string> names = player->ListStreams(type);
  if (names.empty())
    return answerNilWith(m, 0, audio ? "_GETmediaPlayerAudioStreams : no audio stream\n"
                                     : "_GETmediaPlayerVideoStreams : no video stream\n");
  // The player's slot is given up so that the list is built in its place; from here on a failure
  // returns a negative code, not nil.
  ww.MMpull(m);
  for (const std::string& name : names)
    if (ww.Mpushstrbloc(m, name.c_str()) < 0) return -1;
  if (ww.MMpush(m, NIL) < 0) return -1;
  // Each round joins the top two values into a cell. With names A and B the stack is A, B, nil;
  // the first round makes [B nil], the second [A [B nil]], so the list keeps the order of the
  // streams.
  for (size_t i = 0; i < names.size(); i++) {
    if (ww.MMpush(m, ITOO(2)) < 0) return -1;
    const int rc = ww.MBdeftab(m);
    if (rc < 0) return rc;
  }
  return 0;
}

int _GETmediaPlayerAudioStreams(Mmachine* m) { return answerStreams(m, AVMEDIA_TYPE_AUDIO); }
int _GETmediaPlayerVideoStreams(Mmachine* m) { return answerStreams(m, AVMEDIA_TYPE_VIDEO); }

// ---- callbacks -------------------------------------------------------------------------------------

int _CBmediaPlayerEnd(Mmachine* m) { return ww.OBJaddreflex(m, OBJMEDIAPLAYERKIVO, KIVO_MEDIAPLAYER_END_CB); }
// The slot number ties the script's function to getMediaPlayerLoadedCb, which begins the reflex
// with the same one.
int _CBmediaPlayerLoaded(Mmachine* m) { return ww.OBJaddreflex(m, OBJMEDIAPLAYERKIVO, KIVO_MEDIAPLAYER_LOADED_CB); }

// Must equal the rows below, as it is also the count given to PKhardpak2. One row too many does
// not compile, but one too few does, and leaves a zeroed row at the end.
constexpr int MEDIA_ROWS = 39;
// Each row gives name, argument count, script type and code. For a native the count must fit its
// type and what it takes off the stack: _SETmediaPlayerSize has 3, pulls two and answers in the
// player's slot.
const NativeDefinition mediaPlayerToolkitEngine[MEDIA_ROWS] = {
    {"ObjMediaPlayer", -3, nullptr, nullptr},
    {"MP_AUDIO_8BIT_MONO", -1, "I", KIVO_VALUE(ITOO(MediaPlayer::AUDIO_8BIT_MONO))},
    {"MP_AUDIO_8BIT_STEREO", -1, "I", KIVO_VALUE(ITOO(MediaPlayer::AUDIO_8BIT_STEREO))},
    {"MP_AUDIO_16BIT_MONO", -1, "I", KIVO_VALUE(ITOO(MediaPlayer::AUDIO_16BIT_MONO))},
    {"MP_AUDIO_16BIT_STEREO", -1, "I", KIVO_VALUE(ITOO(MediaPlayer::AUDIO_16BIT_STEREO))},
    {"MP_STATE_STOPPED", -1, "I", KIVO_VALUE(ITOO(0))},
    {"MP_STATE_PLAYING", -1, "I", KIVO_VALUE(ITOO(1))},
    {"MP_STATE_PAUSED", -1, "I", KIVO_VALUE(ITOO(2))},
    {"_CRmediaPlayer", 1, "fun [Chn] ObjMediaPlayer", _CRmediaPlayer},
    {"_DSmediaPlayer", 1, "fun [ObjMediaPlayer] I", _DSmediaPlayer},
    {"_OPENmediaPlayerUrl", 2, "fun [ObjMediaPlayer S] ObjMediaPlayer", _OPENmediaPlayerUrl},
    {"_OPENmediaPlayerFile", 2, "fun [ObjMediaPlayer P] ObjMediaPlayer", _OPENmediaPlayerFile},
    {"_BLTmediaPlayer", 2, "fun [ObjMediaPlayer ObjBitmap] ObjBitmap", _BLTmediaPlayer},
    {"_BLTmediaPlayerBuffer", 5, "fun [ObjMediaPlayer ObjBuff I I I] ObjBuff", _BLTmediaPlayerBuffer},
    {"_GETmediaPlayerBuffer", 1, "fun [ObjMediaPlayer] [ObjBuff I I I]", _GETmediaPlayerBuffer},
    {"_PLAYmediaPlayer", 1, "fun [ObjMediaPlayer] ObjMediaPlayer", _PLAYmediaPlayer},
    {"_PAUSEmediaPlayer", 1, "fun [ObjMediaPlayer] ObjMediaPlayer", _PAUSEmediaPlayer},
    {"_STOPmediaPlayer", 1, "fun [ObjMediaPlayer] ObjMediaPlayer", _STOPmediaPlayer},
    {"_SETmediaPlayerSize", 3, "fun [ObjMediaPlayer I I] ObjMediaPlayer", _SETmediaPlayerSize},
    {"_GETmediaPlayerSize", 1, "fun [ObjMediaPlayer] [I I]", _GETmediaPlayerSize},
    {"_GETmediaPlayerSourceSize", 1, "fun [ObjMediaPlayer] [I I]", _GETmediaPlayerSourceSize},
    {"_GETmediaPlayerTime", 1, "fun [ObjMediaPlayer] I", _GETmediaPlayerTime},
    {"_GETmediaPlayerLength", 1, "fun [ObjMediaPlayer] I", _GETmediaPlayerLength},
    {"_SEEKmediaPlayer", 2, "fun [ObjMediaPlayer I] ObjMediaPlayer", _SEEKmediaPlayer},
    {"_SETmediaPlayerLoop", 2, "fun [ObjMediaPlayer I] ObjMediaPlayer", _SETmediaPlayerLoop},
    {"_SETmediaPlayerStream", 2, "fun [ObjMediaPlayer I] ObjMediaPlayer", _SETmediaPlayerStream},
    {"_SETmediaPlayerAudioStream", 2, "fun [ObjMediaPlayer I] ObjMediaPlayer", _SETmediaPlayerAudioStream},
    {"_GETmediaPlayerAudio", 1, "fun [ObjMediaPlayer] S", _GETmediaPlayerAudio},
    {"_SETmediaPlayerAudioFormat", 3, "fun [ObjMediaPlayer I I] ObjMediaPlayer", _SETmediaPlayerAudioFormat},
    {"_GETmediaPlayerHasAudio", 1, "fun [ObjMediaPlayer] I", _GETmediaPlayerHasAudio},
    {"_GETmediaPlayerHasVideo", 1, "fun [ObjMediaPlayer] I", _GETmediaPlayerHasVideo},
    {"_GETmediaPlayerHasNewFrame", 1, "fun [ObjMediaPlayer] I", _GETmediaPlayerHasNewFrame},
    {"_GETmediaPlayerState", 1, "fun [ObjMediaPlayer] I", _GETmediaPlayerState},
    {"_GETmediaPlayerIsLiveStream", 1, "fun [ObjMediaPlayer] I", _GETmediaPlayerIsLiveStream},
    {"_GETmediaPlayerIsSeekable", 1, "fun [ObjMediaPlayer] I", _GETmediaPlayerIsSeekable},
    {"_GETmediaPlayerAudioStreams", 1, "fun [ObjMediaPlayer] [S r1]", _GETmediaPlayerAudioStreams},
    {"_GETmediaPlayerVideoStreams", 1, "fun [ObjMediaPlayer] [S r1]", _GETmediaPlayerVideoStreams},
    {"_CBmediaPlayerEnd", 3, "fun [ObjMediaPlayer fun [ObjMediaPlayer u0] u1 u0] ObjMediaPlayer", _CBmediaPlayerEnd},
    {"_CBmediaPlayerLoaded", 3, "fun [ObjMediaPlayer fun [ObjMediaPlayer u0 I] u1 u0] ObjMediaPlayer",
     _CBmediaPlayerLoaded},
};

}  // namespace

int LoadMediaPlayerToolkit(Mmachine* m)
{
  ww.MMechostr(16, " > Loading MediaPlayerToolkit\n");
  ww.MMechostr(16, "%s\n", MediaPlayer::InitFFmpeg());
  // Both hooks are set before the natives are published below, so no script can create a player
  // that lacks them.
  MediaPlayer::SetEventPoster(postFromPlayer);
  MediaPlayer::SetCopyRelease(withdrawCopy);
  // The event number has to be drawn before a handler can be tied to it, and both are done before
  // any player can post.
  MEDIAPLAYER_END_CB = ww.OBJgetUserEvent();
  ww.OBJdefEvent(MEDIAPLAYER_END_CB, getMediaPlayerEndCb);
  MEDIAPLAYER_LOADED_CB = ww.OBJgetUserEvent();
  ww.OBJdefEvent(MEDIAPLAYER_LOADED_CB, getMediaPlayerLoadedCb);
  // Comes before the package is added: _CRmediaPlayer needs the type's number, and the kernel
  // needs the destroy callback to free players.
  OBJMEDIAPLAYERKIVO = ww.OBJregister(NBMEDIAPLAYER_CALLBACK, 0, destroyMediaPlayerObj, "OBJMEDIAPLAYERKIVO");
  // The result of adding the package is kept over the last log line and is what the caller gets.
  const int rc = ww.PKhardpak2(m, "MediaPlayerToolkitEngine", MEDIA_ROWS, mediaPlayerToolkitEngine);
  ww.MMechostr(16, " > Successfully Loaded\n\n");
  return rc;
}

int UnloadMediaPlayerToolkit()
{
  ww.MMechostr(16, "\n");
  ww.MMechostr(16, " > Unloading MediaPlayerToolkit\n");
  // Undoes the InitFFmpeg of the load.
  MediaPlayer::DeInitFFmpeg();
  ww.MMechostr(16, " > Successfully Unloaded\n\n");
  return 0;
}

// Pauses the players that play and, on resume, plays only those again.
void BTpauseMediaPlayers(bool paused) { MediaPlayer::SetGlobalPause(paused); }
