// Bitmaps in process: the 2-D plug-in loaded in the harness's machine, with
// helpers that keep a script's result on the stack to read its records, and
// script functions that show pixels.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/bitmap_record.h"
#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/tests/os2d_fixture.h"

// Script helpers: `px24 b x y` is [r g b] of a pixel, `row24 b y` and
// `row8 b y` the colours or indices of a row, left to right.
inline const std::string kBitmapHelpers =
    "fun rgb(c) = if c == nil then nil else [(c & 255) ((c >> 8) & 255) ((c >> 16) & 255)];;\n"
    "fun px24(b, x, y) = rgb (_GETpixel24 b x y);;\n"
    "fun rowFrom(b, x, y, w) = if x >= w then \"\" else "
    "strcat (strcat (itoa (_GETpixel24 b x y)) \" \") (rowFrom b (x + 1) y w);;\n"
    "fun row24(b, y) = let _GETbitmapSize b -> [w h] in rowFrom b 0 y w;;\n"
    "fun rowFrom8(b, s, x, y, w) = if x >= w then \"\" else "
    "strcat (strcat (itoa (_byte s (y * (((w + 3) >> 2) << 2) + x))) \" \") (rowFrom8 b s (x + 1) y w);;\n"
    "fun row8(b, y) = let _GETbitmap8Size b -> [w h] in rowFrom8 b (_GETbitmap8 b) 0 y w;;\n"
    "fun bytes(s, i) = if i >= _len s then \"\" else strcat (strcat (itoa (_byte s i)) \" \") (bytes s (i + 1));;\n";

inline void PrintTo(const LoggedLine& l, std::ostream* os) { *os << "{" << l.mask << ", \"" << l.text << "\"}"; }

// Test natives for strings: `_byte s i` (a byte), `_len s`, `_streq a b`
// (0 when equal).
inline int bitmapTestByte(Mmachine* m)
{
  const int32_t i = OTOI(MMpull(m));
  const int32_t s = OTOP(MMget(m, 0));
  MMset(m, 0, ITOO(static_cast<uint8_t>(MMstartstr(m, s)[i])));
  return 0;
}
inline int bitmapTestLength(Mmachine* m)
{
  MMset(m, 0, ITOO(MMsizestr(m, OTOP(MMget(m, 0)))));
  return 0;
}
inline int bitmapTestEqual(Mmachine* m)
{
  const int32_t b = MMpull(m), a = MMget(m, 0);
  MMset(m, 0, ITOO(scriptStringAt(m, a) == scriptStringAt(m, b) ? 0 : 1));
  return 0;
}

class Os2dBitmap : public Os2dTest {
 protected:
  void SetUp() override
  {
    Os2dTest::SetUp();
    static const NativeDefinition rows[] = {{"_byte", 2, "fun [S I] I", bitmapTestByte},
                                            {"_len", 1, "fun [S] I", bitmapTestLength},
                                            {"_streq", 2, "fun [S S] I", bitmapTestEqual}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "bitmaptest", 3, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
  }
  // The bitmaps' buffers go with their objects, all on the test's channel.
  void TearDown() override
  {
    MMcollectAlways = 0;
    m.pp = envSlot_;
    OBJdelChn(&m, ITOO(7));
    for (const std::string& p : temporary_) std::filesystem::remove_all(p);
    Os2dTest::TearDown();
  }
  // Runs main() of the source and keeps its result on the stack (word 0)
  // until the next run; NIL after a failure.
  int32_t value(const std::string& source)
  {
    m.pp = envSlot_;
    freshEnvironment();
    if (load(kBitmapHelpers + source) != 0) {
      ADD_FAILURE() << "load failed\n" << log();
      return NIL;
    }
    m.pp = envSlot_;
    MMpush(&m, valueOf("main"));
    if (Minterpreter(&m) != 1) {
      ADD_FAILURE() << "run failed\n" << log();
      m.pp = envSlot_;
      return NIL;
    }
    return MMget(&m, 0);
  }
  std::string show(const std::string& body) { return run(kBitmapHelpers + "fun main() = " + body + ";;"); }
  // The record of a bitmap value on the stack.
  ObjBitmapRecord record(int32_t v)
  {
    const D2bitmap b = D2bitmapOf(&m, v);
    EXPECT_TRUE(b.present);
    return b.r;
  }
  // The RGB bytes of a bitmap value (through its palette for 8 bits).
  std::string rgbOf(int32_t v)
  {
    const ObjBitmapRecord r = record(v);
    std::string rgb;
    for (int y = 0; y < r.height; y++)
      for (int x = 0; x < r.width; x++) {
        const int32_t c = D2pixelColour(r, x, y);
        rgb += static_cast<char>(c & 255);
        rgb += static_cast<char>((c >> 8) & 255);
        rgb += static_cast<char>((c >> 16) & 255);
      }
    return rgb;
  }
  std::vector<uint8_t> pixels(const ObjBitmapRecord& r)
  {
    const uint8_t* p = r.pixelBytes();
    return std::vector<uint8_t>(p, p + static_cast<size_t>(r.height) * static_cast<size_t>(r.bytesPerLine));
  }
  // A 3 by 2 BMP file, every pixel red, written once per test.
  std::string redBmp()
  {
    const std::string path = tempPath("red3x2.bmp");
    std::string f = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    f.resize(54, '\0');
    for (int r = 0; r < 2; r++) f += std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\0", 12);
    FILE* out = fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out) {
      fwrite(f.data(), 1, f.size(), out);
      fclose(out);
    }
    return path;
  }
  std::string tempPath(const std::string& name)
  {
    const char* t = getenv("TMPDIR");
    temporary_.push_back(std::string(t ? t : "/tmp") + "/kivo-os2d-" + std::to_string(getpid()) + "-" + name);
    return temporary_.back();
  }
  std::vector<std::string> temporary_;  // removed at the end of the test
};
