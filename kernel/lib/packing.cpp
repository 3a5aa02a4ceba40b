// Packed strings: the LZW coder behind mzip and munzip, and the "_ZIP"
// form (a 32-bit little-endian length and a zlib stream) behind zip and
// unzip.
//
// LZW: codes 0-255 are bytes, 256 clears the dictionary, 257 ends the
// stream, new strings take 258 up to 4095. Codes go most significant bit
// first with no alignment; the encoder writes 9 bits while its dictionary
// holds at most 511 entries, 10 to 1023, 11 to 2047, then 12. The decoder
// adds its entry one code later, so it reads with the same rule shifted by
// one. The coder works outside the VM heap: nothing in it allocates there
// until the result is made, so the input is read in place.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/lib/native_util.h"
#include "kernel/lib/natives.h"
#include "kernel/lib/packing.h"
#include "kernel/strings.h"
#include "support/log.h"

namespace {

constexpr int LZW_CAPACITY = 4096;
constexpr int LZW_CLEAR = 256;
constexpr int LZW_END = 257;
constexpr int LZW_FIRST_FREE = 258;

// The dictionary: entry k is the string of its parent followed by value.
// Children of an entry form a list, newest first.
struct Dict {
  struct Entry {
    int value, parent, child, sibling;
  };
  Entry entries[LZW_CAPACITY];
  unsigned char scratch[LZW_CAPACITY];
  int size = 0;
  int current = -1;

  void init()
  {
    size = 0;
    current = -1;
    for (int j = 0; j < 256; j++) add(j, -1);
    add(0, -1);
    add(0, -1);
  }
  int add(int value, int parent)
  {
    if (size >= LZW_CAPACITY) return -1;
    Entry& e = entries[size];
    e.value = value;
    e.parent = parent;
    e.child = -1;
    e.sibling = -1;
    if (parent >= 0) {
      e.sibling = entries[parent].child;
      entries[parent].child = size;
    }
    return size++;
  }
  int find(int value, int code) const
  {
    for (int c = entries[code].child; c >= 0; c = entries[c].sibling)
      if (entries[c].value == value) return c;
    return -1;
  }
  int first(int code) const
  {
    while (entries[code].parent >= 0) code = entries[code].parent;
    return entries[code].value;
  }
  // The bytes of code, appended to out. A chain is at most the dictionary
  // long, so the scratch buffer holds it.
  void emit(int code, std::vector<unsigned char>& out)
  {
    int at = LZW_CAPACITY;
    for (int c = code; c >= 0 && at > 0; c = entries[c].parent) scratch[--at] = static_cast<unsigned char>(entries[c].value);
    out.insert(out.end(), scratch + at, scratch + LZW_CAPACITY);
  }
};

int encodeWidth(int n) { return n <= 511 ? 9 : n <= 1023 ? 10 : n <= 2047 ? 11 : 12; }
int decodeWidth(int n) { return n <= 510 ? 9 : n <= 1022 ? 10 : n <= 2046 ? 11 : 12; }

struct BitWriter {
  std::vector<unsigned char>& out;
  uint32_t buffer = 0;
  int count = 0;
  void put(int code, int width)
  {
    buffer = (buffer << width) | static_cast<uint32_t>(code);
    count += width;
    while (count > 7) {
      count -= 8;
      out.push_back(static_cast<unsigned char>(buffer >> count));
    }
  }
  void flush()
  {
    if (count > 0) out.push_back(static_cast<unsigned char>(buffer << (8 - count)));
    count = 0;
  }
};

void encode(const unsigned char* in, size_t n, std::vector<unsigned char>& out, Dict& d)
{
  BitWriter w{out};
  d.init();
  for (size_t i = 0; i < n; i++) {
    const int b = in[i];
    if (d.current < 0) {
      d.current = b;
      continue;
    }
    const int child = d.find(b, d.current);
    if (child >= 0) {
      d.current = child;
      continue;
    }
    w.put(d.current, encodeWidth(d.size));
    d.add(b, d.current);
    if (d.size >= LZW_CAPACITY) {
      w.put(LZW_CLEAR, encodeWidth(d.size + 1));
      d.init();
    }
    d.current = b;
  }
  if (d.current >= 0) {
    w.put(d.current, encodeWidth(d.size));
    d.size++;  // no entry: the end code takes the width the decoder expects
  }
  w.put(LZW_END, encodeWidth(d.size));
  w.flush();
}

// false for a damaged stream: a first code at or above the size, a code
// beyond the next free one, or the input ending before the end code.
bool decode(const unsigned char* in, size_t n, std::vector<unsigned char>& out, Dict& d, int* clears)
{
  d.init();
  size_t at = 0;
  uint32_t buffer = 0;
  int count = 0;
  for (;;) {
    const int width = decodeWidth(d.size);
    while (count < width) {
      if (at >= n) return false;
      buffer = (buffer << 8) | in[at++];
      count += 8;
    }
    count -= width;
    const int c = static_cast<int>((buffer >> count) & ((1u << width) - 1));
    buffer &= (1u << count) - 1;  // keeps the buffer within 32 bits
    if (c == LZW_END) return true;
    if (c == LZW_CLEAR) {
      if (clears) ++*clears;
      d.init();
      continue;
    }
    if (d.current < 0) {
      if (c >= d.size) return false;
      d.emit(c, out);
    } else if (c < d.size) {
      d.emit(c, out);
      d.add(d.first(c), d.current);  // refused when full: skipped
    } else if (c == d.size) {
      if (d.add(d.first(d.current), d.current) < 0) {
        d.current = c;
        continue;
      }
      d.emit(c, out);
    } else {
      return false;
    }
    d.current = c;
  }
}

// A new string of the bytes header + body as the native's result.
int resultBytes(Mmachine* m, const char* header, const unsigned char* body, size_t n)
{
  const size_t h = header ? strlen(header) : 0;
  const int32_t p = KLnewString(m, static_cast<int64_t>(h + n));
  if (p < 0) return KLoutOfMemory(m, 1);
  char* o = MMstartstr(m, p);
  if (h) memcpy(o, header, h);
  if (n) memcpy(o + h, body, n);
  return KLresult(m, 1, PTOO(p));
}

}  // namespace

