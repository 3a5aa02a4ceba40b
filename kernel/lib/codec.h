// Package codecs: transforms registered at run time that may rewrite a
// package's source text after it is read and before it is compiled.
//
// The table is process-wide, holds function addresses only and is filled
// before the first package is read; packages are read on the VM thread, so
// it is not locked. Nothing in the runtime registers a codec.
#pragma once

// The identification operation handed to every codec: input is a text of
// at most 32 hexadecimal digits; writes the lower-case hexadecimal text of
// input^exponent mod modulus (two built-in numbers) into output (at least
// 33 bytes). Returns 0, or -1 for input that is not such a text.
typedef int (*McodecIdentify)(const char* input, char* output);
// A codec: (text buffer, buffer length, text length, needed length out,
// identify). 0 goes on with the next codec, -1 asks for a buffer of
// *needed bytes (the codec is then called again with it), any other value
// stops the chain with that value.
typedef int (*McodecFunction)(char* text, int bufferLength, int textLength, int* needed, McodecIdentify identify);

constexpr int MCODEC_MAX = 16;
// McodecCall's own failures: the larger buffer could not be allocated, or
// a codec asked for a negative length or left one beyond its buffer.
constexpr int MCODEC_NOMEMORY = -1;
constexpr int MCODEC_BADLENGTH = -2;

struct McodecTable {
  McodecFunction cbPkgCodec[MCODEC_MAX] = {};
  int nbcodec = 0;
};
extern McodecTable Mcodecs;

void McodecInit();
// 0, or -1 when 16 codecs are registered (nothing changes).
int McodecRegister(McodecFunction codec);
// Runs the codecs in order over *text (a malloc'd NUL-terminated text of
// *length bytes, which may be replaced). 0, the first non-zero result of a
// codec, or one of the MCODEC codes above; the text and its length always
// agree (the byte at *length is a NUL inside the buffer).
int McodecCall(char** text, int* length);
int Midentify(const char* input, char* output);
// The two identification numbers, 30 hexadecimal digits each.
extern const char* const MCODEC_EXPONENT;
extern const char* const MCODEC_MODULUS;
