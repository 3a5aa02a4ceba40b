/*
 * Replaces the script string on top of the stack by its base64 form, or by the bytes such a text
 * stands for. Both natives check the input first and answer nil with a log line when it is
 * unusable, then size, allocate, convert and overwrite the argument's slot, so pp does not move.
 */
#include "kernel/sysbase64.h"

#include "kernel/lib/base64.h"
#include "kernel/machine.h"
#include "support/log.h"

// Both keep the source on the stack while the result is allocated and take
// its bytes only afterwards: the allocation may move it.

int SCbase64_encode(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL || MMsizestr(m, OTOP(s)) <= 0) {
    MMechostr(1, "base64 encoding error : source or destination NULL\n");
    MMset(m, 0, NIL);
    return 0;
  }
  const int n = base64_encoded_size(MMsizestr(m, OTOP(s)));
  const int32_t p = MMmalloc(m, MMstrwords(n), MM_RAW);
  if (p < 0) return -1;
  const int32_t src = OTOP(MMget(m, 0));
  char* out = MMstartstr(m, p);
  base64_encode(reinterpret_cast<const unsigned char*>(MMstartstr(m, src)), MMsizestr(m, src), out);
  out[n] = 0;
  MMsetsizestr(m, p, n);
  MMset(m, 0, PTOO(p));
  return 0;
}

int SCbase64_decode(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) {
    MMechostr(1, "\nbase64 decoding error : source or destination error");
    MMset(m, 0, NIL);
    return 0;
  }
  const int32_t len = MMsizestr(m, OTOP(s));
  // Base64 text comes in groups of four characters: a length of 6 leaves 2 over and gives nil.
  if (len <= 0 || len % 4 != 0) {
    MMechostr(1, "\nbase64 decoding error : ");
    if (len <= 0)
      MMechostr(1, "source or destination error\n");
    else
      MMechostr(1, "the source string to decode is not a base64 string : its length must be (4*n)\n");
    MMset(m, 0, NIL);
    return 0;
  }
  // Padding shortens the result, so the text is needed too: "TQ==" has 4 characters and stands for
  // 1 byte.
  const int n = base64_decoded_size(MMstartstr(m, OTOP(s)), len);
  const int32_t p = MMmalloc(m, MMstrwords(n), MM_RAW);
  if (p < 0) return -1;
  const int32_t src = OTOP(MMget(m, 0));
  char* out = MMstartstr(m, p);
  base64_decode(MMstartstr(m, src), len, reinterpret_cast<unsigned char*>(out));
  out[n] = 0;
  MMsetsizestr(m, p, n);
  MMset(m, 0, PTOO(p));
  return 0;
}
