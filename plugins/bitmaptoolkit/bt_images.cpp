/*
 * Checks script words before their memory is used: a bitmap's record is copied out of its raw
 * block, and a buffer description becomes a view only once its byte span has passed PXcheck.
 */
#include "plugins/bitmaptoolkit/bt_images.h"

#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/pixel_memory.h"

bool BTbitmapRecord(Mmachine* m, int32_t word, ObjBitmapRecord& r)
{
  if (!ISREF(word)) return false;
  const int32_t v = OTOP(word);
  if (ww.MMtype(m, v) != MM_VALUES || ww.MMsize(m, v) < BITMAP_VALUE_WORDS) return false;
  const int32_t rec = ww.MMfetch(m, v, 2);
  // The size is tested before the read because bitmapRecordRead receives only a start pointer,
  // with no length.
  if (!ISREF(rec) || ww.MMtype(m, OTOP(rec)) != MM_RAW || ww.MMsize(m, OTOP(rec)) < BITMAP_RECORD_WORDS)
    return false;
  r = bitmapRecordRead(ww.MMstart(m, OTOP(rec)));
  return true;
}

BTpixelCode BTdecodePixelCode(int32_t code)
{
  // Code 131 gives 3 bytes in packed rows, code 4 gives 4 bytes in padded rows.
  if (code >= 129) return {code - 128, false};
  return {code, true};
}

BTview BTbufferView(Mmachine* m, const char* native, int32_t buffer, int32_t width, int32_t height, int32_t code,
                    cv::Mat& view)
{
  void* pixels = ww.MMreadPointer(m, buffer);
  if (!pixels) return BTview::nil;
  const BTpixelCode pc = BTdecodePixelCode(code);
  const int bpp = pc.bytesPerPixel;
  if ((bpp != 1 && bpp != 3 && bpp != 4) || width < 1 || height < 1) return BTview::nil;
  const int64_t packed = static_cast<int64_t>(width) * bpp;
  const int64_t step = pc.padded ? bitmapBytesPerLine(width, bpp) : packed;
  // The last row counts without its padding: 5 x 2 pixels of 3 bytes with a step of 16 need 16 +
  // 15 = 31 bytes.
  const int64_t span = (static_cast<int64_t>(height) - 1) * step + packed;
  switch (PXcheck(pixels, span)) {
    case PXspan::inside: break;
    case PXspan::unknown:
      ww.MMechostr(2, "%s error: pixel buffer released or unknown\n", native);
      return BTview::refused;
    case PXspan::beyond:
      ww.MMechostr(2, "%s error: pixel buffer smaller than its description\n", native);
      return BTview::refused;
  }
  view = ConversionTools::KivoBitmapBufferToMat(pixels, width, height, bpp, pc.padded);
  return view.empty() ? BTview::nil : BTview::made;
}

void BTlogError(const char* native, const char* what) { ww.MMechostr(16, "%s error %s\n", native, what); }
