// "bitmap.pkg" in process: the records other plug-ins read, creation and
// destruction, the package's rows, the failure lines of every native, the
// pixel operations and the clip helpers.
#include <algorithm>
#include <random>

#include "plugins/libos2d24/tests/os2d_bitmap_fixture.h"

namespace {

// ---- records ----------------------------------------------------------------------------

TEST_F(Os2dBitmap, RecordsHoldTheLayoutOtherPlugInsRead)
{
  // A row takes width times bytes per pixel, rounded up to a multiple of 4: 5 pixels of 24 bits
  // are 15 bytes and take 16, 6 pixels of 8 bits take 8, and 4 pixels of 8 bits need no padding.
  struct Case {
    const char* create;
    int32_t width, bits, bytesPerLine;
  } cases[] = {
      {"_CRbitmap _channel 1 2", 1, 24, 4},
      {"_CRbitmap _channel 5 2", 5, 24, 16},
      {"_CRbitmap8 _channel 6 2", 6, 8, 8},
      {"_CRbitmap8 _channel 4 2", 4, 8, 4},
  };
  std::vector<int32_t> handles;
  for (const Case& c : cases) {
    const int32_t v = value(std::string("fun main() = ") + c.create + ";;");
    ASSERT_NE(v, NIL) << c.create;
    const int32_t block = OTOP(v);
    // A bitmap value is a block of four words. Word 2 leads to the raw record that holds sizes and
    // addresses, and word 3 is for the file name.
    EXPECT_EQ(MMsize(&m, block), 4);
    EXPECT_EQ(MMfetch(&m, block, 0), 22) << "the integer 11";
    EXPECT_EQ(MMfetch(&m, block, 1), NIL);
    EXPECT_EQ(MMfetch(&m, block, 3), NIL) << "a created bitmap names no file";
    const int32_t rec = OTOP(MMfetch(&m, block, 2));
    EXPECT_EQ(MMtype(&m, rec), MM_RAW);
    // Eighteen 4-byte words are 72 bytes, so the last field read below, at 56 to 63, lies inside
    // the record.
    EXPECT_EQ(MMsize(&m, rec), 18);
    // Read at the fixed offsets, as another plug-in does.
    const auto* bytes = reinterpret_cast<const uint8_t*>(MMstart(&m, rec));
    // The six integers from byte 8 on are width, height, bits per pixel, bytes per pixel, bytes
    // per line and handle. They are copied out with memcpy, which needs no alignment; that matters
    // for the 64-bit addresses in a heap of 4-byte words.
    int32_t fields[6];
    memcpy(fields, bytes + 8, sizeof fields);
    uint64_t pixels, palette;
    memcpy(&pixels, bytes + 48, 8);
    memcpy(&palette, bytes + 56, 8);
    EXPECT_EQ(fields[0], c.width);
    EXPECT_EQ(fields[1], 2);
    EXPECT_EQ(fields[2], c.bits);
    EXPECT_EQ(fields[3], c.bits / 8);
    EXPECT_EQ(fields[4], c.bytesPerLine) << c.create;
    handles.push_back(fields[5]);
    ASSERT_NE(pixels, 0u);
    const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(pixels));
    // Two rows of bytesPerLine cover the whole buffer, row padding included.
    EXPECT_TRUE(std::all_of(p, p + 2 * c.bytesPerLine, [](uint8_t b) { return b == 0; })) << "zero-filled";
    if (c.bits == 24) {
      EXPECT_EQ(palette, 0u);
    } else {
      ASSERT_NE(palette, 0u);
      const auto* e = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(palette));
      // A new 8-bit bitmap has a grey palette of 256 entries, four bytes each: three equal colour
      // bytes and a zero. Index i therefore shows as the grey (i, i, i), which the pixel tests
      // further down rely on.
      for (int i = 0; i < 256; i++) {
        EXPECT_EQ(e[4 * i], i);
        EXPECT_EQ(e[4 * i + 1], i);
        EXPECT_EQ(e[4 * i + 2], i);
        EXPECT_EQ(e[4 * i + 3], 0);
      }
    }
  }
  // The list holds two 24-bit bitmaps followed by two 8-bit ones, so the check also shows that
  // both depths take their handles from one rising sequence.
  for (size_t i = 1; i < handles.size(); i++) EXPECT_GT(handles[i], handles[i - 1]) << "never reused";
  // The script sees the palette as a flat table of 256 times 3 integers, without the fourth byte
  // of the record's entries. Index 765 is the first component of entry 255.
  EXPECT_EQ(show("let _GETbitmapPalette (_CRbitmap8 _channel 1 1) -> t in [t.765 (sizetab t) (_GETbitmapPalette nil)]"),
            "[255 768 nil]");
}

TEST_F(Os2dBitmap, ASizeNotAboveZeroOrTooLargeForABufferGivesNilAndItsTwoLines)
{
  // Nil counts as -1 and is reported so. A size that is not positive gives "impossible", one whose
  // buffer would be too large gives "failed". 1073741823 by 3 is there for the arithmetic: in 8
  // bits a row pads to 1073741824 bytes and three rows pass the 32-bit range, so a product kept in
  // 32 bits would wrap.
  struct Case {
    const char* args;
    const char* first;
    const char* sizes;
  } cases[] = {
      {"0 5", "Creation of graphical Buffer impossible.\n", "W=0 H=5\n"},
      {"5 (-1)", "Creation of graphical Buffer impossible.\n", "W=5 H=-1\n"},
      {"nil 3", "Creation of graphical Buffer impossible.\n", "W=-1 H=3\n"},
      {"3 nil", "Creation of graphical Buffer impossible.\n", "W=3 H=-1\n"},
      {"1000000 1000000", "Creation of graphical Buffer failed.\n", "W=1000000 H=1000000\n"},
      {"1073741823 3", "Creation of graphical Buffer failed.\n", "W=1073741823 H=3\n"},
  };
  for (const char* native : {"_CRbitmap", "_CRbitmap8"})
    for (const Case& c : cases) {
      // The logged lines pile up from run to run, and the comparison below is with exactly two of
      // them.
      clearOutput();
      EXPECT_EQ(show(std::string(native) + " _channel " + c.args), "nil") << native << " " << c.args;
      EXPECT_EQ(lines(), (std::vector<LoggedLine>{{1, c.first}, {1, c.sizes}})) << native << " " << c.args;
    }
}

TEST_F(Os2dBitmap, DestroyingAnswersZeroKeepsTheSizeAndThePixelNativesThenRefuse)
{
  // The result is a tuple of eleven: the bitmap at 0, four destroy answers at 1 to 4, the size at
  // 5 and five refusals at 6 to 10. The string given to _SETbitmap has 24 characters, the exact
  // size of two rows of 12 bytes, so the refusal comes from the destroyed state and not from the
  // length check.
  const int32_t v = value(
      "fun main() = let _CRbitmap _channel 3 2 -> b in [b (_DSbitmap b) (_DSbitmap b) (_DSbitmap nil) "
      "(_DSbitmap8 _CRbitmap8 _channel 2 2) (_GETbitmapSize b) (_GETpixel24 b 0 0) (_PUTpixel24 b 0 0 1) "
      "(_FILLbitmap b 0) (_GETbitmap b) (_SETbitmap b \"123456789012345678901234\")];;");
  ASSERT_NE(v, NIL);
  const int32_t t = OTOP(v);
  // Destroying twice, destroying nil and destroying an 8-bit bitmap all answer 0, the same as the
  // first destroy.
  for (int i = 1; i <= 4; i++) EXPECT_EQ(MMfetch(&m, t, i), ITOO(0));
  for (int i = 6; i <= 10; i++) EXPECT_EQ(MMfetch(&m, t, i), NIL) << i;
  // The record outlives the pixels: its address is cleared while the sizes and the handle stay,
  // and the log lines below are matched through that handle.
  const ObjBitmapRecord r = record(MMfetch(&m, t, 0));
  EXPECT_EQ(r.pixels, 0u);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 2);
  char hex[16];
  snprintf(hex, sizeof hex, "%x", r.handle);
  const std::string h = hex;
  EXPECT_TRUE(hasLine("GETpixel : Bitmap already destroyed " + h + "\n", 8)) << log();
  EXPECT_TRUE(hasLine("PUTpixel : Bitmap already destroyed " + h + "\n", 8));
  EXPECT_TRUE(hasLine("FILLbitmap : Bitmap already destroyed " + h + "\n", 8));
  EXPECT_TRUE(hasLine("GETnitmap : Bitmap already destroyed " + h + "\n", 8));
  EXPECT_TRUE(hasLine("SETbitmap : Bitmap already destroyed " + h + "\n", 8));
  // No object of the bitmap type is left registered after the destroy calls.
  EXPECT_EQ(OBJcountT(&m, D2.types[T_BITMAP]), 0);
}

// Another plug-in makes a bitmap through the interpreter and writes its
// rows in place.
TEST_F(Os2dBitmap, AnotherPlugInCreatesABitmapThroughTheInterpreterAndWritesItsRows)
{
  // The system packages' names are those of the initial environment.
  m.pp = envSlot_;
  // The new environment is built on the stack on top of the present one and then stored as the
  // initial environment, where Msearchinsyspak is to find the native.
  MMpush(&m, env());
  ASSERT_EQ(createInitialEnvironment(&m), 0);
  MMsetglobal(&m, MM_GLOBAL_INITENV, MMpull(&m));
  const int32_t native = ww.Msearchinsyspak(&m, "_CRbitmap");
  ASSERT_NE(native, -1);
  // The arguments go on in the order of the signature, channel, width, height, and the function
  // last. The interpreter takes them all and leaves the bitmap in word 0.
  ASSERT_EQ(ww.MMpush(&m, ITOO(7)), 0);  // a channel
  ASSERT_EQ(ww.MMpush(&m, ITOO(3)), 0);
  ASSERT_EQ(ww.MMpush(&m, ITOO(2)), 0);
  ASSERT_EQ(ww.MMpush(&m, native), 0);
  ASSERT_EQ(ww.Minterpreter(&m), 1);
  const int32_t v = ww.MMget(&m, 0);
  ASSERT_NE(v, NIL);
  const int32_t rec = OTOP(ww.MMfetch(&m, OTOP(v), 2));
  // The record is copied out, but the address in it is that of the live pixels, so what is written
  // through row() is what a script reads afterwards.
  ObjBitmapRecord r = bitmapRecordRead(ww.MMstart(&m, rec));
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++) {
      // Three bytes a pixel, blue first. Pixel (2, 0) gets 20, 100, 202 and px24 shows it in red,
      // green, blue order as [202 100 20].
      uint8_t* p = r.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(10 * x);  // blue
      p[1] = static_cast<uint8_t>(100 + y);
      p[2] = static_cast<uint8_t>(200 + x + y);
    }
  ww.MMpull(&m);
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  // The value is kept by its object; a script reads it back.
  static int32_t kept;
  // The value is held in a static because the native below is a lambda without captures: it has to
  // convert to a plain function pointer and so can't hold a local.
  kept = v;
  static const NativeDefinition rows[] = {{"_made", 0, "fun [] ObjBitmap", [](Mmachine* mm) { return MMpush(mm, kept); }}};
  m.pp = envSlot_;
  ASSERT_EQ(PKhardpak2(&m, "made", 1, rows), 0);
  // The base slot is pointed at the environment that now contains `_made`. Later runs start from
  // that slot, and without this step the script in show() would not find the name.
  m.tapeEnd[baseEnvSlot_] = env();
  EXPECT_EQ(show("[(px24 _made 0 0) (px24 _made 2 0) (px24 _made 1 1)]"), "[[200 100 0] [202 100 20] [202 101 10]]")
      << log();
}

