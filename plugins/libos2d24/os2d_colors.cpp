// Colour values between pixel formats ("COLORS.pkg"), the colour helpers and
// the free-memory probe of "types.pkg", and the conversion table they use.
//
// Values are 32-bit script integers; shifts work on 32 bits with an
// arithmetic right shift, as the formats were defined on such machines.
#include "plugins/libos2d24/os2d_colors.h"

#include "plugins/libos2d24/os2d_natives.h"

namespace {

using Convert = D2colourRoutine;

// Keeps bits 0 to 15, so anything above a 16-bit pixel cannot leak into the shifts that follow.
int32_t low16(int32_t v) { return v & 65535; }
// Left shifts are done on the unsigned form, because shifting a signed value into or past its sign
// bit is not portable; s() brings the result back.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
int32_t s(uint32_t v) { return static_cast<int32_t>(v); }

// Serves the conversions of a format to itself. It neither masks nor checks the value, so range
// checks are left to the caller.
int32_t same(Mmachine*, int32_t v, int32_t) { return v; }
// Widens three 5-bit components to 8 bits by moving each to the top of its byte; the low three
// bits stay 0 and bit 15 is dropped. 0x7FFF becomes 0xF8F8F8, not 0xFFFFFF.
int32_t from16to24(Mmachine*, int32_t v, int32_t)
{
  return s(((u(low16(v)) << 6) & 0xF800) | ((u(low16(v)) << 9) & 0xF80000) | ((u(v & 31)) << 3));
}
// Keeps the top five bits of each byte and the order of the components: 0xFF8040 gives 31, 16 and
// 8, packed as 0x7E08.
int32_t from24to16(Mmachine*, int32_t v, int32_t) { return ((v >> 6) & 0x3E0) | ((v >> 9) & 0x7C00) | ((v >> 3) & 31); }
// Exchanges the outer 5-bit components and leaves the middle one in place: 0x7C00 becomes 0x001F.
// Bit 15 is dropped.
int32_t swap16(Mmachine*, int32_t v, int32_t) { return s((u(v) << 10) & 0x7FFF) | ((v >> 10) & 31) | (v & 0x3E0); }
// Exchanges the outer bytes around the middle one: 0x123456 becomes 0x563412. Bits 24 to 31 are
// dropped.
int32_t swap24(Mmachine*, int32_t v, int32_t) { return s((u(v) << 16) & 0xFFFFFF) | ((v >> 16) & 255) | (v & 0xFF00); }
// Narrows and exchanges the outer components in one step: 0xFF8040 becomes 0x221F, where
// from24to16 gives 0x7E08.
int32_t from24to16swapped(Mmachine*, int32_t v, int32_t)
{
  return ((v >> 6) & 0x3E0) | ((v >> 19) & 31) | s((u(v) << 7) & 0x7C00);
}
// Widens like from16to24 but exchanges the outer components, so 0x7C00 becomes 0x0000F8. The right
// shift by 7 is the move down by 10 and the widening by 3 taken together.
int32_t from16to24swapped(Mmachine*, int32_t v, int32_t)
{
  return s(((u(low16(v)) << 6) & 0xF800) | ((u(low16(v)) >> 7) & 0xF8) | (u(v & 31) << 19));
}

// A palette argument fit for 8-bit conversions; false after its line.
bool paletteUsable(Mmachine* m, int32_t palette)
{
  // Nil is tested first to give it a message of its own; the size can be asked for only once ISREF
  // has shown that the value is a reference.
  if (palette == NIL) {
    ww.MMechostr(1, "\n!! _color_convert : 8 bits conversions need a 256 RGB palette !!\n");
    return false;
  }
  if (!ISREF(palette) || ww.MMsize(m, OTOP(palette)) != 768) {
    ww.MMechostr(1,
                 "\n!! _color_convert : The Palette Array haven't the good size (need a 256 RGB palette <=> 768 "
                 "values)!!\n");
    return false;
  }
  return true;
}
// Takes the position of a single component, not of a colour: colour n occupies positions 3n to 3n
// + 2.
int32_t entry(Mmachine* m, int32_t palette, int32_t i) { return OTOI(ww.MMfetch(m, OTOP(palette), i)); }

// An index outside the palette's 256 entries fails as a missing palette
// does, rather than reading past the array.
int32_t lookup(Mmachine* m, int32_t v, int32_t palette)
{
  if (!paletteUsable(m, palette)) return -1;
  if (v < 0 || v > 255) return -1;
  // The first value goes to bits 16-23, so colour 2 holding 1, 2, 3 at positions 6, 7 and 8 gives
  // 0x010203. Masking each component to 8 bits keeps the result from being negative, which leaves
  // -1 free to mean failure.
  return s(((u(entry(m, palette, 3 * v)) << 16) & 0xFF0000) | ((u(entry(m, palette, 3 * v + 1)) << 8) & 0xFF00) |
           (u(entry(m, palette, 3 * v + 2)) & 255));
}

// The search reads an entry's first value against bits 0-7, the reverse of
// the lookup's order; scripts written for it rely on that.
int32_t search(Mmachine* m, int32_t w, int32_t palette)
{
  if (!paletteUsable(m, palette)) return -1;
  // With this order an entry holding 1, 2, 3 is found by 0x030201, while lookup would return
  // 0x010203 for it.
  const int32_t z = w & 255, y = (w >> 8) & 255, x = (w >> 16) & 255;
  // An exact match anywhere in the palette wins over a near one, hence a full pass of its own
  // before the tolerant one. Among equal entries the lowest index is returned.
  for (int32_t i = 0; i < 256; i++)
    if (entry(m, palette, 3 * i) == z && entry(m, palette, 3 * i + 1) == y && entry(m, palette, 3 * i + 2) == x)
      return i;
  // Here two components match when their top five bits agree: 0x12 and 0x17 do, but 0x17 and 0x18
  // do not, though they differ by one. Colours widened from 16 bits have their low three bits at
  // 0, so they often depend on this pass.
  for (int32_t i = 0; i < 256; i++)
    if (((entry(m, palette, 3 * i) ^ z) & 0xF8) == 0 && ((entry(m, palette, 3 * i + 1) ^ y) & 0xF8) == 0 &&
        ((entry(m, palette, 3 * i + 2) ^ x) & 0xF8) == 0)
      return i;
  ww.MMechostr(1,
               "\n!! _color_convert : couldn't find ant correspondance between the color value and the palette given "
               "as parameter!!\n");
  // No match is not a failure: the script gets index 0 after the message, the same answer as a
  // match on the first entry.
  return 0;
}

// Joins two conversions through an intermediate colour. The routines are template arguments, so
// each pair becomes a plain function that fits a cell of the table.
template <Convert First, Convert Then>
int32_t chain(Mmachine* m, int32_t v, int32_t palette)
{
  const int32_t w = First(m, v, palette);
  // A failure of the first step has to stop here. Passed on to from24to16, for example, -1 would
  // come out as 0x7FFF, a valid colour.
  return w < 0 ? w : Then(m, w, palette);
}

}  // namespace

