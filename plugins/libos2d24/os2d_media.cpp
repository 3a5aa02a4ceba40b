// Media players, sound play and record buffers, video capture with its
// pixel-format string helpers, and task-bar icons: "wave.pkg",
// "sound.pkg", "VIDEO.pkg" and "TASKICON.pkg". No device of these kinds is
// used on this platform; every native is a silent stub. The declared types
// may follow the rows that name them (SoundRec and SoundPlay end
// "sound.pkg").
#include "plugins/libos2d24/os2d_classic.h"
#include "plugins/libos2d24/os2d_state.h"

namespace {

// "wave.pkg" (58 entries)
const D2row kWave[] = {
    D2typeRow("Multi"),
    D2typeRow("Media"),
    {"_CRmulti", 8, "fun [Chn ObjWin I I I I P Media] Multi"},
    {"_PLAYmulti", 1, "fun [Multi] Multi"},
    {"_PAUSEmulti", 1, "fun [Multi] Multi"},
    {"_DSmulti", 1, "fun [Multi] I"},
    {"_SETmultiXYsource", 5, "fun [Multi I I I I] Multi"},
    {"_GETmultiXYsource", 1, "fun [Multi] [I I I I]"},
    {"_SETmultiXYdest", 5, "fun [Multi I I I I] Multi"},
    {"_GETmultiXYdest", 1, "fun [Multi] [I I I I]"},
    {"_SETmultiXYwin", 5, "fun [Multi I I I I] Multi"},
    {"_GETmultiXYwin", 1, "fun [Multi] [I I I I]"},
    {"_EJECTmulti", 1, "fun [Multi] Multi"},
    {"_PLAYmultiFrom", 2, "fun [Multi I] Multi"},
    {"_PLAYmultiFromTo", 3, "fun [Multi I I] Multi"},
    {"_PLAYmultiReverse", 1, "fun [Multi] Multi"},
    {"_PLAYmultiTo", 2, "fun [Multi I] Multi"},
    {"_SETmultiRepeat", 2, "fun [Multi I] Multi"},
    {"_GETmultiRepeat", 1, "fun [Multi] I"},
    {"_SETmultiEnd", 1, "fun [Multi] Multi"},
    {"_GETmultiEnd", 1, "fun [Multi] I"},
    {"_GETmultiLength", 1, "fun [Multi] I"},
    {"_GETmultiPosition", 1, "fun [Multi] I"},
    {"_GETmultiStart", 1, "fun [Multi] I"},
    {"_SETmultiHome", 1, "fun [Multi] Multi"},
    {"_SEEKmulti", 2, "fun [Multi I] Multi"},
    {"_STEPmulti", 2, "fun [Multi I] Multi"},
    {"_GETmultiSpeed", 1, "fun [Multi] I"},
    {"_GETmultiVolume", 1, "fun [Multi] I"},
    {"_GETmultiZoom", 1, "fun [Multi] I"},
    {"_SETmultiSpeed", 2, "fun [Multi I] Multi"},
    {"_SETmultiVolume", 2, "fun [Multi I] Multi"},
    {"_SETmultiZoom", 2, "fun [Multi I] Multi"},
    {"_GETmultiTimeFormat", 1, "fun [Multi] I"},
    {"_SETmultiUseFrames", 1, "fun [Multi] Multi"},
    {"_SETmultiUseTime", 1, "fun [Multi] Multi"},
    {"_SETmultiUseTracks", 1, "fun [Multi] Multi"},
    {"_SETmultiUseSamples", 1, "fun [Multi] Multi"},
    {"_SETmultiUseBytes", 1, "fun [Multi] Multi"},
    {"_GETmultiCanEject", 1, "fun [Multi] I"},
    {"_GETmultiCanPlay", 1, "fun [Multi] I"},
    {"_GETmultiMode", 1, "fun [Multi] I"},
    {"_SETmultiReflexMode", 3, "fun [Multi fun [Multi u0 I] u1 u0] Multi"},
    {"_CDAUDIO", 0, "fun [] Media"},
    {"_DIGITALVIDEO", 0, "fun [] Media"},
    {"_VCR", 0, "fun [] Media"},
    {"_VIDEODISC", 0, "fun [] Media"},
    D2constRow("MEDIA_MODE_NOTREADY", 524),
    D2constRow("MEDIA_MODE_STOP", 525),
    D2constRow("MEDIA_MODE_PLAY", 526),
    D2constRow("MEDIA_MODE_SEEK", 528),
    D2constRow("MEDIA_MODE_PAUSE", 529),
    D2constRow("MEDIA_MODE_OPEN", 530),
    D2constRow("FORMAT_BYTES", 8),
    D2constRow("FORMAT_FRAMES", 3),
    D2constRow("FORMAT_MILLISECONDS", 0),
    D2constRow("FORMAT_SAMPLES", 9),
    D2constRow("FORMAT_TRACKS", 10),
};

// "sound.pkg" (16 entries)
const D2row kSound[] = {
    {"_sndPlayStart", 5, "fun [Chn I I I I] SoundPlay"},
    {"_sndPlayStop", 0, "fun [] I"},
    {"_sndRecStart", 5, "fun [Chn I I I I] SoundRec"},
    {"_sndRecStop", 0, "fun [] I"},
    {"_sndSetPending", 0, "fun [] I"},
    {"_sndUnsetPending", 0, "fun [] I"},
    {"_sndSetPlayBuffersN", 1, "fun [I] I"},
    {"_sndSetRecBuffersN", 1, "fun [I] I"},
    {"_sndSetRflxRecOpen", 3, "fun [SoundRec fun [SoundRec u0] u1 u0] SoundRec"},
    {"_sndSetRflxRecClose", 3, "fun [SoundRec fun [SoundRec u0] u1 u0] SoundRec"},
    {"_sndSetRflxRecBuf", 3, "fun [SoundRec fun [SoundRec u0 S I] u1 u0] SoundRec"},
    {"_sndSetRflxPlayOpen", 3, "fun [SoundPlay fun [SoundPlay u0] u1 u0] SoundPlay"},
    {"_sndSetRflxPlayClose", 3, "fun [SoundPlay fun [SoundPlay u0] u1 u0] SoundPlay"},
    {"_sndSetRflxPlayBuf", 3, "fun [SoundPlay fun [SoundPlay u0 I] S u0] SoundPlay"},
    D2typeRow("SoundRec"),
    D2typeRow("SoundPlay"),
};

// "VIDEO.pkg" (15 entries)
const D2row kVIDEO[] = {
    {"_CRcapWindow", 9, "fun [Chn ObjWin I I I I I I I] Video"},
    {"_DScapWindow", 1, "fun [Video] Video"},
    {"_ENUMcapDevices", 1, "fun [I] S"},
    D2typeRow("Video"),
    {"_SETcapVideoStart", 3, "fun [Video fun [Video u0 S] u1 u0] Video"},
    {"_SETcapVideoStop", 1, "fun [Video] Video"},
    {"_InvertCapBitmap", 2, "fun [S I] S"},
    {"_c15to24", 1, "fun [S] S"},
    {"_c24to15", 1, "fun [S] S"},
    {"_DifStr", 2, "fun [S S] S"},
    {"_AddStr", 2, "fun [S S] S"},
    {"_c15to32", 1, "fun [S] S"},
    {"_c32to15", 1, "fun [S] S"},
    {"_DLGcapSource", 1, "fun [Video] Video"},
    {"_DLGcapFormat", 1, "fun [Video] Video"},
};

// "TASKICON.pkg" (13 entries)
const D2row kTASKICON[] = {
    {"_CRtaskIcon", 3, "fun [Chn S S] ObjIcon"},
    D2typeRow("ObjIcon"),
    {"_SETtaskIconText", 2, "fun [ObjIcon S] ObjIcon"},
    {"_SETtaskIconImage", 2, "fun [ObjIcon S] ObjIcon"},
    {"_DStaskIcon", 1, "fun [ObjIcon] ObjIcon"},
    {"_CBtaskIconClick", 3, "fun [ObjIcon fun [ObjIcon u0 I] u1 u0] ObjIcon"},
    {"_CBtaskIconDClick", 3, "fun [ObjIcon fun [ObjIcon u0 I] u1 u0] ObjIcon"},
    {"_CBtaskIconUClick", 3, "fun [ObjIcon fun [ObjIcon u0 I] u1 u0] ObjIcon"},
    {"_CBtaskIconMove", 3, "fun [ObjIcon fun [ObjIcon u0] u1 u0] ObjIcon"},
    {"_CRtaskIcon2", 3, "fun [Chn ObjBitmap S] ObjIcon"},
    {"_SETtaskIconImage2", 2, "fun [ObjIcon ObjBitmap] ObjIcon"},
    {"_SETtaskIconMenu", 2, "fun [ObjIcon ObjMenu] ObjIcon"},
    {"_ShowtaskIconBalloonTip", 4, "fun [ObjIcon S S I] ObjIcon"},
};

}  // namespace