// ---- the package's rows -----------------------------------------------------------------

struct Row {
  const char* name;
  const char* signature;
};
// The table is in registration order and is compared index by index, so a row added or moved in
// the package must be added or moved here. Signatures are compared character for character; the
// blank before the closing bracket in _DRAWline8 and _BLTwindow is part of the text.
const Row kRows[82] = {
    {"_FILLbitmap", "fun [ObjBitmap I] ObjBitmap"},
    {"_LDbitmap", "fun [Chn P] ObjBitmap"},
    {"_GETbitmapSize", "fun [ObjBitmap] [I I]"},
    {"_CRbitmap", "fun [Chn I I] ObjBitmap"},
    {"_BLTbitmap", "fun [ObjWin ObjBitmap I I] ObjWin"},
    {"_DRAWrectangle", "fun [ObjBitmap I I I I I I I I I] ObjBitmap"},
    {"_DRAWline", "fun [ObjBitmap I I I I I I I] ObjBitmap"},
    {"_DRAWcircle", "fun [ObjBitmap I I I I I I I I] ObjBitmap"},
    {"_DRAWtext", "fun [ObjBitmap ObjFont I I I I S] ObjBitmap"},
    {"_LDbitmap8", "fun [Chn P] ObjBitmap8"},
    {"_BLTbitmap8", "fun [ObjWin ObjBitmap8 I I] ObjWin"},
    {"_FILLbitmap8", "fun [ObjBitmap8 I] ObjBitmap8"},
    {"_GETbitmap8Size", "fun [ObjBitmap8] [I I]"},
    {"_DRAWrectangle8", "fun [ObjBitmap8 I I I I I I I I I] ObjBitmap8"},
    {"_DRAWline8", "fun [ObjBitmap8 I I I I I I I ] ObjBitmap8"},
    {"_DRAWcircle8", "fun [ObjBitmap8 I I I I I I I I] ObjBitmap8"},
    {"_DRAWtext8", "fun [ObjBitmap8 ObjFont I I I I S] ObjBitmap8"},
    {"_CRbitmap8", "fun [Chn I I] ObjBitmap8"},
    {"_DSbitmap8", "fun [ObjBitmap8] I"},
    {"_DSbitmap", "fun [ObjBitmap] I"},
    {"_GETbitmapPalette", "fun [ObjBitmap8] tab I"},
    {"_SETbitmapPalette", "fun [ObjBitmap8 tab I] ObjBitmap8"},
    {"_CPbitmap8", "fun [ObjBitmap8 I I ObjBitmap8 I I I I I] ObjBitmap8"},
    {"_CPbitmap", "fun [ObjBitmap I I ObjBitmap8 I I I I I] ObjBitmap"},
    {"_AFFbitmapPalette", "fun [ObjBitmap8 tab I] ObjBitmap8"},
    {"_GETbitmap", "fun [ObjBitmap] S"},
    {"_GETbitmap8", "fun [ObjBitmap8] S"},
    {"_SETbitmap", "fun [ObjBitmap S] ObjBitmap"},
    {"_SETbitmap8", "fun [ObjBitmap8 S] ObjBitmap8"},
    {"_SCPbitmap8", "fun [ObjBitmap8 I I I I ObjBitmap8 I I I I I] ObjBitmap8"},
    {"_SCPbitmap", "fun [ObjBitmap I I I I ObjBitmap I I I I I] ObjBitmap"},
    {"_MAPbitmap", "fun [ObjBitmap I I I I I I I I ObjBitmap I I I I I] ObjBitmap"},
    {"_FILEbitmap", "fun [ObjBitmap] S"},
    {"_FILEbitmap8", "fun [ObjBitmap8] S"},
    {"_CPWbitmap", "fun [ObjWin I I ObjBitmap I I I I] ObjWin"},
    {"_CPWbitmap8", "fun [ObjWin I I ObjBitmap8 I I I I] ObjWin"},
    {"_CPbitmap16", "fun [ObjBitmap I I ObjBitmap I I I I I] ObjBitmap"},
    {"_GETpixel8", "fun [ObjBitmap8 I I] I"},
    {"_GETpixel16", "fun [ObjBitmap I I] I"},
    {"_DRAWpoly16", "fun [ObjBitmap I tab [I I] I I I I I] ObjBitmap"},
    {"_PUTpixel16", "fun [ObjBitmap I I I] ObjBitmap"},
    {"_PUTpixel8", "fun [ObjBitmap8 I I I] ObjBitmap8"},
    {"_ANDbitmap", "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_ORbitmap", "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_XORbitmap", "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_PLUSbitmap", "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_MINUSbitmap", "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_SPLUSbitmap", "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_SMINUSbitmap", "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap"},
    {"_ANDbitmap8", "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8"},
    {"_ORbitmap8", "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8"},
    {"_XORbitmap8", "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8"},
    {"_PLUSbitmap8", "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8"},
    {"_MINUSbitmap8", "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8"},
    {"_SPLUSbitmap8", "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8"},
    {"_SMINUSbitmap8", "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8"},
    {"_NOTbitmap", "fun [ObjBitmap I I I I] ObjBitmap"},
    {"_MULbitmap", "fun [ObjBitmap I I I I F F F I] ObjBitmap"},
    {"_DRAWrectangleText", "fun [ObjBitmap ObjFont I I I I I I S] ObjBitmap"},
    {"_DRAWrectangleText8", "fun [ObjBitmap8 ObjFont I I I I I I S] ObjBitmap8"},
    {"_STBLTbitmap", "fun [ObjWin I I I I ObjBitmap I I I I] ObjWin"},
    {"_STBLTbitmap8", "fun [ObjWin I I I I ObjBitmap8 I I I I] ObjWin"},
    {"_drawIconExe", "fun [S S ObjBitmap I I I] I"},
    {"_infoIconExe", "fun [S S I] [I I]"},
    {"_BLTwindow", "fun [ObjBitmap I I ObjWin I I I I ] ObjBitmap"},
    {"_SAVEbitmap", "fun [ObjBitmap W] ObjBitmap"},
    {"_SAVEbitmapWithMask", "fun [ObjBitmap ObjBitmap8 W] ObjBitmap"},
    {"_SAVEbitmapAsICO", "fun [ObjBitmap ObjBitmap8 W] ObjBitmap"},
    {"_DIBbitmap", "fun [ObjBitmap] ObjBitmap"},
    {"_DRAWgradient", "fun [ObjBitmap I I I I I I I] ObjBitmap"},
    {"_BLURbitmap", "fun [ObjBitmap I I I I I I] ObjBitmap"},
    {"_CAPTUREscreen", "fun [ObjBitmap I I I I I] ObjBitmap"},
    {"_CRmaskFromBitmap", "fun [Chn ObjBitmap I I] ObjBitmap8"},
    {"_CPbitmap24", "fun [ObjBitmap I I ObjBitmap I I I I I] ObjBitmap"},
    {"_DRAWpoly24", "fun [ObjBitmap I tab [I I] I I I I I] ObjBitmap"},
    {"_GETpixel24", "fun [ObjBitmap I I] I"},
    {"_PUTpixel24", "fun [ObjBitmap I I I] ObjBitmap"},
    {"_GETbitmapBGR", "fun [Chn ObjBitmap] [ObjBitmap8 ObjBitmap8 ObjBitmap8]"},
    {"_SETbitmapBGR", "fun [ObjBitmap [ObjBitmap8 ObjBitmap8 ObjBitmap8]] ObjBitmap"},
    {"_STEREObitmap", "fun [ObjBitmap ObjBitmap ObjBitmap] ObjBitmap"},
    {"_GETbitmapFromObjWin", "fun [ObjBitmap ObjWin] ObjBitmap"},
    {"_GETwindowMap", "fun [ObjBitmap ObjWin ObjWin] ObjBitmap"},
};

// The arguments of a signature "fun [A B ...] R": top-level types of the
// list, where a type is a word, "tab" and its type, "fun [...] R" or a
// bracketed tuple.
size_t skipType(const std::string& s, size_t i);
size_t skipBlanks(const std::string& s, size_t i)
{
  while (i < s.size() && s[i] == ' ') i++;
  return i;
}
// Takes the index of an opening bracket and answers the index just past the matching closing one.
// Nested tuples are passed with a null count, so they add one to the outer count and not their own
// members.
size_t skipTuple(const std::string& s, size_t i, int* count)
{
  i = skipBlanks(s, i + 1);
  while (i < s.size() && s[i] != ']') {
    i = skipBlanks(s, skipType(s, i));
    if (count) ++*count;
  }
  return i + 1;
}
// Answers the index just past the type that starts at i. It calls itself and skipTuple for nested
// types, which is why it is declared ahead of both.
size_t skipType(const std::string& s, size_t i)
{
  if (s[i] == '[') return skipTuple(s, i, nullptr);
  // The blank is part of the match, so a type name that merely begins with these letters is still
  // read as a plain word.
  if (s.compare(i, 4, "tab ") == 0) return skipType(s, skipBlanks(s, i + 4));
  // A function type is its argument tuple followed by its result type, and the two together count
  // as a single argument.
  if (s.compare(i, 4, "fun ") == 0) return skipType(s, skipBlanks(s, skipTuple(s, skipBlanks(s, i + 4), nullptr)));
  while (i < s.size() && s[i] != ' ' && s[i] != ']' && s[i] != '[') i++;
  return i;
}
int arity(const std::string& signature)
{
  int n = 0;
  skipTuple(signature, skipBlanks(signature, 4), &n);
  return n;
}

TEST_F(Os2dBitmap, ThePackageHasItsEightyTwoRowsInOrderWithTheirSignatures)
{
  std::vector<RegisteredRow> rows;
  bool inPackage = false;
  // The recorder keeps every package's rows in one list: those of
  // "bitmap.pkg" follow the empty "box.pkg" and come before "font.pkg".
  size_t start = 0;
  for (const PackageCall& p : os2dRecord().packages) {
    if (p.name == "bitmap.pkg") {
      inPackage = true;
      EXPECT_EQ(p.count, 82);
      break;
    }
    // The counts of the packages registered earlier add up to the index of this package's first
    // row in the common list.
    start += static_cast<size_t>(p.count);
  }
  // If the package were not found, start would be the total of all packages and the loop below
  // would compare rows that don't belong to it.
  ASSERT_TRUE(inPackage);
  const std::vector<RegisteredRow>& all = pluginRecord().rows;
  // Stops the test before the loop could index past the end of the list.
  ASSERT_GE(all.size(), start + 82);
  for (size_t i = 0; i < 82; i++) {
    const RegisteredRow& r = all[start + i];
    EXPECT_EQ(r.name, kRows[i].name) << i;
    EXPECT_EQ(r.signature, kRows[i].signature) << r.name;
    // The registered argument count must agree with the signature, as it tells the interpreter how
    // many words a call takes off the stack.
    EXPECT_EQ(r.argc, arity(kRows[i].signature)) << r.name;
  }
}

