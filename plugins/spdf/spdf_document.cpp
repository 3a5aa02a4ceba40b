#include "plugins/spdf/spdf_document.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <csetjmp>
#include <new>
#include <vector>

#include "support/files.h"

void (*SPdfDoc::Report)(const char* line) = nullptr;

bool SPdfBitmap::valid() const
{
  if (width <= 0 || height <= 0 || !pixels) return false;
  if (!((bitsPerPixel == 24 && bytesPerPixel == 3) || (bitsPerPixel == 8 && bytesPerPixel == 1))) return false;
  return static_cast<int64_t>(bytesPerLine) >= static_cast<int64_t>(width) * bytesPerPixel;
}

void SPdfDoc::ConvertColor(int32_t c, float& r, float& g, float& b)
{
  // Divided, not multiplied by 1/255: 255 * 0.003921569 rounds above 1,
  // and libharu refuses such a colour.
  r = static_cast<float>(c & 255) / 255.0f;
  g = static_cast<float>((c >> 8) & 255) / 255.0f;
  b = static_cast<float>((c >> 16) & 255) / 255.0f;
}

void SPdfDoc::ErrorHandler(HPDF_STATUS error, HPDF_STATUS detail, void* data)
{
  // libharu's error state stays set until the operation ends: its own
  // code reads it back to stop. A failure it raises again on the way out is
  // the same failure and is logged once.
  auto* self = static_cast<SPdfDoc*>(data);
  if (self->failed_) return;
  self->failed_ = true;
  char line[96];
  snprintf(line, sizeof line, "SPdfDoc ERROR: error_no=%04X, detail_no=%u\n", static_cast<unsigned>(error),
           static_cast<unsigned>(detail));
  if (Report) Report(line);
}

bool SPdfDoc::recover()
{
  const bool failed = failed_ || (pdf_ && HPDF_GetError(pdf_) != HPDF_OK);
  if (pdf_) HPDF_ResetError(pdf_);
  failed_ = false;
  return failed;
}

void SPdfDoc::check()
{
  if (recover()) throw SPdfError();
}

SPdfDoc::SPdfDoc(const char* title, const char* creator, const char* author, uint32_t resolution)
    : resolution_(resolution)
{
  pdf_ = HPDF_New(&SPdfDoc::ErrorHandler, this);
  if (!pdf_) throw std::bad_alloc();
  HPDF_SetCompressionMode(pdf_, HPDF_COMP_ALL);
  HPDF_SetInfoAttr(pdf_, HPDF_INFO_TITLE, title);
  HPDF_SetInfoAttr(pdf_, HPDF_INFO_CREATOR, creator);
  HPDF_SetInfoAttr(pdf_, HPDF_INFO_AUTHOR, author);
  recover();  // a failure here leaves a usable document without that entry
}

SPdfDoc::~SPdfDoc() { HPDF_Free(pdf_); }

HPDF_Page SPdfDoc::AddPage(int size, int direction)
{
  HPDF_Page page = HPDF_AddPage(pdf_);
  check();
  if (!page) throw SPdfError();
  pages_.insert(page);
  HPDF_Page_SetSize(page, static_cast<HPDF_PageSizes>(size), static_cast<HPDF_PageDirection>(direction));
  const double s = 72.0 / resolution_;
  HPDF_Page_Concat(page, static_cast<HPDF_REAL>(s), 0, 0, static_cast<HPDF_REAL>(s), 0, 0);
  check();
  return page;
}

double SPdfDoc::GetPageWidth(HPDF_Page page) { return DpiToMm(HPDF_Page_GetWidth(page)); }
double SPdfDoc::GetPageHeight(HPDF_Page page) { return DpiToMm(HPDF_Page_GetHeight(page)); }

void SPdfDoc::SetPageMode(int mode)
{
  HPDF_SetPageMode(pdf_, static_cast<HPDF_PageMode>(mode));
  check();
}

void SPdfDoc::SetPageLayout(int layout)
{
  HPDF_SetPageLayout(pdf_, static_cast<HPDF_PageLayout>(layout));
  check();
}

void SPdfDoc::SaveToFile(const char* path)
{
  HPDF_SaveToFile(pdf_, path);
  check();
}

// libharu opens the paths it is given itself: what is there but is no
// regular file (a FIFO would hold libharu's open for ever) is refused with
// its log line; a missing file goes on to libharu, for its own error.
static void refuseIrregular(const char* path)
{
  struct stat st;
  if (stat(path, &st) == 0 && !kivo_regular_file(path)) throw SPdfError();
}

std::string SPdfDoc::LoadFontTTF(const char* path)
{
  refuseIrregular(path);
  // libharu 2.3 reads past its buffers on a file shorter than the TrueType
  // offset table (measured: 5 to 11 bytes crash it), so such a file never
  // reaches it.
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 12) {
    if (Report) Report("SPdfDoc::LoadFontTTF : not a TrueType font file.\n");
    throw SPdfError();
  }
  const char* name = HPDF_LoadTTFontFromFile(pdf_, path, HPDF_TRUE);
  if (recover() || !name) {
    name = HPDF_LoadTTFontFromFile2(pdf_, path, 0, HPDF_TRUE);
    check();
    if (!name) throw SPdfError();
  }
  return name;
}

