// Sample strings: 8-bit samples are unsigned bytes around 128, 16-bit ones
// signed little-endian words around 0. A GSM stream is one frame per 160
// samples, 0x00 for a quiet frame or 0x01 and libgsm's 33 bytes, no header.
//
// Every new string is allocated once, before the pass over the samples; the
// argument is looked up again after that allocation, which may move it.
#include "plugins/libos2d24/os2d_audio.h"

extern "C" {
#include <gsm.h>
}

#include <cstdlib>
#include <set>

#include "plugins/libos2d24/os2d_natives.h"

namespace {

constexpr int kFrameSamples = 160;
constexpr int kCodedBytes = 33;

// The shared state: the quiet level of both encoders, the codec states
// handed to scripts (freed at unload if a script dropped one), and the
// frame buffers every call reuses.
struct AudioState {
  int32_t NoiseLevel = 50;
  std::set<gsm> codecs;
  gsm_signal samples[kFrameSamples] = {};
  gsm_byte frame[kCodedBytes] = {};
  void reset() { *this = AudioState(); }
};
AudioState A;

int32_t intOr(int32_t word, int32_t otherwise) { return word == NIL ? otherwise : OTOI(word); }

struct Bytes {
  const unsigned char* data;
  int64_t size;
};
Bytes bytesAt(Mmachine* m, int slot)
{
  const int32_t p = OTOP(ww.MMget(m, slot));
  return {reinterpret_cast<const unsigned char*>(ww.MMstartstr(m, p)), ww.MMsizestr(m, p)};
}
unsigned char* mutableBytesAt(Mmachine* m, int slot)
{
  return reinterpret_cast<unsigned char*>(ww.MMstartstr(m, OTOP(ww.MMget(m, slot))));
}

int16_t sampleAt(const unsigned char* b, int64_t i)
{
  return static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
}
void putSample(unsigned char* b, int64_t i, int32_t s)
{
  b[2 * i] = static_cast<unsigned char>(s & 0xFF);
  b[2 * i + 1] = static_cast<unsigned char>((s >> 8) & 0xFF);
}
int32_t distance8(unsigned char u) { return std::abs(static_cast<int32_t>(u) - 128); }
int32_t distance16(int16_t s) { return std::abs(static_cast<int32_t>(s)); }

// Replaces the string in slot 0 with a new string of room bytes that fill
// writes (from the argument as it lies after the allocation); fill answers
// the length used, at most room. Nil when it cannot be had.
template <class Fill>
int answerNew(Mmachine* m, int64_t room, Fill fill)
{
  const int64_t words = (room + 4) / 4 + 1;
  const int32_t p = room > INT32_MAX - 8 || words > MM_BLOCK_MAX ? -1 : ww.MMmalloc(m, static_cast<int32_t>(words), MM_RAW);
  if (p < 0) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  int32_t* d = ww.MMstart(m, p);
  d[words - 1] = 0;  // the padding after the zero byte
  const Bytes in = bytesAt(m, 0);
  auto* out = reinterpret_cast<unsigned char*>(d + 1);
  const int64_t used = fill(in, out);
  d[0] = static_cast<int32_t>(used);
  out[used] = 0;
  ww.MMset(m, 0, PTOO(p));
  return 0;
}

// ---- packing and rate -----------------------------------------------------------------

int _AudioCrunch4bit(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  return answerNew(m, bytesAt(m, 0).size / 2, [](Bytes in, unsigned char* out) {
    const int64_t n = in.size / 2;
    for (int64_t i = 0; i < n; i++) out[i] = (in.data[2 * i] & 0xF0) | (in.data[2 * i + 1] >> 4);
    return n;
  });
}

int _AudioDecrunch4bit(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  return answerNew(m, bytesAt(m, 0).size * 2, [](Bytes in, unsigned char* out) {
    for (int64_t j = 0; j < in.size; j++) {
      out[2 * j] = in.data[j] & 0xF0;
      out[2 * j + 1] = static_cast<unsigned char>((in.data[j] & 0x0F) << 4);
    }
    return in.size * 2;
  });
}

int _AudioCrunch2bit(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  return answerNew(m, bytesAt(m, 0).size / 4, [](Bytes in, unsigned char* out) {
    const int64_t n = in.size / 4;
    const unsigned char* b = in.data;
    for (int64_t i = 0; i < n; i++)
      out[i] = static_cast<unsigned char>((b[4 * i] & 0xC0) | ((b[4 * i + 1] >> 6) << 4) | ((b[4 * i + 2] >> 6) << 2) |
                                          (b[4 * i + 3] >> 6));
    return n;
  });
}

int _AudioDecrunch2bit(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  return answerNew(m, bytesAt(m, 0).size * 4, [](Bytes in, unsigned char* out) {
    for (int64_t j = 0; j < in.size; j++)
      for (int k = 0; k < 4; k++) out[4 * j + k] = static_cast<unsigned char>((in.data[j] << (2 * k)) & 0xC0);
    return in.size * 4;
  });
}

int _AudioUninterpol2(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  return answerNew(m, bytesAt(m, 0).size / 2, [](Bytes in, unsigned char* out) {
    const int64_t n = in.size / 2;
    for (int64_t j = 0; j < n; j++) out[j] = in.data[2 * j];
    return n;
  });
}

int _AudioInterpol2(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  return answerNew(m, bytesAt(m, 0).size * 2, [](Bytes in, unsigned char* out) {
    const int64_t n = in.size;
    for (int64_t j = 0; j + 1 < n; j++) {
      out[2 * j] = in.data[j];
      out[2 * j + 1] = static_cast<unsigned char>((in.data[j] + in.data[j + 1]) / 2);
    }
    if (n > 0) out[2 * n - 2] = out[2 * n - 1] = in.data[n - 1];
    return 2 * n;
  });
}

// ---- GSM -------------------------------------------------------------------------------

int _AudioGsmInit(Mmachine* m)
{
  gsm g = gsm_create();
  if (!g) return ww.MMpush(m, NIL) < 0 ? -1 : 0;
  const int rc = ww.MMpushPointer(m, g);
  if (rc < 0) {
    gsm_destroy(g);
    return rc;
  }
  A.codecs.insert(g);
  return 0;
}

// The live codec state a value holds, or null.
gsm codecOf(Mmachine* m, int32_t word)
{
  auto g = static_cast<gsm>(ww.MMreadPointer(m, word));
  return g && A.codecs.count(g) ? g : nullptr;
}

int _AudioGsmDestroy(Mmachine* m)
{
  const int32_t word = ww.MMpull(m);
  if (word == NIL) {
    ww.MMechostr(2, "MMpullPointer: Kivo pointer is NIL\n");
    return ww.MMpush(m, ITOO(0)) < 0 ? -1 : 0;
  }
  gsm g = codecOf(m, word);
  if (g) {
    gsm_destroy(g);
    A.codecs.erase(g);
    ww.MMclearPointer(m, word);
  }
  return ww.MMpush(m, ITOO(g ? 1 : 0)) < 0 ? -1 : 0;
}

// Encodes the frames of the string in slot 0; wide: 16-bit samples. The
// 8-bit quiet test measures the distance from silence of the 16-bit
// samples the encoder is given, so one level means the same to both.
int encode(Mmachine* m, bool wide)
{
  gsm g = codecOf(m, ww.MMpull(m));
  if (!g || ww.MMget(m, 0) == NIL) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  const int64_t frameBytes = wide ? 2 * kFrameSamples : kFrameSamples;
  const int64_t frames = bytesAt(m, 0).size / frameBytes;
  return answerNew(m, frames * (1 + kCodedBytes), [&](Bytes in, unsigned char* out) {
    int64_t used = 0;
    for (int64_t f = 0; f < frames; f++) {
      const unsigned char* b = in.data + f * frameBytes;
      int64_t sum = 0;
      for (int i = 0; i < kFrameSamples; i++) {
        A.samples[i] = wide ? sampleAt(b, i) : static_cast<gsm_signal>((b[i] - 128) * 256);
        sum += distance16(A.samples[i]);
      }
      if (A.NoiseLevel > sum / kFrameSamples) {
        out[used++] = 0x00;
        continue;
      }
      gsm_encode(g, A.samples, A.frame);
      out[used++] = 0x01;
      memcpy(out + used, A.frame, kCodedBytes);
      used += kCodedBytes;
    }
    return used;
  });
}
int _AudioGsmEncode(Mmachine* m) { return encode(m, false); }
int _AudioGsmEncode16(Mmachine* m) { return encode(m, true); }

// Decodes the stream in slot 0. Nothing is read past its end: a coded frame
// cut short, like one libgsm rejects, gives a silent frame.
int decode(Mmachine* m, bool wide)
{
  gsm g = codecOf(m, ww.MMpull(m));
  if (!g || ww.MMget(m, 0) == NIL) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  const Bytes s = bytesAt(m, 0);
  int64_t frames = 0;
  for (int64_t at = 0; at < s.size; at += s.data[at] ? 1 + kCodedBytes : 1) frames++;
  const int64_t frameBytes = wide ? 2 * kFrameSamples : kFrameSamples;
  return answerNew(m, frames * frameBytes, [&](Bytes in, unsigned char* out) {
    int64_t at = 0;
    for (int64_t f = 0; f < frames; f++) {
      unsigned char* o = out + f * frameBytes;
      bool coded = in.data[at] != 0;
      if (coded) {
        coded = at + 1 + kCodedBytes <= in.size;
        if (coded) {
          memcpy(A.frame, in.data + at + 1, kCodedBytes);
          coded = gsm_decode(g, A.frame, A.samples) >= 0;
        }
        at += 1 + kCodedBytes;
      } else {
        at += 1;
      }
      for (int i = 0; i < kFrameSamples; i++) {
        const int32_t v = coded ? A.samples[i] : 0;
        if (wide)
          putSample(o, i, v);
        else
          o[i] = static_cast<unsigned char>(((v >> 8) + 128) & 0xFF);
      }
    }
    return frames * frameBytes;
  });
}
int _AudioGsmDecode(Mmachine* m) { return decode(m, false); }
int _AudioGsmDecode16(Mmachine* m) { return decode(m, true); }

int _AudioGsmSetNoiseLevel(Mmachine* m)
{
  A.NoiseLevel = intOr(ww.MMget(m, 0), -1);
  ww.MMset(m, 0, ITOO(A.NoiseLevel));
  return 0;
}

// ---- levels, gates, normalisers ---------------------------------------------------------

// Bytes read as signed, 0x80 counting 128.
int _AudioGetLevel8(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  const Bytes s = bytesAt(m, 0);
  int64_t sum = 0;
  for (int64_t i = 0; i < s.size; i++) sum += std::abs(static_cast<int32_t>(static_cast<int8_t>(s.data[i])));
  ww.MMset(m, 0, ITOO(static_cast<int32_t>(s.size ? sum / s.size : 0)));
  return 0;
}

int _AudioGetLevel16(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  const Bytes s = bytesAt(m, 0);
  const int64_t n = s.size / 2;
  int64_t sum = 0;
  for (int64_t i = 0; i < n; i++) sum += distance16(sampleAt(s.data, i));
  ww.MMset(m, 0, ITOO(static_cast<int32_t>(n ? sum / n : 0)));
  return 0;
}

// Silences every stretch of at least run quiet samples (distance from
// silence at most level), from its first sample on.
int noiseGate(Mmachine* m, bool wide)
{
  const int32_t run = intOr(ww.MMpull(m), 0), level = intOr(ww.MMpull(m), 0);
  if (ww.MMget(m, 0) == NIL || run <= 0) return 0;
  unsigned char* b = mutableBytesAt(m, 0);
  const int64_t n = wide ? bytesAt(m, 0).size / 2 : bytesAt(m, 0).size;
  auto quiet = [&](int64_t j) { return (wide ? distance16(sampleAt(b, j)) : distance8(b[j])) <= level; };
  auto silence = [&](int64_t j) {
    if (wide)
      putSample(b, j, 0);
    else
      b[j] = 0x80;
  };
  int32_t counter = run;
  bool gating = false;
  for (int64_t j = 0; j < n; j++) {
    const bool q = quiet(j);
    if (gating) {
      if (q) {
        silence(j);
      } else {
        gating = false;
        counter = run;
      }
    } else if (!q) {
      counter = run;
    } else if (--counter == 0) {
      for (int64_t k = j - run + 1; k <= j; k++) silence(k);
      gating = true;
    }
  }
  return 0;
}
int _AudioNoiseGate8(Mmachine* m) { return noiseGate(m, false); }
int _AudioNoiseGate16(Mmachine* m) { return noiseGate(m, true); }

// Scales the samples so that the largest distance from silence reaches full
// scale; silence and full-scale strings stay as they are.
int normalise(Mmachine* m, bool wide)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  unsigned char* b = mutableBytesAt(m, 0);
  const int64_t n = wide ? bytesAt(m, 0).size / 2 : bytesAt(m, 0).size;
  const int64_t full = wide ? 32767 : 127;
  int64_t peak = 0;
  for (int64_t j = 0; j < n; j++) peak = std::max<int64_t>(peak, wide ? distance16(sampleAt(b, j)) : distance8(b[j]));
  if (peak == 0 || peak >= full) return 0;
  for (int64_t j = 0; j < n; j++) {
    if (wide)
      putSample(b, j, static_cast<int32_t>(sampleAt(b, j) * full / peak));
    else
      b[j] = static_cast<unsigned char>(128 + (static_cast<int64_t>(b[j]) - 128) * full / peak);
  }
  return 0;
}
int _AudioNormalyse8(Mmachine* m) { return normalise(m, false); }
int _AudioNormalyse16(Mmachine* m) { return normalise(m, true); }

}  // namespace