TEST_F(Os2dBitmap, WarningStubsLogTheirNamesAndNativesWithoutASurfaceDrawNothing)
{
  // The calls pass as many nils as the native has arguments. The logged name is not always the
  // native's: the 24-bit and the 8-bit form of a drawing native share one.
  struct Case {
    const char* call;
    const char* logged;
  } cases[] = {
      {"_DRAWrectangle nil nil nil nil nil nil nil nil nil nil", "GRDrawRectangle"},
      {"_DRAWrectangle8 nil nil nil nil nil nil nil nil nil nil", "GRDrawRectangle"},
      {"_DRAWline nil nil nil nil nil nil nil nil", "GRDrawLine"},
      {"_DRAWline8 nil nil nil nil nil nil nil nil", "GRDrawLine"},
      {"_DRAWcircle nil nil nil nil nil nil nil nil nil", "GRDrawCircle"},
      {"_DRAWcircle8 nil nil nil nil nil nil nil nil nil", "GRDrawCircle"},
      {"_CPWbitmap nil nil nil nil nil nil nil nil", "GRCopyWinBitmap"},
      {"_CPWbitmap8 nil nil nil nil nil nil nil nil", "GRCopyWinBitmap"},
      {"_DRAWpoly16 nil nil nil nil nil nil nil nil", "GRDrawPoly"},
      {"_DRAWpoly24 nil nil nil nil nil nil nil nil", "GRDrawPoly"},
      {"_DRAWrectangleText nil nil nil nil nil nil nil nil nil", "GRDrawRectangleText"},
      {"_DRAWrectangleText8 nil nil nil nil nil nil nil nil nil", "GRDrawRectangleText"},
      {"_STBLTbitmap nil nil nil nil nil nil nil nil nil nil", "GRStretchBlit"},
      {"_STBLTbitmap8 nil nil nil nil nil nil nil nil nil nil", "GRStretchBlit"},
      {"_drawIconExe nil nil nil nil nil nil", "GRdrawIcon"},
      {"_infoIconExe nil nil nil", "GRinfoIcon"},
      {"_BLTwindow nil nil nil nil nil nil nil nil", "GRCopyWindow"},
      {"_CAPTUREscreen nil nil nil nil nil nil", "_CAPTUREscreen"},
      {"_GETbitmapFromObjWin nil nil", "_GETbitmapFromObjWin"},
      {"_GETwindowMap nil nil nil", "_GETwindowMap"},
  };
  for (const Case& c : cases) {
    clearOutput();
    // The 5 behind the call shows that the stub took all its arguments and left exactly one nil. A
    // word too many or too few would shift the tuple.
    EXPECT_EQ(show(std::string("[(") + c.call + ") 5]"), "[nil 5]") << c.call << log();
    ASSERT_EQ(lines().size(), 1u) << c.call;
    EXPECT_EQ(lines()[0].mask, 2);
    char file[256];
    int line = 0;
    char name[64];
    // The source file and line in the message are not fixed, so they are read from it first.
    // sscanf counts conversions and would answer 3 even if the words after the name differed, so
    // the whole line is then rebuilt from the parts and compared.
    ASSERT_EQ(sscanf(lines()[0].text.c_str(), "[%255[^:]:%d] warning: %63s is not defined for current platform yet.\n",
                     file, &line, name),
              3)
        << lines()[0].text;
    EXPECT_STREQ(name, c.logged);
    EXPECT_EQ(lines()[0].text, std::string("[") + file + ":" + std::to_string(line) + "] warning: " + c.logged +
                                   " is not defined for current platform yet.\n");
  }
  clearOutput();
  // These five calls leave two lines between them, and _DIBbitmap answers the very bitmap it was
  // given, shown by the 1 of the comparison.
  EXPECT_EQ(show("let _CRbitmap _channel 2 2 -> b in [(_BLTbitmap nil b 0 0) (_BLTbitmap8 nil nil 0 0) "
                 "(_DRAWtext b nil 0 0 0 0 \"x\") (_DRAWtext8 nil nil 0 0 0 0 \"x\") (_DIBbitmap b) == b]"),
            "[nil nil nil nil 1]");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "error: parameters missing !"}, {16, "error: parameters missing !"}}));
  clearOutput();
  // The pixel effects answer the bitmap they painted, a destroyed one nil.
  EXPECT_EQ(show("let _CRbitmap _channel 2 2 -> b in [(_DRAWgradient b 0 0 1 1 0 0 0) == b (_BLURbitmap b 0 0 1 1 1 1) == b "
                 "(_DSbitmap b; _DRAWgradient b 0 0 1 1 0 0 0) (_BLURbitmap b 0 0 1 1 1 1)]"),
            "[1 1 nil nil]");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{}));
}

// ---- failure lines ----------------------------------------------------------------------

TEST_F(Os2dBitmap, EveryNativeChecksItsArgumentsInOrderWithItsOwnLines)
{
  // b: live 2 by 2; d: destroyed; e: 8-bit live; f: destroyed 8-bit. The
  // handles of d and f are printed in hexadecimal.
  const std::string red = redBmp();
  // The script is a chain of lets that ends in an open parenthesis; the loop adds the call and
  // closes it. The loaded bitmap l is destroyed too, so that the line naming the origin of a
  // destroyed source can be seen with a file path in it.
  const std::string prelude =
      "let _CRbitmap _channel 2 2 -> b in let _CRbitmap _channel 2 2 -> d in let _CRbitmap8 _channel 2 2 -> e in "
      "let _CRbitmap8 _channel 2 2 -> f in let _LDbitmap _channel _P \"" + red + "\" -> l in "
      "(_DSbitmap d; _DSbitmap8 f; _DSbitmap l; ";
  // In the expected lines %d, %f and %l are marks of this test, not printf formats: they stand for
  // the hexadecimal handles of d, f and l.
  struct Case {
    const char* call;
    const char* result;  // shown; "b" or "e" when the bitmap itself
    std::vector<LoggedLine> lines;
  };
  // Several rows fix the order of the checks by making two arguments bad at once. With both
  // bitmaps nil, _CPbitmap24 reports the source ("Buffer") and not the destination ("Window"), and
  // with both destroyed the source again comes first. _SETbitmapBGR looks at the tuple, then its
  // three planes, then the bitmap, then the sizes. The 15-character string fails against 16 bytes
  // because a 2-pixel row of 6 bytes pads to 8.
  const std::vector<Case> cases = {
      {"_FILLbitmap nil 0", "nil", {{8, "_FILLbitmap : Buffer object is NIL\n"}}},
      {"_FILLbitmap d 0", "nil", {{8, "FILLbitmap : Bitmap already destroyed %d\n"}}},
      {"_FILLbitmap8 f 0", "nil", {{8, "FILLbitmap : Bitmap already destroyed %f\n"}}},
      {"_GETbitmapSize nil", "[nil nil]", {{8, "GetBitmapWSize : Bitmap object is NIL\n"}}},
      {"_GETbitmapSize d", "[2 2]", {}},
      {"_GETbitmap nil", "nil", {}},
      {"_GETbitmap d", "nil", {{8, "GETnitmap : Bitmap already destroyed %d\n"}}},
      {"_SETbitmap nil \"x\"", "nil", {{1, "Bitmap or Buffer is NIL\n"}}},
      {"_SETbitmap b nil", "b", {{1, "Bitmap or Buffer is NIL\n"}}},
      {"_SETbitmap d \"x\"", "nil", {{8, "SETbitmap : Bitmap already destroyed %d\n"}}},
      {"_SETbitmap b \"0123456789abcde\"", "b", {{1, "Wrong size for the string. (bmp 16!= str 15)\n"}}},
      {"_GETpixel24 nil 0 0", "nil", {{1, "Bitmap is NIL in _GETPixel\n"}}},
      {"_GETpixel8 f 0 0", "nil", {{8, "GETpixel : Bitmap already destroyed %f\n"}}},
      {"_GETpixel16 b 2 0", "nil", {{1, "Coordonates outside bitmap in _GETpixel\n"}}},
      {"_GETpixel24 b 0 (-1)", "nil", {{1, "Coordonates outside bitmap in _GETpixel\n"}}},
      {"_PUTpixel24 nil 0 0 0", "nil", {}},
      {"_PUTpixel24 d 0 0 0", "nil", {{8, "PUTpixel : Bitmap already destroyed %d\n"}}},
      {"_PUTpixel24 b 2 0 0", "b", {{1, "Coordonates outside bitmap in _PUTpixel\n"}}},
      {"_PUTpixel8 e 0 nil 0", "e", {{1, "Coordonates outside bitmap in _PUTpixel\n"}}},
      {"_SETbitmapPalette e nil", "e", {}},
      {"_SETbitmapPalette e mktab 767 0", "e", {{1, "The Palette Array haven't the good size\n"}}},
      {"_SETbitmapPalette f mktab 768 0", "nil", {}},
      {"_AFFbitmapPalette e nil", "e", {}},
      {"_AFFbitmapPalette e mktab 3 0", "e", {{1, "The Palette Array haven't the good size == 3\n"}}},
      {"_AFFbitmapPalette f mktab 768 0", "nil", {{8, "AffBitmapPalette : Bitmap already destroyed %f\n"}}},
      {"_CPbitmap24 nil 0 0 nil 0 0 1 1 nil", "nil", {{1, "PaintBuffer : Buffer object is NIL\n"}}},
      {"_CPbitmap24 nil 0 0 b 0 0 1 1 nil", "nil", {{1, "PaintBuffer : Window object is NIL\n"}}},
      {"_CPbitmap24 d 0 0 d 0 0 1 1 nil",
       "nil",
       {{16, "bitmap is _CRbitmap\n"}, {8, "COPYbitmap : Source Bitmap already destroyed %d\n"}}},
      {"_CPbitmap24 b 0 0 l 0 0 1 1 nil",
       "nil",
       {{16, "bitmap is _LDbitmap : " + red + "\n"},
        {8, "COPYbitmap : Source Bitmap already destroyed %l\n"}}},
      {"_CPbitmap24 d 0 0 b 0 0 1 1 nil", "nil", {{8, "COPYbitmap : Dest Bitmap already destroyed %d\n"}}},
      {"_SCPbitmap nil 0 0 1 1 b 0 0 1 1 nil", "nil", {{1, "stretch _bitmap source or destination bitrmap is NIL\n"}}},
      {"_SCPbitmap b 0 0 1 1 nil 0 0 1 1 nil", "b", {{1, "stretch _bitmap source or destination bitrmap is NIL\n"}}},
      {"_SCPbitmap d 0 0 1 1 d 0 0 1 1 nil", "nil", {{8, "STRETCHbitmap : Source Bitmap already destroyed %d\n"}}},
      {"_SCPbitmap d 0 0 1 1 b 0 0 1 1 nil", "nil", {{8, "STRETCHbitmap : Dest Bitmap already destroyed %d\n"}}},
      {"_XORbitmap nil 0 0 1 1 b 0 0", "nil", {{1, "Source or Destination is NIL in _ANDbitmap\n"}}},
      {"_PLUSbitmap8 e 0 0 1 1 nil 0 0", "e", {{1, "Source or Destination is NIL in _ANDbitmap\n"}}},
      {"_ANDbitmap d 0 0 1 1 d 0 0", "nil", {{8, "OPcopy : Source Bitmap already destroyed %d\n"}}},
      {"_ORbitmap d 0 0 1 1 b 0 0", "nil", {{8, "OPcopy : Dest Bitmap already destroyed %d\n"}}},
      {"_NOTbitmap nil 0 0 1 1", "nil", {}},
      {"_NOTbitmap d 0 0 1 1", "nil", {{8, "NOTbitmap : Bitmap already destroyed %d\n"}}},
      {"_MULbitmap d 0 0 1 1 1.0 1.0 1.0 nil", "nil", {{8, "MULbitmap : Bitmap already destroyed %d\n"}}},
      {"_CRmaskFromBitmap _channel nil 0 0", "nil", {{8, "_CRmaskFromBitmap : Bitmap object is NIL\n"}}},
      {"_CRmaskFromBitmap _channel d 0 0", "nil", {}},
      {"_GETbitmapBGR _channel nil", "nil", {{8, "\n_GETbitmapBGR : bitmap is NIL!\n"}}},
      {"_GETbitmapBGR _channel d", "nil", {}},
      {"_SETbitmapBGR nil nil", "nil", {{8, "\n_SETbitmapBGR : ObjBitmap8 tuple is NIL!\n"}}},
      {"_SETbitmapBGR nil [e nil e]",
       "nil",
       {{8, "\n_SETbitmapBGR : at least one of the ObjBitmap8 objects is NIL!\n"}}},
      {"_SETbitmapBGR nil [e e e]", "nil", {{0, "\n_SETbitmapBGR : ObjBitmap object is NIL!\n"}}},
      {"_SETbitmapBGR b [e e _CRbitmap8 _channel 3 2]",
       "nil",
       {{8,
         "\n_SETbitmapBGR error : all bitmap objects must have the same size!! \n sizes : (2 x 2) [(2 x 2) (2 x 2) "
         "(3 x 2)]\n"}}},
      {"_STEREObitmap nil nil nil", "nil", {{8, "\n_STEREObitmap  : second source bitmap is NIL!\n"}}},
      {"_STEREObitmap nil nil b", "nil", {{8, "\n_STEREObitmap  : first source bitmap is NIL!\n"}}},
      {"_STEREObitmap nil b b", "nil", {{8, "\n_STEREObitmap  : destination bitmap is NIL!\n"}}},
      {"_STEREObitmap b b _CRbitmap _channel 1 3",
       "nil",
       {{8,
         "\n_STEREObitmap  error : all bitmap objects must have the same size!!\nsizes : (2 x 2) (2 x 2) (1 x 3)\n"}}},
      {"_MAPbitmap nil 0 0 0 0 0 0 0 0 b 0 0 1 1 nil", "nil", {{1, "Source or Destination bitmap is NIL\n"}}},
      {"_MAPbitmap b 0 0 0 0 0 0 0 0 nil 0 0 1 1 nil", "b", {{1, "Source or Destination bitmap is NIL\n"}}},
      {"_MAPbitmap d 0 0 0 0 0 0 0 0 d 0 0 1 1 nil", "nil", {{8, "STRETCHbitmap : Source Bitmap already destroyed %d\n"}}},
      {"_MAPbitmap d 0 0 0 0 0 0 0 0 b 0 0 1 1 nil", "nil", {{8, "STRETCHbitmap : Dest Bitmap already destroyed %d\n"}}},
      {"_FILEbitmap nil", "nil", {}},
      {"_FILEbitmap d", "nil", {}},
  };
  for (const Case& c : cases) {
    clearOutput();
    // The prelude runs again for each case, so a call that alters a bitmap can't affect the next
    // one. The tuple holds b, e, the result, d, f and l at 0 to 5, which are the indices used
    // below.
    const int32_t v = value("fun main() = " + prelude + "[b e (" + c.call + ") d f l]);;");
    ASSERT_NE(v, NIL) << c.call;
    const int32_t t = OTOP(v);
    // The handle can be read from a destroyed bitmap because its record is kept.
    auto hex = [&](int i) {
      char text[16];
      snprintf(text, sizeof text, "%x", record(MMfetch(&m, t, i)).handle);
      return std::string(text);
    };
    // Each run creates new bitmaps with new handles, so the expected text can be completed only
    // after the run.
    const std::string hd = hex(3), hf = hex(4), hl = hex(5);
    // The result: the bitmap's name, or the value shown.
    const int32_t r = MMfetch(&m, t, 2);
    // The result is compared as a word with b and e before it is printed. That proves the native
    // answered the same bitmap and not an equal copy.
    std::string got = r == MMfetch(&m, t, 0) ? "b" : r == MMfetch(&m, t, 1) ? "e" : ScriptTest::show(r);
    EXPECT_EQ(got, c.result) << c.call;
    // The prelude logs nothing: these are the call's lines.
    std::vector<LoggedLine> expected;
    // The line is taken by value, so filling in a handle leaves the table as it was.
    for (LoggedLine l : c.lines) {
      for (const auto& [mark, h] : {std::pair<std::string, std::string>{"%d", hd}, {"%f", hf}, {"%l", hl}}) {
        // Both characters of the mark are replaced, at its first place in the text.
        const size_t at = l.text.find(mark);
        if (at != std::string::npos) l.text.replace(at, 2, h);
      }
      expected.push_back(l);
    }
    EXPECT_EQ(lines(), expected) << c.call;
  }
}