HPDF_Font SPdfDoc::font(const char* name)
{
  HPDF_Font f = HPDF_GetFont(pdf_, name, encoding_.c_str());
  if (recover() || !f) {
    f = HPDF_GetFont(pdf_, "Helvetica", encoding_.c_str());
    check();
    if (!f) throw SPdfError();
  }
  return f;
}

void SPdfDoc::AlignCoords(int flags, double& x, double& y, double W, double H, double w, double h)
{
  if (flags & PDF_ALIGN_RIGHT) x = W - x;
  if (flags & PDF_ALIGN_CENTER) x = x + (W - w) / 2;
  if (flags & PDF_ALIGN_TOP) y = (H - h) - y;
  if (flags & PDF_ALIGN_MIDDLE) y = (H - h) / 2 - y;
}

double SPdfDoc::GetTextWidth(HPDF_Page page, const char* text, const char* fontName, double size)
{
  HPDF_Font f = font(fontName);
  HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(MmtoDpi(size)));
  check();
  const double w = HPDF_Page_TextWidth(page, text);
  check();
  return DpiToMm(w);
}

void SPdfDoc::AddPageText(HPDF_Page page, const char* text, double x, double y, int32_t colour, const char* fontName,
                          double size, int flags)
{
  HPDF_Font f = font(fontName);
  float r, g, b;
  ConvertColor(colour, r, g, b);
  HPDF_Page_BeginText(page);
  check();
  // Whatever happens next, the text object is closed again so that the
  // page stays usable.
  try {
    HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(size));
    HPDF_Page_SetRGBFill(page, r, g, b);
    check();
    // At the size taken as points, the width in points is the width in
    // millimetres at the size taken as millimetres.
    const double w = HPDF_Page_TextWidth(page, text);
    check();
    AlignCoords(flags, x, y, GetPageWidth(page), GetPageHeight(page), w, size);
    HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(Units(size)));
    HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(Units(x)), static_cast<HPDF_REAL>(Units(y)), text);
    check();
  } catch (...) {
    HPDF_Page_EndText(page);
    recover();
    throw;
  }
  HPDF_Page_EndText(page);
  check();
}

// libharu 2.3 gives libpng no error handler of its own, and libpng aborts
// the process on a broken file (measured: a cut PNG ends kivo). A PNG is
// therefore decoded once here, where libpng's errors are caught, before
// libharu sees it.
static void pngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
static void pngWarning(png_structp, png_const_charp) {}

static bool pngDecodes(const char* path)
{
  FILE* f = fopen(path, "rb");
  if (!f) return true;  // libharu reports it
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row;
  bool ok = false;
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; pass++)
      for (png_uint_32 y = 0; y < height; y++) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    ok = true;
  }
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  fclose(f);
  return ok;
}

void SPdfDoc::AddPageImage(HPDF_Page page, const char* path, double x, double y, double w, double h, int flags)
{
  refuseIrregular(path);
  HPDF_Image image = HPDF_LoadJpegImageFromFile(pdf_, path);
  if (recover() || !image) {
    if (!pngDecodes(path)) {
      if (Report) Report("SPdfDoc::AddPageImage : not a readable JPEG or PNG file.\n");
      throw SPdfError();
    }
    image = HPDF_LoadPngImageFromFile(pdf_, path);
    check();
    if (!image) throw SPdfError();
  }
  if (w == 0) w = HPDF_Image_GetWidth(image);
  if (h == 0) h = HPDF_Image_GetHeight(image);
  AlignCoords(flags, x, y, GetPageWidth(page), GetPageHeight(page), w, h);
  HPDF_Page_DrawImage(page, image, static_cast<HPDF_REAL>(Units(x)), static_cast<HPDF_REAL>(Units(y)),
                      static_cast<HPDF_REAL>(Units(w)), static_cast<HPDF_REAL>(Units(h)));
  check();
}

std::string SPdfDoc::ConvertBitmap(const SPdfBitmap& bitmap)
{
  // Sizes in 64 bits: on a 32-bit target w * h * bpp wraps. libharu counts
  // an image's bytes in 32 bits, so nothing larger can be handed to it.
  const uint64_t total = uint64_t(bitmap.width) * uint64_t(bitmap.height) * uint64_t(bitmap.bytesPerPixel);
  if (total > UINT32_MAX || total > SIZE_MAX / 2) throw std::bad_alloc();
  const size_t w = static_cast<size_t>(bitmap.width), h = static_cast<size_t>(bitmap.height);
  const size_t bpp = static_cast<size_t>(bitmap.bytesPerPixel);
  std::string out(static_cast<size_t>(total), '\0');
  for (size_t row = 0; row < h; row++) {
    const uint8_t* src = bitmap.pixels + row * static_cast<size_t>(bitmap.bytesPerLine);
    char* dst = &out[row * w * bpp];
    if (bpp == 3) {
      for (size_t i = 0; i < w; i++) {
        dst[3 * i] = static_cast<char>(src[3 * i + 2]);
        dst[3 * i + 1] = static_cast<char>(src[3 * i + 1]);
        dst[3 * i + 2] = static_cast<char>(src[3 * i]);
      }
    } else {
      for (size_t i = 0; i < w; i++) dst[i] = static_cast<char>(src[i]);
    }
  }
  return out;
}