// The four row tables sit in the unnamed namespace and nothing else here uses them, so this array
// is the way their rows leave the file. Each entry pairs a table with the package name that
// scripts know it by. The bound is written out: a fifth package needs the 4 raised here and in any
// declaration that repeats it, since more initialisers than the bound do not compile, while fewer
// leave zeroed entries at the end.
const D2package D2mediaPackages[4] = {
    D2packageOf("wave.pkg", kWave),
    D2packageOf("sound.pkg", kSound),
    D2packageOf("VIDEO.pkg", kVIDEO),
    D2packageOf("TASKICON.pkg", kTASKICON),
};

// The callback that IniSound hands over with the sound type. It ignores its arguments and answers
// 0: no sound device is opened on this platform, so a value of this type has no native resource
// behind it to give back.
int D2SOUND(Mmachine*, int64_t, int32_t) { return 0; }
// The same empty callback for the media player type, kept as a function of its own so that each
// type is registered with its own handler.
int D2MMEDIA(Mmachine*, int64_t, int32_t) { return 0; }

// The first data word of a video value would hold its native handle; it
// is cleared only where the value is a block that has such a word.
int D2VIDEO(Mmachine* m, int64_t, int32_t value)
{
  // The order of the tests matters. ISREF comes first because OTOP only makes sense on a
  // reference, and the short circuit keeps MMsize from being asked about a plain integer. The size
  // test then proves that word 0 exists: a block of size 0 is left alone, one of size 1 or more
  // has its first word cleared. ITOO(0) stores the tagged integer 0, which is a different value
  // from NIL.
  if (ISREF(value) && ww.MMsize(m, OTOP(value)) >= 1) ww.MMstore(m, OTOP(value), 0, ITOO(0));
  // The answer is 0 whether or not a word was cleared.
  return 0;
}