// ---- pixel operations -------------------------------------------------------------------

TEST_F(Os2dBitmap, FillsCopiesAndStretchesDoWhatTheyShould)
{
  // Colours are integers with red in the low byte, while the buffer holds blue first: 197121 is 1
  // + 2*256 + 3*65536, red 1, green 2, blue 3, and lies in memory as 3 2 1. An 8-bit value keeps
  // its low byte: a fill with 321 stores 65, "A", four times since a 3-pixel row pads to 4, and
  // index 258 becomes 2, which reads back through the grey palette as 131586.
  struct Case {
    // Arithmetic wraps within a byte: 200 + 100 gives 44 and 10 - 20 gives 246. The row with four
    // operations works on one destination in turn: 12 and 10 give 8, 8 or 10 gives 10, 10 xor 10
    // gives 0, and 0 - 10 gives 246. _MULbitmap wraps too, 200 times 2.0 giving 144, and a nil
    // factor leaves its component alone. A size of 5 by 5 is cut to the bitmap, and the padding
    // byte keeps its 250.
    const char* body;
    // A palette value keeps its low byte as well, so 300 reads back as 44. In the remapping row,
    // entries 3 and 7 are one step either side of grey 5 and the lower index wins the tie. In the
    // stereo row the sources are (1, 2, 3) and (4, 5, 6): red comes from the second and green and
    // blue from the first, giving [4 2 3].
    const char* expected;
  } cases[] = {
      // A grey fill covers the padding, a colour fill leaves it.
      {"let _CRbitmap _channel 1 1 -> b in (_FILLbitmap b 8421504; bytes (_GETbitmap b) 0)", "\"128 128 128 128 \""},
      {"let _CRbitmap _channel 1 1 -> b in (_FILLbitmap b 197121; bytes (_GETbitmap b) 0)", "\"3 2 1 0 \""},
      {"let _CRbitmap8 _channel 3 1 -> b in (_FILLbitmap8 b 321; _GETbitmap8 b)", "\"AAAA\""},
      {"let _CRbitmap _channel 1 1 -> b in (_PUTpixel24 b 0 0 197121; [(_GETpixel24 b 0 0) (_GETpixel16 b 0 0)])",
       "[197121 197121]"},
      {"let _CRbitmap8 _channel 1 1 -> b in (_PUTpixel8 b 0 0 258; _GETpixel8 b 0 0)", "131586"},
      {"let _CRbitmap _channel 2 1 -> b in (_SETbitmap b \"abcdefgh\"; [(px24 b 0 0) (px24 b 1 0)])",
       "[[99 98 97] [102 101 100]]"},
      // _CPbitmap24 with destination x -3 copies from source column 3 on.
      {"let _CRbitmap _channel 6 1 -> s in let _CRbitmap _channel 4 1 -> d in (_PUTpixel24 s 3 0 1; _PUTpixel24 s 4 "
       "0 2; _PUTpixel24 s 5 0 3; _CPbitmap24 d (-3) 0 s 0 0 6 1 nil; row24 d 0)",
       "\"1 2 3 0 \""},
      // A source rectangle at or past the source's width changes nothing.
      {"let _CRbitmap _channel 2 1 -> s in let _CRbitmap _channel 2 1 -> d in (_FILLbitmap s 5; "
       "[(_CPbitmap24 d 0 0 s 2 0 1 1 nil) == d (row24 d 0)])",
       "[1 \"0 0 \"]"},
      // Transparent colour: that colour is skipped.
      {"let _CRbitmap _channel 3 1 -> s in let _CRbitmap _channel 3 1 -> d in (_FILLbitmap d 9; _PUTpixel24 s 1 0 7; "
       "_CPbitmap24 d 0 0 s 0 0 3 1 0; row24 d 0)",
       "\"9 7 9 \""},
      // 8 bits onto 24 with transparent 0: index 0 skipped, others take
      // their palette colours; 24 onto 8 changes nothing.
      {"let _CRbitmap8 _channel 3 1 -> s in let _CRbitmap _channel 3 1 -> d in (_FILLbitmap d 1; _PUTpixel8 s 1 0 "
       "200; _CPbitmap d 0 0 s 0 0 3 1 0; row24 d 0)",
       "\"1 13158600 1 \""},
      {"let _CRbitmap _channel 3 1 -> s in let _CRbitmap8 _channel 3 1 -> d in (_FILLbitmap s 3355443; _CPbitmap8 d "
       "0 0 (_cast s nil) 0 0 3 1 nil; row8 d 0)",
       "\"0 0 0 \""},
      // The whole block: same sizes and depth, no transparency.
      {"let _CRbitmap _channel 3 2 -> s in let _CRbitmap _channel 3 2 -> d in (_SETbitmap s \"0123456789abcdefghijklmn\"; "
       "_CPbitmap24 d 0 0 s 0 0 3 2 nil; _GETbitmap d)",
       "\"0123456789abcdefghijklmn\""},
      // _SCPbitmap from 2 by 1 to 5 by 1 samples columns 0, 0, 0, 1, 1.
      {"let _CRbitmap _channel 2 1 -> s in let _CRbitmap _channel 5 1 -> d in (_PUTpixel24 s 0 0 1; _PUTpixel24 s 1 "
       "0 2; _SCPbitmap d 0 0 4 0 s 0 0 1 0 nil; row24 d 0)",
       "\"1 1 1 2 2 \""},
      {"let _CRbitmap _channel 4 1 -> s in let _CRbitmap _channel 2 1 -> d in (_PUTpixel24 s 0 0 1; _PUTpixel24 s 2 "
       "0 3; _SCPbitmap d 0 0 1 0 s 0 0 3 0 nil; row24 d 0)",
       "\"1 3 \""},
      {"let _CRbitmap _channel 2 1 -> s in let _CRbitmap _channel 4 1 -> d in (_FILLbitmap d 9; _PUTpixel24 s 1 0 2; "
       "_SCPbitmap d 0 0 3 0 s 0 0 1 0 0; row24 d 0)",
       "\"9 9 2 2 \""},
      {"let _CRbitmap8 _channel 2 1 -> s in let _CRbitmap _channel 5 1 -> d in (_FILLbitmap8 s 9; "
       "[(_SCPbitmap d 0 0 4 0 (_cast s nil) 0 0 1 0 nil) == d (row24 d 0)])",
       "[1 \"0 0 0 0 0 \"]"},
      {"let _CRbitmap8 _channel 2 2 -> s in let _CRbitmap8 _channel 4 4 -> d in (_PUTpixel8 s 1 1 7; "
       "_SCPbitmap8 d 0 0 3 3 s 0 0 1 1 nil; [(row8 d 1) (row8 d 2)])",
       "[\"0 0 0 0 \" \"0 0 7 7 \"]"},
      // Byte-wise operations, no saturation.
      {"let _CRbitmap _channel 1 1 -> s in let _CRbitmap _channel 1 1 -> d in (_PUTpixel24 d 0 0 200; _PUTpixel24 s "
       "0 0 100; _PLUSbitmap d 0 0 1 1 s 0 0; px24 d 0 0)",
       "[44 0 0]"},
      {"let _CRbitmap _channel 1 1 -> s in let _CRbitmap _channel 1 1 -> d in (_PUTpixel24 d 0 0 10; _PUTpixel24 s "
       "0 0 20; _SMINUSbitmap d 0 0 1 1 s 0 0; px24 d 0 0)",
       "[246 0 0]"},
      {"let _CRbitmap _channel 1 1 -> s in let _CRbitmap _channel 1 1 -> d in (_PUTpixel24 d 0 0 200; _PUTpixel24 s "
       "0 0 100; _SPLUSbitmap d 0 0 1 1 s 0 0; px24 d 0 0)",
       "[44 0 0]"},
      {"let _CRbitmap _channel 1 1 -> s in let _CRbitmap _channel 1 1 -> d in (_PUTpixel24 d 0 0 12; _PUTpixel24 s "
       "0 0 10; [(_GETpixel24 (_ANDbitmap d 0 0 1 1 s 0 0) 0 0) (_GETpixel24 (_ORbitmap d 0 0 1 1 s 0 0) 0 0) "
       "(_GETpixel24 (_XORbitmap d 0 0 1 1 s 0 0) 0 0) (_GETpixel24 (_MINUSbitmap d 0 0 1 1 s 0 0) 0 0)])",
       "[8 10 0 246]"},
      {"let _CRbitmap8 _channel 3 1 -> s in let _CRbitmap8 _channel 3 1 -> d in (_FILLbitmap8 d 250; _FILLbitmap8 s "
       "10; _PLUSbitmap8 d 1 0 5 5 s 0 0; bytes (_GETbitmap8 d) 0)",
       "\"250 4 4 250 \""},
      {"let _CRbitmap _channel 2 1 -> b in (_PUTpixel24 b 1 0 65280; _NOTbitmap b 1 0 5 5; row24 b 0)",
       "\"0 16711935 \""},
      // _MULbitmap with 2.0, nil, 0 on (blue 10, green 20, red 200).
      {"let _CRbitmap _channel 1 1 -> b in (_PUTpixel24 b 0 0 (200 + 256 * 20 + 65536 * 10); _MULbitmap b 0 0 1 1 2.0 "
       "nil 0.0 nil; px24 b 0 0)",
       "[144 20 0]"},
      {"let _CRbitmap _channel 1 1 -> b in (_PUTpixel24 b 0 0 200; _MULbitmap b 0 0 1 1 2.0 2.0 2.0 200; px24 b 0 0)",
       "[200 0 0]"},
      // Palettes.
      {"let _CRbitmap8 _channel 1 1 -> b in let mktab 768 0 -> t in (set t.3 = 1; set t.4 = 2; set t.5 = 300; "
       "_SETbitmapPalette b t; _PUTpixel8 b 0 0 1; rgb (_GETpixel8 b 0 0))",
       "[1 2 44]"},
      // Old entry 5 (grey 5) is as near to new entry 3 as to 7: it goes to
      // 3; old entry 0 is nearest to 3 too.
      {"let _CRbitmap8 _channel 2 1 -> b in let mktab 768 255 -> t in (set t.9 = 4; set t.10 = 5; set t.11 = 5; "
       "set t.21 = 6; set t.22 = 5; set t.23 = 5; _PUTpixel8 b 0 0 5; _AFFbitmapPalette b t; row8 b 0)",
       "\"3 3 \""},
      // The mask of nil and nil marks the pixels unlike the top-left one.
      {"let _CRbitmap _channel 3 1 -> b in (_PUTpixel24 b 1 0 5; row8 (_CRmaskFromBitmap _channel b nil nil) 0)",
       "\"0 255 0 \""},
      {"let _CRbitmap _channel 3 1 -> b in (_PUTpixel24 b 1 0 5; row8 (_CRmaskFromBitmap _channel b 5 nil) 0)",
       "\"0 255 0 \""},
      {"let _CRbitmap _channel 3 1 -> b in (_PUTpixel24 b 1 0 5; row8 (_CRmaskFromBitmap _channel b nil 5) 0)",
       "\"255 0 255 \""},
      // Split then merge gives the bitmap back; the stereo merge.
      {"let _CRbitmap _channel 3 2 -> b in let _CRbitmap _channel 3 2 -> c in (_SETbitmap b "
       "\"0123456789abcdefghijklmn\"; _SETbitmapBGR c (_GETbitmapBGR _channel b); "
       "[(_streq (strcat (row24 b 0) (row24 b 1)) (strcat (row24 c 0) (row24 c 1))) (row24 c 0)])",
       "[0 \"3158322 3355701 3553080 \"]"},
      {"let _CRbitmap _channel 1 1 -> b in let _GETbitmapBGR _channel (_PUTpixel24 b 0 0 197121) -> [x y z] in "
       "[(row8 x 0) (row8 y 0) (row8 z 0)]",
       "[\"3 \" \"2 \" \"1 \"]"},
      {"let _CRbitmap _channel 1 1 -> a in let _CRbitmap _channel 1 1 -> c in let _CRbitmap _channel 1 1 -> d in "
       "(_PUTpixel24 a 0 0 197121; _PUTpixel24 c 0 0 394500; _STEREObitmap d a c; px24 d 0 0)",
       "[4 2 3]"},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(show(c.body), c.expected) << c.body << "\n" << log();
  }
}

