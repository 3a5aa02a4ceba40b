#include "kernel/lib/codec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/lib/bignum.h"
#include "support/log.h"

McodecTable Mcodecs;

// The exponent is 65537; the modulus is the first prime at or above the
// 120-bit number made of the first 30 hexadecimal digits of the SHA-256 of
// "Kivo package identification" with its top and bottom bits set. Below
// 2^127, so the modular loops are exact.
const char* const MCODEC_EXPONENT = "000000000000000000000000010001";
const char* const MCODEC_MODULUS = "e6fb4e951daf3f7007ad278bea1821";

void McodecInit() { Mcodecs.nbcodec = 0; }

int McodecRegister(McodecFunction codec)
{
  if (Mcodecs.nbcodec >= MCODEC_MAX) return -1;
  Mcodecs.cbPkgCodec[Mcodecs.nbcodec++] = codec;
  return 0;
}

int McodecCall(char** text, int* length)
{
  for (int i = 0; i < Mcodecs.nbcodec; i++) {
    McodecFunction codec = Mcodecs.cbPkgCodec[i];
    int needed = *length;
    int r = codec(*text, *length, *length, &needed, Midentify);
    if (r == -1) {
      if (needed < 0) return MCODEC_BADLENGTH;
      char* grown = static_cast<char*>(calloc(static_cast<size_t>(needed) + 1, 1));
      if (!grown) return MCODEC_NOMEMORY;  // the old text stays as it was
      const int copied = *length < needed ? *length : needed;
      memcpy(grown, *text, static_cast<size_t>(copied));
      free(*text);
      *text = grown;
      *length = copied;  // agrees with the new buffer until the codec answers
      const int room = needed;
      r = codec(grown, room, copied, &needed, Midentify);
      if (needed < 0 || needed > room) {
        grown[room] = 0;
        *length = static_cast<int>(strnlen(grown, static_cast<size_t>(room)));
        return MCODEC_BADLENGTH;
      }
      grown[needed] = 0;
      *length = needed;
    }
    if (r != 0) return r;
  }
  return 0;
}

int Midentify(const char* input, char* output)
{
  MMechostr(1, "Midentify : %s\n", input);
  uint16_t x[8], e[8], n[8], r[8];
  if (CRfromAsc(input, x) != 0) {
    output[0] = 0;
    MMechostr(1, "Midentify ->%s\n", output);
    return -1;
  }
  CRfromAsc(MCODEC_EXPONENT, e);
  CRfromAsc(MCODEC_MODULUS, n);
  CRexpn(x, e, n, r);
  CRtoAsc(output, r);
  MMechostr(1, "Midentify ->%s\n", output);
  return 0;
}
