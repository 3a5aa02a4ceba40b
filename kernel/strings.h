// Pushing the machine's two string forms: script strings (length word,
// bytes, NUL) and name strings (NUL-terminated text from data word 0, used
// inside package records). The two are never interchangeable.
//
// Each push returns 0, or -1 when memory is exhausted; when the block cannot
// be allocated nothing is pushed. A source text may lie inside the tape (a
// string of the heap): it is copied aside before the allocation moves it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/machine.h"

// Data words of a name string holding a text of len bytes and its NUL.
inline int32_t MMnamewords(int64_t len) { return static_cast<int32_t>((len + 4) >> 2); }

// A new name string holding text; a null text pushes nil.
int Mpushstring(Mmachine* m, const char* text);
// The block of a new name string holding the length bytes of text, in a
// heap known to have room for it (MMroomFor its MMnamewords and header):
// nothing collects, so text may lie in the tape.
inline int32_t Mplacename(Mmachine* m, const char* text, size_t length)
{
  const int32_t words = MMnamewords(static_cast<int64_t>(length));
  const int32_t p = MMplace(m, words, MM_RAW);
  // The text and its NUL cover every word but the last in full: only that
  // one needs its padding cleared.
  MMstart(m, p)[words - 1] = 0;
  char* name = reinterpret_cast<char*>(MMstart(m, p));
  // Most names are a few bytes (a type's label, a local): copied here, where
  // memcpy is a call.
  if (length <= 8) {
    for (size_t i = 0; i < length; i++) name[i] = text[i];
  } else {
    memcpy(name, text, length);
  }
  name[length] = 0;
  return p;
}
// A new script string copied from a NUL-terminated text; null pushes nil.
int Mpushstrbloc(Mmachine* m, const char* text);
// A new script string of exactly n bytes and a NUL; a null buffer pushes nil,
// a negative n is refused with -2.
int Mpushstrblocn(Mmachine* m, const char* bytes, int32_t n);
// The script string a double-quoted source token stands for (escapes
// decoded); -2 for a token that is not quoted.
int Mpushstrtok(Mmachine* m, const char* token);
// The same for a token of len bytes (its strlen) already counted.
int Mpushstrtokn(Mmachine* m, const char* token, size_t len);

// True when word refers to a name string holding the byte `first` and
// then text: the type checker's locals are "l" and their name, and a use is
// looked up without making that text. A `first` of 0 is the empty name.
// The comparison never reads past the block. Inline: the walks of short
// lists of names call it for every entry.
inline bool Mnameequalafter(Mmachine* m, int32_t word, char first, const char* text)
{
  if (!ISREF(word) || !text) return false;
  const int32_t p = OTOP(word);
  if (p < 0 || p >= m->heapTop) return false;
  const char* name = reinterpret_cast<const char*>(MMstart(m, p));
  // Most names differ in their first byte, told before the block is looked
  // at: a block index below heapTop has its first data word on the tape
  // (the margin lies above the heap), whatever the block holds.
  if (name[0] != first || MMtype(m, p) != MM_RAW) return false;
  const size_t bytes = static_cast<size_t>(MMsize(m, p)) * sizeof(int32_t);
  if (bytes == 0) return false;
  if (first == 0) return true;
  // Byte by byte up to the text's NUL, which must lie inside the block.
  for (size_t i = 1; i < bytes; i++) {
    if (name[i] != text[i - 1]) return false;
    if (text[i - 1] == 0) return true;
  }
  return false;
}
// True when word refers to a name string holding exactly text.
inline bool Mnameequal(Mmachine* m, int32_t word, const char* text)
{
  return text && Mnameequalafter(m, word, text[0], text[0] ? text + 1 : text);
}