// The natives that allocate after reading a record read it again.
TEST_F(Os2dBitmap, NativesThatAllocateAfterReadingARecordSurviveACollectionAtEveryAllocation)
{
  // A collection at each allocation can move the heap record while a native is still using it, so
  // a native that kept an address from before its allocation would read wrong sizes or pixels
  // here.
  MMcollectAlways = 1;
  // The pixel is red 1, green 2, blue 3. Plane x holds blue, read through the grey palette as 3 *
  // 65793 = 197379, and plane z holds red, 65793. The mask is 255 where the pixel differs from the
  // top-left one, so it shows white. The file is 55 bytes longer than the 24-byte buffer, hence
  // 79, and the loaded red pixel is 255.
  EXPECT_EQ(show("let _CRbitmap _channel 3 2 -> b in (_PUTpixel24 b 2 1 197121; [(_len (_GETbitmap b)) "
                 "(let _GETbitmapBGR _channel b -> [x y z] in [(_GETpixel8 x 2 1) (_GETpixel8 z 2 1)]) "
                 "(_GETpixel8 (_CRmaskFromBitmap _channel b nil nil) 2 1) (_len (_FILEbitmap b)) "
                 "(_GETpixel24 (_LDbitmap _channel _P \"" + redBmp() + "\") 0 0)])"),
            "[24 [197379 65793] 16777215 79 255]")
      << log();
  MMcollectAlways = 0;
}

// A string of the whole buffer that the heap cannot hold fails the native
// after its line.
TEST_F(Os2dBitmap, ABufferTooLargeForTheHeapFailsWithItsLine)
{
  // A row of 3000 bytes is already a multiple of 4, so the buffer is exactly 3000000 bytes, and
  // the file form adds 55.
  const int32_t v = value("fun main() = _CRbitmap _channel 1000 1000;;");
  ASSERT_NE(v, NIL);
  MAX_TAPE_SIZE = m.tapeSize;  // no growth: three million bytes cannot fit
  for (const auto& [name, line] : std::vector<std::pair<std::string, std::string>>{
           {"_GETbitmap", "Not enough memory to store the bitmap of size 3000000"},
           {"_FILEbitmap", "Not enough memory to create the bitmap file of size 3000055"}}) {
    clearOutput();
    // The stack position is noted so that whatever the failed native leaves behind can be dropped
    // before the next pass.
    const int32_t before = m.pp;
    MMpush(&m, MMget(&m, 0));  // the bitmap, where a collection has left it
    // The native is called directly, without the interpreter, so its negative failure code can be
    // checked.
    EXPECT_LT(native(name)(&m), 0) << name;
    EXPECT_TRUE(hasLine(line, 1)) << name << log();
    m.pp = before;
  }
}

// ---- clipping ---------------------------------------------------------------------------

