// The 2-D window's record: a raw heap block of 38 words that the 2-D
// plug-in fills and other plug-ins (the 3-D engine) read in place to draw
// into the window and follow its size. The layout is a plain C record with
// natural alignment; tape blocks are only 4-byte aligned, so the record is
// always read and written by byte copies (winRecordRead/winRecordWrite),
// never through a cast pointer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct SDL_Window;
class KivoSDLWindow;

constexpr int WIN_RECORD_WORDS = 38;

struct ObjWinRecord {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t flags;  // style flags given at creation (-1 for nil), plus those "_SHOWwindow" adds
  SDL_Window* sdlWindow;
  KivoSDLWindow* window;
  int32_t firstPair[2];
  int32_t secondPair[2];
  int64_t zero[2];
};

static_assert(sizeof(ObjWinRecord) <= WIN_RECORD_WORDS * 4, "the record fits its block");
static_assert(offsetof(ObjWinRecord, flags) == 16);
static_assert(offsetof(ObjWinRecord, sdlWindow) == (sizeof(void*) == 8 ? 24 : 20));
static_assert(offsetof(ObjWinRecord, window) == (sizeof(void*) == 8 ? 32 : 24));
static_assert(offsetof(ObjWinRecord, firstPair) == (sizeof(void*) == 8 ? 40 : 28));
static_assert(offsetof(ObjWinRecord, secondPair) == (sizeof(void*) == 8 ? 48 : 36));
static_assert(offsetof(ObjWinRecord, zero) == (sizeof(void*) == 8 ? 56 : 48));

// The record held by a block's data (which may be only 4-byte aligned).
inline ObjWinRecord winRecordRead(const void* data)
{
  ObjWinRecord r;
  memcpy(&r, data, sizeof r);
  return r;
}
inline void winRecordWrite(void* data, const ObjWinRecord& r) { memcpy(data, &r, sizeof r); }