// Sets all 25 pairs of the five formats: the diagonal, the twelve conversions among the 16- and
// 24-bit formats, and eight to or from the palette format.
void D2initColorTable()
{
  ColorTable& t = D2.colours;
  for (auto& cell : t.cells) cell = nullptr;
  // A row is six cells wide although there are five formats, so COLOR_RGB24 (2) to COLOR_8 (0)
  // sits in cell 12. _color_convert uses the same formula, and the two must stay in step.
  auto set = [&](int from, int to, Convert c) { t.cells[from * 6 + to] = c; };
  for (int f = 0; f < 5; f++) set(f, f, same);
  set(COLOR_RGB16, COLOR_RGB24, from16to24);
  set(COLOR_BGR16, COLOR_BGR24, from16to24);
  set(COLOR_RGB24, COLOR_RGB16, from24to16);
  set(COLOR_BGR24, COLOR_BGR16, from24to16);
  set(COLOR_RGB16, COLOR_BGR16, swap16);
  set(COLOR_BGR16, COLOR_RGB16, swap16);
  set(COLOR_RGB24, COLOR_BGR24, swap24);
  set(COLOR_BGR24, COLOR_RGB24, swap24);
  set(COLOR_RGB24, COLOR_BGR16, from24to16swapped);
  set(COLOR_BGR24, COLOR_RGB16, from24to16swapped);
  set(COLOR_RGB16, COLOR_BGR24, from16to24swapped);
  set(COLOR_BGR16, COLOR_RGB24, from16to24swapped);
  set(COLOR_8, COLOR_RGB24, lookup);
  set(COLOR_8, COLOR_RGB16, chain<lookup, from24to16>);
  set(COLOR_8, COLOR_BGR16, chain<lookup, from24to16swapped>);
  set(COLOR_8, COLOR_BGR24, chain<lookup, swap24>);
  set(COLOR_RGB24, COLOR_8, search);
  set(COLOR_RGB16, COLOR_8, chain<from16to24, search>);
  set(COLOR_BGR16, COLOR_8, chain<from16to24swapped, search>);
  set(COLOR_BGR24, COLOR_8, chain<swap24, search>);
}