TEST(Os2dClip, ClipBlitOverATableOfCases)
{
  struct Case {
    // The destination is 10 by 10 and the source 8 by 8. In the second row a destination x of -3
    // moves the source to 3 and cuts the width from 10 to 7, and the 5 columns left in the source
    // cut it again to 5. In the fourth a source x of -3 moves the destination to 3, where 7
    // columns remain.
    int64_t dx, dy, sx, sy, w, h;  // in
    bool ok;
    int64_t odx, ody, osx, osy, ow, oh;  // out, when ok
  } cases[] = {
      {0, 0, 0, 0, 4, 4, true, 0, 0, 0, 0, 4, 4},
      {-3, 0, 0, 0, 10, 2, true, 0, 0, 3, 0, 5, 2},         // a negative destination x moves the source
      {0, -2, 0, 0, 2, 10, true, 0, 0, 0, 2, 2, 6},
      {0, 0, -3, 0, 10, 2, true, 3, 0, 0, 0, 7, 2},         // a negative source x moves the destination
      {2, 2, 0, 0, 0, 0, true, 2, 2, 0, 0, 0, 0},           // size 0: nothing copied, not a failure
      {10, 0, 0, 0, 1, 1, false, 0, 0, 0, 0, 0, 0},         // at the destination's right edge
      {0, 10, 0, 0, 1, 1, false, 0, 0, 0, 0, 0, 0},
      {0, 0, 8, 0, 1, 1, false, 0, 0, 0, 0, 0, 0},          // at the source's right edge
      {0, 0, 0, 8, 1, 1, false, 0, 0, 0, 0, 0, 0},
      {9, 9, 0, 0, 5, 5, true, 9, 9, 0, 0, 1, 1},           // cut at the destination's corner
      {0, 0, 6, 6, 5, 5, true, 0, 0, 6, 6, 2, 2},           // cut at the source's corner
      {-20, 0, 0, 0, 5, 1, false, 0, 0, 0, 0, 0, 0},        // entirely left of the destination
      {0, 0, 0, 0, -1, 1, false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // ClipBlit changes its arguments in place, so it works on copies and the table row stays
    // intact for the messages.
    int64_t dx = c.dx, dy = c.dy, sx = c.sx, sy = c.sy, w = c.w, h = c.h;
    const bool ok = ClipBlit(10, 10, 8, 8, dx, dy, sx, sy, w, h);
    EXPECT_EQ(ok, c.ok) << c.dx << " " << c.dy << " " << c.sx << " " << c.sy << " " << c.w << " " << c.h;
    // The rectangle is compared only for a blit that is to be drawn; after a refusal its values
    // are not part of what is tested.
    if (ok && c.ok) {
      EXPECT_EQ((std::vector<int64_t>{dx, dy, sx, sy, w, h}),
                (std::vector<int64_t>{c.odx, c.ody, c.osx, c.osy, c.ow, c.oh}))
          << c.dx << " " << c.dy << " " << c.sx << " " << c.sy << " " << c.w << " " << c.h;
    }
  }
}

TEST(Os2dClip, ClipSimpleOverATableOfCases)
{
  struct Case {
    // With one 10 by 10 area, an x of -2 and width 4 leave x 0 and width 2, and a corner at 8 with
    // size 5 leaves size 2. A start at 10 is refused, as is a rectangle that ends left of 0. Size
    // 0 inside the area is accepted, as it is in ClipBlit.
    int64_t x, y, w, h;
    bool ok;
    int64_t ox, oy, ow, oh;
  } cases[] = {
      {0, 0, 4, 4, true, 0, 0, 4, 4},     {-2, 0, 4, 4, true, 0, 0, 2, 4}, {0, -3, 4, 4, true, 0, 0, 4, 1},
      {8, 8, 5, 5, true, 8, 8, 2, 2},     {10, 0, 1, 1, false, 0, 0, 0, 0}, {0, 10, 1, 1, false, 0, 0, 0, 0},
      {-5, 0, 4, 1, false, 0, 0, 0, 0},   {0, 0, 0, 0, true, 0, 0, 0, 0},   {9, 9, 1, 1, true, 9, 9, 1, 1},
  };
  for (const Case& c : cases) {
    // These are copies too, because ClipSimple writes the clipped rectangle back into them.
    int64_t x = c.x, y = c.y, w = c.w, h = c.h;
    const bool ok = ClipSimple(10, 10, x, y, w, h);
    EXPECT_EQ(ok, c.ok) << c.x << " " << c.y << " " << c.w << " " << c.h;
    if (ok && c.ok) {
      EXPECT_EQ((std::vector<int64_t>{x, y, w, h}), (std::vector<int64_t>{c.ox, c.oy, c.ow, c.oh}))
          << c.x << " " << c.y << " " << c.w << " " << c.h;
    }
  }
}

TEST(Os2dClip, ClipStretchOverATableOfCases)
{
  // Destination 100 by 100, source 10 by 10.
  struct Case {
    // Both corners are inclusive, so 0 to 99 is 100 pixels and equal corners are one pixel. A cut
    // on one side is carried to the other in proportion: with 100 columns fed from 10, losing the
    // left 50 of the destination moves the source start to 5, and a source that begins at -5 moves
    // the destination start to 50.
    int64_t in[8];  // dx1 dy1 dx2 dy2 sx1 sy1 sx2 sy2
    bool ok;
    int64_t out[8];
  } cases[] = {
      {{0, 0, 99, 99, 0, 0, 9, 9}, true, {0, 0, 99, 99, 0, 0, 9, 9}},
      {{-50, 0, 49, 99, 0, 0, 9, 9}, true, {0, 0, 49, 99, 5, 0, 9, 9}},     // left half cut: source from 5
      {{50, 0, 149, 99, 0, 0, 9, 9}, true, {50, 0, 99, 99, 0, 0, 4, 9}},    // right half cut
      {{0, -50, 99, 49, 0, 0, 9, 9}, true, {0, 0, 99, 49, 0, 5, 9, 9}},
      {{0, 50, 99, 149, 0, 0, 9, 9}, true, {0, 50, 99, 99, 0, 0, 9, 4}},
      {{0, 0, 99, 99, -5, 0, 4, 9}, true, {50, 0, 99, 99, 0, 0, 4, 9}},     // source left of its bitmap
      {{0, 0, 99, 99, 5, 0, 14, 9}, true, {0, 0, 49, 99, 5, 0, 9, 9}},      // source past its right edge
      {{100, 0, 120, 10, 0, 0, 9, 9}, false, {}},                           // at the destination's edge
      {{0, 100, 10, 120, 0, 0, 9, 9}, false, {}},
      {{-20, 0, -1, 10, 0, 0, 9, 9}, false, {}},                            // entirely left
      {{0, -20, 10, -1, 0, 0, 9, 9}, false, {}},
      {{0, 0, 10, 10, 10, 0, 12, 9}, false, {}},                            // at the source's edge
      {{0, 0, 10, 10, 0, 10, 9, 12}, false, {}},
      {{5, 0, 4, 10, 0, 0, 9, 9}, false, {}},                               // reversed
      {{0, 0, 0, 0, 0, 0, 0, 0}, true, {0, 0, 0, 0, 0, 0, 0, 0}},           // one pixel
  };
  for (const Case& c : cases) {
    // ClipStretch writes into v, and the message is therefore built from c.in, the rectangle as it
    // was given.
    int64_t v[8];
    std::copy(c.in, c.in + 8, v);
    const bool ok = ClipStretch(100, 100, 10, 10, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    std::string in;
    for (int64_t x : c.in) in += std::to_string(x) + " ";
    EXPECT_EQ(ok, c.ok) << in;
    if (ok && c.ok) {
      EXPECT_EQ(std::vector<int64_t>(v, v + 8), std::vector<int64_t>(c.out, c.out + 8)) << in;
    }
  }
}

// A stretch partly outside a large destination keeps the rectangles' scale.
TEST_F(Os2dBitmap, AStretchPartlyOutsideTheDestinationKeepsTheScaleOfTheRectangles)
{
  // Source pixel x is marked with x + 1, so no source colour equals the 0 of an untouched
  // destination. The rectangle is 100 wide for 10 source pixels and its left 50 columns lie
  // outside.
  const int32_t v = value(
      "fun mark(s, x) = if x >= 10 then s else (_PUTpixel24 s x 0 (x + 1); mark s (x + 1));;\n"
      "fun main() = let _CRbitmap _channel 10 1 -> s in let _CRbitmap _channel 1000 1 -> d in "
      "(mark s 0; _SCPbitmap d (-50) 0 49 0 s 0 0 9 0 nil);;");
  ASSERT_NE(v, NIL);
  const ObjBitmapRecord d = record(v);
  // The loop runs ten pixels past the end of the rectangle at 49 to see that nothing was written
  // there.
  for (int x = 0; x < 60; x++) {
    // Pixel 0 must show mark 6, source column 5. A stretch that squeezed all ten columns into the
    // visible part would show mark 1 there.
    const int expected = x < 50 ? 6 + x / 10 : 0;  // source columns 5 to 9, ten pixels each
    EXPECT_EQ(D2pixelColour(d, x, 0), expected) << x;
  }
}


// ---- row-at-a-time paths against per-pixel references ---------------------------------------
//
// The copies, stretches, splits and merges work a row at a time; here each
// is compared with a plain loop over the pixels written from the rules the
// natives follow (the clip helpers are the plug-in's, tested above), on odd
// and padded sizes, single pixels, rows and columns, rectangles partly
// outside, and a bitmap drawn onto itself.

constexpr int32_t kKey = 0x102030;  // red 0x30, green 0x20, blue 0x10

// A picture as a bitmap's buffer: rows padded to 4 bytes, the padding not
// zero (so a path that writes it shows). About one pixel in five is the
// key colour and one in ten shares only two of its bytes.
struct Picture {
  // The row length rounds up to a multiple of 4, as in the plug-in's buffers: 37 pixels take 112
  // bytes in 24 bits and 40 in 8 bits. Members are initialised in the order they are declared, so
  // bpl has to stand before b, whose size is computed from it.
  int w, h, bpp, bpl;
  std::vector<uint8_t> b;
  Picture(int w_, int h_, int bpp_, unsigned seed)
      : w(w_), h(h_), bpp(bpp_), bpl((w_ * bpp_ + 3) / 4 * 4), b(static_cast<size_t>(bpl * h_))
  {
    // The generator's sequence is fixed by the standard for a given seed, so a failing picture
    // comes out the same on the next run.
    std::mt19937 g(seed);
    for (uint8_t& x : b) x = static_cast<uint8_t>(g());
    // The bytes of kKey in memory order, blue first.
    const uint8_t key[3] = {0x10, 0x20, 0x30};
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        // In 24 bits, rolls 0 to 2 write the key and roll 2 then flips one bit of one byte. The
        // result is a near miss that catches a comparison looking at only part of the pixel. In 8
        // bits, rolls 0 and 1 write the index 5, which the tests use as the transparent one.
        const unsigned roll = g() % 10;
        if (bpp == 1 && roll < 2) *at(x, y) = 5;
        if (bpp == 3 && roll < 3) memcpy(at(x, y), key, 3);
        if (bpp == 3 && roll == 2) at(x, y)[g() % 3] ^= 1;  // two bytes of the key
      }
  }
  // No range is checked, so x and y must lie inside the picture; the callers clip first or loop
  // over its size.
  uint8_t* at(int64_t x, int64_t y) { return &b[static_cast<size_t>(y * bpl + x * bpp)]; }
  const uint8_t* at(int64_t x, int64_t y) const { return &b[static_cast<size_t>(y * bpl + x * bpp)]; }
  int32_t colour(int64_t x, int64_t y) const
  {
    const uint8_t* p = at(x, y);
    // Red ends in the low byte, as in the integers scripts use, so the key bytes 0x10, 0x20, 0x30
    // read as 0x102030.
    return bpp == 1 ? p[0] : p[2] + 256 * p[1] + 65536 * p[0];
  }
};

// Whether a source pixel is copied: nil matches nothing, else the colour
// integer (8 bits: the index) must differ from the transparent colour.
bool copied(const Picture& s, int64_t x, int64_t y, int32_t transparent)
{
  // The whole integer is compared. A pixel's colour lies between 0 and 0xFFFFFF, so -1 or a value
  // with a higher bit set matches no pixel and everything is copied.
  return transparent == NIL || s.colour(x, y) != OTOI(transparent);
}
void copyPixel(Picture& d, int64_t dx, int64_t dy, const Picture& s, int64_t sx, int64_t sy)
{
  // Both pictures must have the same depth, since the source's pixel size is used on both sides.
  memcpy(d.at(dx, dy), s.at(sx, sy), static_cast<size_t>(s.bpp));
}

// _CPbitmap24 and _CPbitmap8 (same depths): the whole buffer in one block
// for equal sizes, offsets 0 and no transparent colour; otherwise the
// clipped rectangle, pixel after pixel. `self` copies within d.
void copyReference(Picture& d, const Picture* source, int64_t dx, int64_t dy, int64_t sx, int64_t sy, int64_t w,
                   int64_t h, int32_t transparent)
{
  // Without a source the reference reads from d itself, not from a snapshot, so later pixels see
  // what earlier ones wrote.
  const Picture& s = source ? *source : d;
  if (s.w == d.w && s.h == d.h && dx == 0 && dy == 0 && sx == 0 && sy == 0 && w == s.w && h == s.h &&
      transparent == NIL) {
    // The block copy takes the padding with it, while the loop below leaves the destination's
    // padding alone. The comparison of whole buffers can tell the two apart.
    d.b = s.b;
    return;
  }
  // The clip changes the offsets and sizes that the loops use; a refusal leaves the destination as
  // it was.
  if (!ClipBlit(d.w, d.h, s.w, s.h, dx, dy, sx, sy, w, h)) return;
  // The order, rows downwards and pixels to the right, is part of the rule: it decides the result
  // when source and destination overlap in one picture.
  for (int64_t j = 0; j < h; j++)
    for (int64_t i = 0; i < w; i++)
      if (copied(s, sx + i, sy + j, transparent)) copyPixel(d, dx + i, dy + j, s, sx + i, sy + j);
}

// _SCPbitmap and _SCPbitmap8: after the clip, destination pixel (k, j) of
// the rectangle takes source pixel (x1 + floor(k SW / DW), y1 + floor(j SH /
// DH)), rows top to bottom and pixels left to right.
void stretchReference(Picture& d, const Picture* source, std::vector<int64_t> r, int32_t transparent)
{
  // The rectangle came in by value because the clip below rewrites it; the caller's table entry is
  // used again for the native's arguments.
  const Picture& s = source ? *source : d;
  if (!ClipStretch(d.w, d.h, s.w, s.h, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7])) return;
  // The corners are inclusive, hence the + 1, and the sizes are those after the clip, whose
  // proportional cut keeps the scale.
  const int64_t DW = r[2] - r[0] + 1, DH = r[3] - r[1] + 1, SW = r[6] - r[4] + 1, SH = r[7] - r[5] + 1;
  for (int64_t j = 0; j < DH; j++)
    for (int64_t k = 0; k < DW; k++) {
      // Integer division rounds down: stretching 2 columns to 5 takes k * 2 / 5 for k from 0 to 4,
      // which is 0, 0, 0, 1, 1.
      const int64_t x = r[4] + k * SW / DW, y = r[5] + j * SH / DH;
      if (copied(s, x, y, transparent)) copyPixel(d, r[0] + k, r[1] + j, s, x, y);
    }
}