int D2registerAudioPackage(Mmachine* m)
{
  D2unloadAudio();
  return D2register(m, "AudioCmp.pkg",
                    {{"_AudioCrunch4bit", 1, "fun [S] S", _AudioCrunch4bit},
                     {"_AudioDecrunch4bit", 1, "fun [S] S", _AudioDecrunch4bit},
                     {"_AudioCrunch2bit", 1, "fun [S] S", _AudioCrunch2bit},
                     {"_AudioDecrunch2bit", 1, "fun [S] S", _AudioDecrunch2bit},
                     {"_AudioUninterpol2", 1, "fun [S] S", _AudioUninterpol2},
                     {"_AudioInterpol2", 1, "fun [S] S", _AudioInterpol2},
                     {"_AudioGsmInit", 0, "fun [] GsmCodec", _AudioGsmInit},
                     {"_AudioGsmDestroy", 1, "fun [GsmCodec] I", _AudioGsmDestroy},
                     {"_AudioGsmEncode", 2, "fun [S GsmCodec] S", _AudioGsmEncode},
                     {"_AudioGsmDecode", 2, "fun [S GsmCodec] S", _AudioGsmDecode},
                     {"_AudioGsmEncode16", 2, "fun [S GsmCodec] S", _AudioGsmEncode16},
                     {"_AudioGsmDecode16", 2, "fun [S GsmCodec] S", _AudioGsmDecode16},
                     {"_AudioNoiseGate8", 3, "fun [S I I] S", _AudioNoiseGate8},
                     {"_AudioNoiseGate16", 3, "fun [S I I] S", _AudioNoiseGate16},
                     {"_AudioNormalyse8", 1, "fun [S] S", _AudioNormalyse8},
                     {"_AudioNormalyse16", 1, "fun [S] S", _AudioNormalyse16},
                     {"_AudioGsmSetNoiseLevel", 1, "fun [I] I", _AudioGsmSetNoiseLevel},
                     {"_AudioGetLevel8", 1, "fun [S] I", _AudioGetLevel8},
                     {"_AudioGetLevel16", 1, "fun [S] I", _AudioGetLevel16},
                     {"GsmCodec", -3, nullptr, nullptr}});
}

void D2unloadAudio()
{
  for (gsm g : A.codecs) gsm_destroy(g);
  A.reset();
}