// Makes the sound type known to the object system and keeps the identifier it gives in the shared
// D2 state. Code that needs D2.OBJTYPSOUND must run after this, and a second call would replace
// the stored identifier.
int IniSound(Mmachine*)
{
  D2.OBJTYPSOUND = ww.OBJregister(6, 0, D2SOUND, "OBJTYPSOUND");
  return 0;
}

int IniMMEDIA(Mmachine*)
{
  // The identifier exists only at run time, so it is stored in D2 and not written as a constant.
  // The callback is passed by address and must keep the signature shared by the three handlers
  // above.
  D2.OBJTYPMMEDIA = ww.OBJregister(1, 1, D2MMEDIA, "OBJTYPMMEDIA");
  return 0;
}

// Does for video what the two functions above do for their types, and also reserves an event
// number.
int IniVIDEO(Mmachine*)
{
  D2.OBJTYPVIDEO = ww.OBJregister(1, 0, D2VIDEO, "OBJTYPVIDEO");
  // WM_VIDEO_FRAME is only the index of the slot; the event number itself is whatever
  // OBJgetUserEvent gives out during this call. Code that deals with this event has to read it
  // from D2.events after this function has run, and must not use the index in its place.
  D2.events[WM_VIDEO_FRAME] = ww.OBJgetUserEvent();
  return 0;
}