// Calls the natives directly with words on the stack, which makes thousands of shapes and colours
// practical to write as loops. The tuple that bitmaps() leaves in word 0 keeps the values
// reachable, and call() and merge() put their result on top of it.
class Os2dBitmapRows : public Os2dBitmap {
 protected:
  // Bitmaps holding the pictures, in a tuple left on the stack (word 0);
  // their values, valid until something allocates (then fetched again from
  // the tuple, `depth` words down).
  std::vector<int32_t> bitmaps(const std::vector<const Picture*>& pictures)
  {
    // For two 24-bit pictures the script reads "let _CRbitmap _channel w h -> b0 in let ... -> b1
    // in (_SETbitmap b0 _input 0; _SETbitmap b1 _input 1; [ b0 b1]);;", with the sizes in place of
    // w and h.
    std::vector<std::string> inputs;
    std::string lets, sets, tuple;
    for (size_t i = 0; i < pictures.size(); i++) {
      const Picture& p = *pictures[i];
      const std::string n = std::to_string(i), eight = p.bpp == 1 ? "8" : "";
      // The whole buffer goes in, random padding included. _SETbitmap accepts only a string of the
      // exact buffer size, so Picture has to compute its row length as the plug-in does.
      inputs.emplace_back(p.b.begin(), p.b.end());
      lets += "let _CRbitmap" + eight + " _channel " + std::to_string(p.w) + " " + std::to_string(p.h) + " -> b" + n +
              " in ";
      sets += "_SETbitmap" + eight + " b" + n + " _input " + n + "; ";
      tuple += " b" + n;
    }
    setInputs(inputs);
    value("fun main() = " + lets + "(" + sets + "[" + tuple + "]);;");
    return fetched(0, pictures.size());
  }
  // The depth is 0 right after bitmaps() and 1 once call() or merge() has left its answer above
  // the tuple.
  std::vector<int32_t> fetched(int depth, size_t n)
  {
    std::vector<int32_t> v;
    for (size_t i = 0; i < n; i++) v.push_back(MMfetch(&m, OTOP(MMget(&m, depth)), static_cast<int32_t>(i)));
    return v;
  }
  // Calls a native with the words pushed above the tuple; the word it
  // answers (the tuple is then one word down).
  int32_t call(const std::string& name, const std::vector<int32_t>& words)
  {
    // The words must come in the order of the native's signature. The native takes them off and
    // leaves one word, so the tuple ends up exactly one word down.
    for (int32_t w : words) MMpush(&m, w);
    EXPECT_EQ(native(name)(&m), 0) << name;
    return MMget(&m, 0);
  }
  // _SETbitmapBGR of the bitmap and a tuple of three made here.
  void merge(int32_t bitmap, int32_t p0, int32_t p1, int32_t p2)
  {
    // The bitmap goes first and the tuple second, as in the signature. MBdeftab takes the count 3
    // and the three planes from the stack and leaves the tuple in their place.
    MMpush(&m, bitmap);
    for (const int32_t p : {p0, p1, p2}) MMpush(&m, p);
    MMpush(&m, ITOO(3));
    ASSERT_EQ(MBdeftab(&m), 0);
    ASSERT_EQ(native("_SETbitmapBGR")(&m), 0);
  }
  std::vector<uint8_t> bytesOf(int32_t v) { return pixels(record(v)); }
  static int32_t I(int64_t x) { return ITOO(static_cast<int32_t>(x)); }
};

// Nil copies all pixels, kKey matches the planted pixels, and 0 is a real colour that must not be
// taken for nil. -1 and 0x1102030 match no pixel; the latter has the key in its low 24 bits, so a
// comparison that dropped the top byte would wrongly skip pixels.
const int32_t kTransparents[] = {NIL, ITOO(kKey), ITOO(0), ITOO(-1), ITOO(0x1102030)};
std::string transparentName(int32_t t) { return t == NIL ? "nil" : std::to_string(OTOI(t)); }

TEST_F(Os2dBitmapRows, CopiesEqualThePixelByPixelCopyOnEveryShape)
{
  struct Shape {
    // A row of 37 or 41 pixels has padding in both depths and one of 20 has none. The pairs that
    // have equal sizes can reach the block copy; the others can't.
    int sw, sh, dw, dh;
  } shapes[] = {{37, 23, 41, 29}, {1, 1, 1, 1}, {17, 1, 9, 1}, {1, 17, 1, 9}, {20, 10, 20, 10}, {41, 29, 37, 23}};
  constexpr int64_t kSourceSize = -1000;  // the width and height of the source
  struct Rect {
    // The first rectangle is replaced by the source's own size, which together with nil and equal
    // pictures gives the block copy. The second is far too large and must be cut, others start
    // outside the destination, the source or both, and the last has width 0 and copies nothing.
    int64_t dx, dy, sx, sy, w, h;
  } rects[] = {{0, 0, 0, 0, kSourceSize, kSourceSize}, {0, 0, 0, 0, 1000, 1000}, {3, 2, 1, 1, 11, 7},
               {-3, -2, 0, 0, 40, 40}, {0, 0, -4, -1, 20, 10}, {30, 20, 0, 0, 20, 10}, {0, 0, 30, 20, 20, 10},
               {-2, 3, 4, -5, 30, 30}, {0, 0, 0, 0, 0, 5}};
  unsigned seed = 1;
  for (const int bpp : {3, 1})
    for (const Shape& sh : shapes)
      for (const Rect& r : rects)
        for (const int32_t t : kTransparents) {
          // The 24-bit key is no 8-bit index, so in 8 bits it is replaced by 5, the index that
          // Picture plants.
          const int32_t transparent = bpp == 1 && t != NIL && OTOI(t) == kKey ? ITOO(5) : t;
          const int64_t w = r.w == kSourceSize ? sh.sw : r.w, h = r.h == kSourceSize ? sh.sh : r.h;
          // The seed moves on for each picture, so source and destination have different content
          // and an uncopied pixel is noticed.
          const Picture s(sh.sw, sh.sh, bpp, seed++), d(sh.dw, sh.dh, bpp, seed++);
          const std::vector<int32_t> v = bitmaps({&s, &d});
          // The destination is the first argument and the source comes after the offsets, so v[1]
          // precedes v[0].
          const int32_t got = call(bpp == 3 ? "_CPbitmap24" : "_CPbitmap8",
                                   {v[1], I(r.dx), I(r.dy), v[0], I(r.sx), I(r.sy), I(w), I(h), transparent});
          Picture expected = d;
          copyReference(expected, &s, r.dx, r.dy, r.sx, r.sy, w, h, transparent);
          // The native answers the destination itself, the same word.
          EXPECT_EQ(got, v[1]);
          // The whole buffers are compared. The padding is random and not zero, so a row copy that
          // runs a byte too far shows here.
          ASSERT_EQ(bytesOf(got), expected.b) << bpp * 8 << " bits " << sh.sw << "x" << sh.sh << " onto " << sh.dw
                                              << "x" << sh.dh << " at " << r.dx << "," << r.dy << " from " << r.sx
                                              << "," << r.sy << " " << w << "x" << h << " transparent "
                                              << transparentName(transparent);
        }
}

TEST_F(Os2dBitmapRows, ACopyOntoItselfReadsWhatItsEarlierPixelsWrote)
{
  struct Rect {
    // The first rectangle moves the picture three pixels to the right onto itself. Going left to
    // right, pixel 3 takes pixel 0, and pixel 6 then takes pixel 3 as already overwritten, so the
    // first columns repeat. Moving a whole row at once from a snapshot would give another picture.
    int64_t dx, dy, sx, sy, w, h;
  } rects[] = {{3, 0, 0, 0, 30, 23}, {0, 0, 3, 0, 30, 23}, {0, 2, 0, 0, 37, 21}, {2, 1, 0, 0, 30, 20}};
  unsigned seed = 100;
  for (const int bpp : {3, 1})
    for (const Rect& r : rects)
      for (const int32_t t : {ITOO(kKey), ITOO(5), ITOO(-1)}) {
        // One picture serves as source and destination.
        const Picture p(37, 23, bpp, seed++);
        const std::vector<int32_t> v = bitmaps({&p});
        call(bpp == 3 ? "_CPbitmap24" : "_CPbitmap8",
             {v[0], I(r.dx), I(r.dy), v[0], I(r.sx), I(r.sy), I(r.w), I(r.h), t});
        Picture expected = p;
        // The null source makes the reference read from the picture it is writing.
        copyReference(expected, nullptr, r.dx, r.dy, r.sx, r.sy, r.w, r.h, t);
        // The bitmap is fetched afresh, one word down, under the answer of the native.
        ASSERT_EQ(bytesOf(fetched(1, 1)[0]), expected.b) << bpp * 8 << " bits, " << r.dx << "," << r.dy << " from "
                                                          << r.sx << "," << r.sy << ", transparent " << OTOI(t);
      }
}