namespace {

// Stack: value, source format, target format, palette (top). A format
// outside the table, or an index that is no palette entry, fails as a nil
// argument does.
int _color_convert(Mmachine* m)
{
  // The palette stays in its tagged form, since nil is acceptable for the conversions that do not
  // use one; those that do check it through paletteUsable.
  const int32_t palette = ww.MMget(m, 0), to = ww.MMget(m, 1), from = ww.MMget(m, 2), value = ww.MMget(m, 3);
  if (value == NIL || from == NIL || to == NIL) return -1;
  const int32_t f = OTOI(from), t = OTOI(to);
  if (f < 0 || f > 4 || t < 0 || t > 4) return -1;
  // lookup makes the same check, but COLOR_8 to COLOR_8 goes through same, which accepts anything.
  if (f == COLOR_8 && (OTOI(value) < 0 || OTOI(value) > 255)) return -1;
  // The range check on f and t has to come before this, as both go straight into the index.
  const Convert c = D2.colours.cells[f * 6 + t];
  if (!c) return -1;
  const int32_t r = c(m, OTOI(value), palette);
  // Negative means failure for every routine in the table. It also applies to a negative value
  // that same hands back untouched.
  if (r < 0) return -1;
  return D2answer(m, 4, ITOO(r));
}

int _FRED(Mmachine* m)
{
  // Adding tapeSize puts the stack position on the same scale as heapTop, so the difference is the
  // room between the two. It is worked out before D2answer is called.
  const int32_t stackTop = m->tapeSize + m->pp;
  return D2answer(m, 0, ITOO(stackTop - m->heapTop));
}

int make_rgb(Mmachine* m)
{
  const int32_t b = OTOI(ww.MMget(m, 0)), g = OTOI(ww.MMget(m, 1)), r = OTOI(ww.MMget(m, 2));
  // Red ends up in the low byte: 1, 2, 3 gives 1 + 512 + 196608 = 197121, or 0x030201. The
  // components are added without masking, so one above 255 carries into the next.
  return D2answer(m, 3, ITOO(s(u(r) + 256u * u(g) + 65536u * u(b))));
}

// Packs four components into 31 bits: alpha in bits 1 to 6, blue from bit 7, green from bit 15 and
// red from bit 23. If any argument is nil, the answer is nil rather than a failure.
int make_rgba(Mmachine* m)
{
  const int32_t a = ww.MMget(m, 0), b = ww.MMget(m, 1), g = ww.MMget(m, 2), r = ww.MMget(m, 3);
  if (a == NIL || b == NIL || g == NIL || r == NIL) return D2answer(m, 4, NIL);
  // The mask 126 clears bit 0 of alpha and everything above bit 6, so 127 is stored as 126 and 128
  // as 0. Red 1, green 2, blue 3 and alpha 4 give 8388608 + 65536 + 384 + 4 = 8454532. The largest
  // result is 0x7FFFFFFE, so the sign bit is never set.
  const uint32_t v = (u(OTOI(a)) & 126) + (u(OTOI(b)) & 255) * 128 + (u(OTOI(g)) & 255) * 32768 +
                     (u(OTOI(r)) & 255) * 8388608u;
  return D2answer(m, 4, ITOO(s(v)));
}

// Undoes make_rgba: 8454532 comes apart into 1, 2, 3 and 4, in the order red, green, blue, alpha.
int get_rgba(Mmachine* m)
{
  const int32_t w = ww.MMget(m, 0);
  // Returns without touching the stack, so the nil argument stays where it was.
  if (w == NIL) return 0;
  const int32_t v = OTOI(w);
  const int32_t parts[4] = {(v >> 23) & 255, (v >> 15) & 255, (v >> 7) & 255, v & 126};
  for (int32_t p : parts)
    if (ww.MMpush(m, ITOO(p)) < 0) return -1;
  // MBdeftab builds the tuple from the values on the stack, with their number pushed last. The
  // result is then pulled off so that D2answer can put it in place of the argument.
  if (ww.MMpush(m, ITOO(4)) < 0 || ww.MBdeftab(m) < 0) return -1;
  const int32_t t = ww.MMpull(m);
  return D2answer(m, 1, t);
}

}  // namespace

int D2registerColorPackage(Mmachine* m)
{
  // The constants are the enum's own values, 0 to 4, which scripts pass back as the formats that
  // index the conversion table. Reordering D2colourFormat would therefore change what scripts see
  // as well as the table.
  return D2register(m, "COLORS.pkg",
                    {{"COLOR_8", -1, "I", KIVO_VALUE(ITOO(COLOR_8))},
                     {"COLOR_RGB16", -1, "I", KIVO_VALUE(ITOO(COLOR_RGB16))},
                     {"COLOR_RGB24", -1, "I", KIVO_VALUE(ITOO(COLOR_RGB24))},
                     {"COLOR_BGR16", -1, "I", KIVO_VALUE(ITOO(COLOR_BGR16))},
                     {"COLOR_BGR24", -1, "I", KIVO_VALUE(ITOO(COLOR_BGR24))},
                     {"_color_convert", 4, "fun [I I I tab I] I", _color_convert}});
}

// Adds to the end of rows and leaves what is already there alone, so the caller decides what comes
// before these natives.
void D2appendTypeHelpers(std::vector<NativeDefinition>& rows)
{
  rows.push_back({"_FRED", 0, "fun [] I", _FRED});
  rows.push_back({"make_rgb", 3, "fun [I I I] I", make_rgb});
  rows.push_back({"make_rgba", 4, "fun [I I I I] I", make_rgba});
  rows.push_back({"get_rgba", 1, "fun [I] [I I I I]", get_rgba});
}