bool KLlzwEncode(const unsigned char* in, size_t n, std::vector<unsigned char>& out)
{
  Dict* d = new (std::nothrow) Dict;
  if (!d) return false;
  encode(in, n, out, *d);
  delete d;
  return true;
}

bool KLlzwDecode(const unsigned char* in, size_t n, std::vector<unsigned char>& out, int* clears)
{
  Dict* d = new (std::nothrow) Dict;
  if (!d) return false;
  const bool ok = decode(in, n, out, *d, clears);
  delete d;
  return ok;
}

int MZcompress(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLresult(m, 1, NIL);
  const size_t n = static_cast<size_t>(KLlen(m, s));
  std::vector<unsigned char> packed;
  bool ok = false;
  try {
    packed.reserve(n / 2 + 16);
    ok = KLlzwEncode(reinterpret_cast<const unsigned char*>(KLbytes(m, s)), n, packed);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    MMechostr(16, "mzip: error on crunching\n");
    return KLresult(m, 1, NIL);
  }
  MMechostr(16, "mzip: crunching result :%d/%d\n", static_cast<int>(packed.size()), static_cast<int>(n));
  if (n < packed.size()) {
    // Stored as it is: copied from the argument after the allocation.
    const int32_t p = KLnewString(m, static_cast<int64_t>(n) + 4);
    if (p < 0) return KLoutOfMemory(m, 1);
    memcpy(MMstartstr(m, p), "mzip", 4);
    memcpy(MMstartstr(m, p) + 4, KLbytes(m, MMget(m, 0)), n);
    return KLresult(m, 1, PTOO(p));
  }
  return resultBytes(m, "Mzip", packed.data(), packed.size());
}