TEST_F(Os2dBitmapRows, StretchesEqualTheSampledPixelsUpDownAndEqualOnEveryShape)
{
  struct Case {
    // The sizes choose between enlarging, shrinking and equal scale in each direction, and include
    // widths with and without row padding. The very wide and the large cases are needed to reach
    // the paths that split the work into bands or among workers.
    int sw, sh, dw, dh;
    // The corners are inclusive: 0 to 63 is 64 columns.
    std::vector<int64_t> r;  // destination x1 y1 x2 y2, source x1 y1 x2 y2
  } cases[] = {
      {37, 23, 64, 48, {0, 0, 63, 47, 0, 0, 36, 22}},      // up both ways
      {64, 48, 37, 23, {0, 0, 36, 22, 0, 0, 63, 47}},      // down both ways
      {37, 23, 41, 29, {2, 3, 38, 25, 0, 0, 36, 22}},      // equal
      {37, 23, 41, 29, {3, 2, 40, 28, 1, 1, 9, 5}},        // odd ratios up
      {64, 48, 41, 29, {2, 3, 12, 20, 5, 1, 60, 40}},      // odd ratios down
      {37, 23, 64, 48, {0, 0, 63, 10, 0, 0, 20, 22}},      // up across, down along
      {37, 23, 64, 48, {-10, -5, 50, 40, 0, 0, 36, 22}},   // destination out left and top
      {37, 23, 64, 48, {20, 30, 80, 60, 0, 0, 36, 22}},    // out right and bottom
      {37, 23, 64, 48, {0, 0, 63, 47, -5, -3, 40, 25}},    // source out on every side
      {1, 1, 41, 29, {0, 0, 40, 28, 0, 0, 0, 0}},          // 1 x 1 up
      {41, 29, 1, 1, {0, 0, 0, 0, 0, 0, 40, 28}},          // onto 1 x 1
      {17, 1, 1, 17, {0, 0, 0, 16, 0, 0, 16, 0}},          // a row onto a column
      {1, 17, 17, 1, {0, 0, 16, 0, 0, 0, 0, 16}},          // a column onto a row
      {37, 23, 2, 2, {0, 0, 1, 1, 0, 0, 36, 22}},          // two, three, four and five pixels a row
      {37, 23, 3, 2, {0, 0, 2, 1, 3, 3, 36, 22}},
      {37, 23, 5, 2, {1, 0, 4, 1, 0, 0, 2, 1}},
      {37, 23, 5, 2, {0, 0, 4, 1, 30, 20, 36, 22}},
      {20, 10, 20, 10, {0, 0, 19, 9, 0, 0, 19, 9}},        // rows without padding, the last pixel read
      {20, 10, 33, 17, {0, 0, 32, 16, 0, 0, 19, 9}},       // up, to the end of an unpadded buffer
      {5000, 2, 9001, 3, {0, 0, 9000, 2, 0, 0, 4999, 1}},  // more columns than one band
      {9001, 2, 9001, 2, {0, 0, 9000, 1, 0, 0, 9000, 1}},  // equal, more than one band
      {9001, 2, 4001, 2, {-3, 0, 4000, 1, 0, 0, 9000, 1}}, // down from more than one band
      {300, 200, 401, 317, {0, 0, 400, 316, 0, 0, 299, 199}},   // large enough for the workers: up
      {401, 317, 300, 203, {-7, 5, 290, 202, 3, 0, 400, 316}},  // and down, partly outside
  };
  unsigned seed = 200;
  for (const int bpp : {3, 1})
    for (const Case& c : cases)
      for (const int32_t t : kTransparents) {
        const int32_t transparent = bpp == 1 && t != NIL && OTOI(t) == kKey ? ITOO(5) : t;
        const Picture s(c.sw, c.sh, bpp, seed++), d(c.dw, c.dh, bpp, seed++);
        const std::vector<int32_t> v = bitmaps({&s, &d});
        // The order is that of the signature: destination, its four corners, source, its four
        // corners, transparent colour.
        std::vector<int32_t> words{v[1]};
        for (int i = 0; i < 4; i++) words.push_back(I(c.r[static_cast<size_t>(i)]));
        words.push_back(v[0]);
        for (int i = 4; i < 8; i++) words.push_back(I(c.r[static_cast<size_t>(i)]));
        words.push_back(transparent);
        const int32_t got = call(bpp == 3 ? "_SCPbitmap" : "_SCPbitmap8", words);
        // The reference starts from the destination's first content, so pixels outside the
        // rectangle, skipped pixels and the padding must all keep their bytes.
        Picture expected = d;
        stretchReference(expected, &s, c.r, transparent);
        EXPECT_EQ(got, v[1]);
        std::string rect;
        for (int64_t x : c.r) rect.append(" ").append(std::to_string(x));
        ASSERT_EQ(bytesOf(got), expected.b) << bpp * 8 << " bits " << c.sw << "x" << c.sh << " onto " << c.dw << "x"
                                            << c.dh << ":" << rect << " transparent " << transparentName(transparent);
      }
}

TEST_F(Os2dBitmapRows, AStretchOntoItselfReadsWhatItsEarlierPixelsWrote)
{
  // The first rectangle enlarges 21 columns to 37 in place. Destination column 2 samples column 2
  // * 21 / 37 = 1, which has just been overwritten with column 0, so the order of writing decides
  // the result. The second shrinks towards the lower right and the third towards the top left.
  const std::vector<int64_t> rects[] = {{0, 0, 36, 22, 0, 0, 20, 12}, {5, 3, 36, 22, 0, 0, 36, 22},
                                        {0, 0, 20, 12, 4, 2, 36, 22}};
  unsigned seed = 300;
  for (const int bpp : {3, 1})
    for (const std::vector<int64_t>& r : rects)
      for (const int32_t t : {NIL, ITOO(kKey), ITOO(5)}) {
        const Picture p(37, 23, bpp, seed++);
        const std::vector<int32_t> v = bitmaps({&p});
        call(bpp == 3 ? "_SCPbitmap" : "_SCPbitmap8",
             {v[0], I(r[0]), I(r[1]), I(r[2]), I(r[3]), v[0], I(r[4]), I(r[5]), I(r[6]), I(r[7]), t});
        Picture expected = p;
        // Reads and writes go to one picture here as well; a copy kept as the source would hide
        // the overlap.
        stretchReference(expected, nullptr, r, t);
        ASSERT_EQ(bytesOf(fetched(1, 1)[0]), expected.b) << bpp * 8 << " bits " << r[0] << "," << r[1];
      }
}

TEST_F(Os2dBitmapRows, SplitAndMergeMoveEachByteOfEveryPixelAndLeaveThePadding)
{
  unsigned seed = 400;
  // The sizes cover padded and unpadded rows, a single pixel, a single row and column, and one
  // long row of 4097 pixels that ends one past a power of two.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{37, 23}, {1, 1}, {17, 1}, {1, 17}, {20, 10}, {4097, 2}}) {
    // The split: planes of the bitmap's size, padding zero.
    const Picture p(w, h, 3, seed++);
    // bitmaps() has finished before call() pushes its words, so the tuple lies under the channel
    // and the bitmap. The answer is a tuple of three new 8-bit bitmaps.
    const int32_t planes = call("_GETbitmapBGR", {ITOO(7), bitmaps({&p})[0]});  // the test's channel
    ASSERT_NE(planes, NIL);
    for (int c = 0; c < 3; c++) {
      const ObjBitmapRecord r = record(MMfetch(&m, OTOP(planes), c));
      ASSERT_EQ(r.bitsPerPixel, 8);
      // Starting from zeros makes the test require that the split leaves the padding of the new
      // planes zero, although the source's padding is random.
      std::vector<uint8_t> expected(static_cast<size_t>(r.bytesPerLine * h), 0);
      // Plane c holds byte c of the pixels in memory order, so plane 0 is blue and plane 2 is red.
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) expected[static_cast<size_t>(y * r.bytesPerLine + x)] = p.at(x, y)[c];
      ASSERT_EQ(pixels(r), expected) << "plane " << c << " of " << w << "x" << h;
    }
    // The merge: byte c of every pixel from plane c; the padding kept.
    const Picture b(w, h, 3, seed++), p0(w, h, 1, seed++), p1(w, h, 1, seed++), p2(w, h, 1, seed++);
    const std::vector<int32_t> v = bitmaps({&b, &p0, &p1, &p2});
    merge(v[0], v[1], v[2], v[3]);
    // The copy of b supplies the expected padding; the three colour bytes of all pixels are
    // replaced below.
    Picture expected = b;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        expected.at(x, y)[0] = *p0.at(x, y);
        expected.at(x, y)[1] = *p1.at(x, y);
        expected.at(x, y)[2] = *p2.at(x, y);
      }
    const int32_t merged = fetched(1, 1)[0];
    // The merge answers the bitmap it wrote into, not a new one.
    EXPECT_EQ(MMget(&m, 0), merged);
    ASSERT_EQ(bytesOf(merged), expected.b) << w << "x" << h;
  }
}

// A 24-bit bitmap given as a plane gives byte 0 of its pixels; the bitmap
// itself given as a plane is read as it is written.
TEST_F(Os2dBitmapRows, AMergeFromTwentyFourBitPlanesOrFromTheBitmapItselfTakesByteZero)
{
  // A width of 13 gives padding in both depths: 39 bytes in 40 and 13 bytes in 16.
  const Picture b(13, 5, 3, 500), q(13, 5, 3, 501), p1(13, 5, 1, 502);
  for (const bool itself : {false, true}) {
    const std::vector<int32_t> v = bitmaps({&b, &q, &p1});
    // The 24-bit picture q is plane 2 in both rounds. Plane 0 is q in the first round and the
    // destination bitmap itself in the second.
    merge(v[0], itself ? v[0] : v[1], v[2], v[1]);
    Picture expected = b;
    // This is a reference, so in the second round it names the picture being written, and byte 0
    // of each pixel is read from there and put back unchanged.
    const Picture& first = itself ? expected : q;
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 13; x++) {
        expected.at(x, y)[0] = first.at(x, y)[0];
        expected.at(x, y)[1] = *p1.at(x, y);
        // Only byte 0 of a 24-bit pixel is used, whichever byte of the result it goes to, so blue
        // of q lands in red.
        expected.at(x, y)[2] = q.at(x, y)[0];
      }
    ASSERT_EQ(bytesOf(fetched(1, 1)[0]), expected.b) << (itself ? "itself" : "a 24-bit plane");
  }
}

}  // namespace