void SPdfDoc::AddPageBitmap(HPDF_Page page, const SPdfBitmap& bitmap, double x, double y, double w, double h,
                            int flags)
{
  const std::string buffer = ConvertBitmap(bitmap);
  const HPDF_ColorSpace space = bitmap.bytesPerPixel == 3 ? HPDF_CS_DEVICE_RGB : HPDF_CS_DEVICE_GRAY;
  HPDF_Image image = HPDF_LoadRawImageFromMem(pdf_, reinterpret_cast<const HPDF_BYTE*>(buffer.data()),
                                              static_cast<HPDF_UINT>(bitmap.width),
                                              static_cast<HPDF_UINT>(bitmap.height), space,
                                              static_cast<HPDF_UINT>(bitmap.bitsPerPixel / bitmap.bytesPerPixel));
  check();
  if (!image) throw SPdfError();
  AlignCoords(flags, x, y, GetPageWidth(page), GetPageHeight(page), w, h);
  HPDF_Page_DrawImage(page, image, static_cast<HPDF_REAL>(Units(x)), static_cast<HPDF_REAL>(Units(y)),
                      static_cast<HPDF_REAL>(Units(w)), static_cast<HPDF_REAL>(Units(h)));
  check();
}

void SPdfDoc::shape(HPDF_Page page, bool ellipse, double x, double y, double w, double h, double lineWidth,
                    int32_t lineColour, int32_t fillColour, bool fill, int flags)
{
  // An unfilled shape without an outline paints nothing: nothing is added.
  if (!fill && lineWidth <= 0) return;
  float fr, fg, fb, sr, sg, sb;
  ConvertColor(fillColour, fr, fg, fb);
  ConvertColor(lineColour, sr, sg, sb);
  HPDF_Page_SetRGBFill(page, fr, fg, fb);
  check();
  if (ellipse)
    AlignCoords(flags, x, y, GetPageWidth(page), GetPageHeight(page), 0, 0);
  else
    AlignCoords(flags, x, y, GetPageWidth(page), GetPageHeight(page), w, h);
  HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(Units(lineWidth)));
  check();
  auto path = [&] {
    if (ellipse)
      HPDF_Page_Ellipse(page, static_cast<HPDF_REAL>(Units(x)), static_cast<HPDF_REAL>(Units(y)),
                        static_cast<HPDF_REAL>(Units(w)), static_cast<HPDF_REAL>(Units(h)));
    else
      HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(Units(x)), static_cast<HPDF_REAL>(Units(y)),
                          static_cast<HPDF_REAL>(Units(w)), static_cast<HPDF_REAL>(Units(h)));
  };
  // A path is only ever built to be painted at once: libharu refuses a
  // colour change while a path is open.
  if (fill) {
    path();
    HPDF_Page_Fill(page);
    check();
  }
  if (lineWidth > 0) {
    HPDF_Page_SetRGBStroke(page, sr, sg, sb);
    path();
    HPDF_Page_Stroke(page);
    check();
  }
}

void SPdfDoc::AddPageRectangle(HPDF_Page page, double x, double y, double w, double h, double lineWidth,
                               int32_t lineColour, int32_t fillColour, bool fill, int flags)
{
  shape(page, false, x, y, w, h, lineWidth, lineColour, fillColour, fill, flags);
}

void SPdfDoc::AddPageEllipse(HPDF_Page page, double x, double y, double rx, double ry, double lineWidth,
                             int32_t lineColour, int32_t fillColour, bool fill, int flags)
{
  shape(page, true, x, y, rx, ry, lineWidth, lineColour, fillColour, fill, flags);
}

void SPdfDoc::AddPageLine(HPDF_Page page, double x1, double y1, double x2, double y2, double lineWidth,
                          int32_t colour)
{
  float r, g, b;
  ConvertColor(colour, r, g, b);
  const double H = GetPageHeight(page);
  HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(Units(lineWidth)));
  HPDF_Page_SetRGBStroke(page, r, g, b);
  check();
  HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(Units(x1)), static_cast<HPDF_REAL>(Units(H - y1)));
  HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(Units(x2)), static_cast<HPDF_REAL>(Units(H - y2)));
  HPDF_Page_Stroke(page);
  check();
}