int MZuncompress(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLresult(m, 1, NIL);
  const size_t n = static_cast<size_t>(KLlen(m, s));
  const unsigned char* in = reinterpret_cast<const unsigned char*>(KLbytes(m, s));
  if (n < 4 || (in[0] != 'M' && in[0] != 'm') || in[1] != 'z' || in[2] != 'i' || in[3] != 'p') {
    merrlog(__LINE__, "packing", MERRSYN);
    MMechostr(16, "munzip: error on decrunching\n");
    return KLresult(m, 1, NIL);
  }
  if (in[0] == 'm') return resultBytes(m, nullptr, in + 4, n - 4);
  std::vector<unsigned char> out;
  bool ok = false;
  try {
    out.reserve(n * 3);
    ok = KLlzwDecode(in + 4, n - 4, out);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok || out.size() > 0x7ffffff0u) {
    MMechostr(16, "munzip: error on decrunching\n");
    return KLresult(m, 1, NIL);
  }
  return resultBytes(m, nullptr, out.data(), out.size());
}

uint64_t KLunzipRoom(uint64_t stored, uint64_t streamBytes)
{
  const uint64_t most = streamBytes * 1032;
  return stored < most ? stored : most;
}

int MGzip(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLresult(m, 1, NIL);
  const uLong c = static_cast<uLong>(static_cast<uint32_t>(KLlen(m, s)));
  uLongf room = compressBound(c);
  unsigned char* packed = static_cast<unsigned char*>(malloc(room + 8));
  if (!packed) return KLoutOfMemory(m, 1);
  memcpy(packed, "_ZIP", 4);
  for (int i = 0; i < 4; i++) packed[4 + i] = static_cast<unsigned char>(c >> (8 * i));
  // No VM allocation before the copy below: the input stays where it is.
  const int z = compress(packed + 8, &room, reinterpret_cast<const Bytef*>(KLbytes(m, s)), c);
  if (z != Z_OK) {
    free(packed);
    MMechostr(16, "zip error %d\n", z);
    return KLresult(m, 1, NIL);
  }
  MMechostr(16, "zip %d/%d\n", static_cast<int>(room + 8), static_cast<int>(c));
  const int r = resultBytes(m, nullptr, packed, room + 8);
  free(packed);
  return r;
}

// The stored length is read unsigned and capped by what deflate can
// produce from the stream, so a false length cannot exhaust memory.
int MGunzip(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLresult(m, 1, NIL);
  const int64_t n = KLlen(m, s);
  if (n <= 7) return KLresult(m, 1, s);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(KLbytes(m, s));
  if (memcmp(in, "_ZIP", 4) != 0) {
    MMechostr(16, "unzip: not a zip file\n");
    return KLresult(m, 1, NIL);
  }
  uint64_t stored = 0;
  for (int i = 0; i < 4; i++) stored |= static_cast<uint64_t>(in[4 + i]) << (8 * i);
  const uint64_t room = KLunzipRoom(stored, static_cast<uint64_t>(n - 8));
  if (room > 0x7ffffff0u) return KLoutOfMemory(m, 1);
  const int32_t p = KLnewString(m, static_cast<int64_t>(room));
  if (p < 0) return KLoutOfMemory(m, 1);
  in = reinterpret_cast<const unsigned char*>(KLbytes(m, MMget(m, 0)));
  uLongf got = static_cast<uLongf>(room);
  const int z = uncompress(reinterpret_cast<Bytef*>(MMstartstr(m, p)), &got, in + 8, static_cast<uLong>(n - 8));
  if (z != Z_OK) {
    MMechostr(16, "unzip error %d\n", z);
    return KLresult(m, 1, NIL);
  }
  MMsetsizestr(m, p, static_cast<int32_t>(got));
  MMstartstr(m, p)[got] = 0;
  MMechostr(16, "unzip %d/%d\n", static_cast<int>(got), static_cast<int>(n));
  return KLresult(m, 1, PTOO(p));
}
