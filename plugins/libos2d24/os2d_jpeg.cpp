// JPEG and TGA files ("JPEG.pkg") and JPEG bytes in memory ("VDOCODEC.pkg").
//
// libjpeg reports errors by calling a handler that must not return: ours
// jumps back into the native, which releases what it made. Nothing with a
// destructor lives across a jump; buffers are malloc'd and freed by hand.
//
// Sizes are 64-bit: a width and height whose buffer passes 2^31 - 1 bytes
// are refused as a failed allocation.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/os2d_images.h"
#include "plugins/libos2d24/os2d_natives.h"

namespace {

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf back;
};

void jpegFailed(j_common_ptr c)
{
  auto* e = reinterpret_cast<JpegError*>(c->err);
  longjmp(e->back, 1);
}
// Warnings (a corrupt but readable stream) stay quiet, as libjpeg's own
// tools keep going.
void jpegQuiet(j_common_ptr, int) {}

void logJpegError(j_common_ptr c)
{
  char text[JMSG_LENGTH_MAX];
  c->err->format_message(c, text);
  ww.MMechostr(16, "jpeg : error\n");
  ww.MMechostr(16, "%s\n", text);
}

void useErrors(JpegError& e, j_common_ptr c)
{
  c->err = jpeg_std_error(&e.pub);
  e.pub.error_exit = jpegFailed;
  e.pub.emit_message = jpegQuiet;
}

bool colourSpaceKnown(J_COLOR_SPACE s) { return s == JCS_GRAYSCALE || s == JCS_RGB || s == JCS_CMYK; }

// One decoded scanline into a row of blue, green, red bytes.
void convertRow(const uint8_t* in, uint8_t* out, JDIMENSION width, J_COLOR_SPACE space)
{
  for (JDIMENSION x = 0; x < width; x++, out += 3) {
    if (space == JCS_GRAYSCALE) {
      out[0] = out[1] = out[2] = in[x];
    } else if (space == JCS_RGB) {
      out[0] = in[3 * x + 2];
      out[1] = in[3 * x + 1];
      out[2] = in[3 * x];
    } else {
      const uint8_t* p = in + 4 * x;
      const double k = p[3];
      out[0] = static_cast<uint8_t>(static_cast<int>(p[2] * k * (1.0 / 255)));
      out[1] = static_cast<uint8_t>(static_cast<int>(p[1] * k * (1.0 / 255)));
      out[2] = static_cast<uint8_t>(static_cast<int>(p[0] * k * (1.0 / 255)));
    }
  }
}

// A temporary file under TMPDIR, already unlinked: nothing is left behind
// however the native ends.
FILE* anonymousFile()
{
  const char* dir = getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kivo-jpeg-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  FILE* f = fdopen(fd, "w+b");
  if (!f) close(fd);
  return f;
}

// ---- loading ------------------------------------------------------------------------------

// Stack: channel, path (top).
int _LDjpeg(Mmachine* m)
{
  const int32_t pathW = ww.MMget(m, 0);
  if (pathW == NIL || ww.MMget(m, 1) == NIL) return D2answer(m, 2, NIL);
  const std::string path = D2text(m, pathW);
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    ww.MMechostr(16, "jpeg : %s introuvable\n", path.c_str());
    return D2answer(m, 2, NIL);
  }
  jpeg_decompress_struct cinfo;
  JpegError err;
  useErrors(err, reinterpret_cast<j_common_ptr>(&cinfo));
  uint8_t* volatile line = nullptr;
  volatile int pushed = 0;  // the value on the stack above the arguments
  if (setjmp(err.back)) {
    logJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    free(line);
    if (pushed) {
      // The half-read bitmap goes with its object.
      const D2bitmap b = D2bitmapArg(m, 0);
      if (b.live()) ww.OBJdelTH(m, D2.types[T_BITMAP], b.r.handle);
      ww.MMpull(m);
    }
    return D2answer(m, 2, NIL);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  if (!colourSpaceKnown(cinfo.out_color_space)) {
    ww.MMechostr(16, "[ERROR] Unsupported color space for jpeg file, must be RGB, Grayscale or CMYK!\n");
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return D2answer(m, 2, NIL);
  }
  jpeg_start_decompress(&cinfo);
  const int64_t width = cinfo.output_width, height = cinfo.output_height;
  int rc = 1;
  if (ww.MMpush(m, ww.MMget(m, 1)) < 0) {
    rc = -1;
  } else {
    rc = D2makeBitmap(m, 24, static_cast<int32_t>(width), static_cast<int32_t>(height), nullptr);
  }
  if (rc == 0) {
    pushed = 1;
    line = static_cast<uint8_t*>(malloc(static_cast<size_t>(width * cinfo.output_components)));
  }
  if (rc != 0 || !line) {
    if (rc >= 0) ww.MMechostr(1, "Creation of graphical Buffer failed.\n");
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    if (pushed) {
      const D2bitmap b = D2bitmapArg(m, 0);
      if (b.live()) ww.OBJdelTH(m, D2.types[T_BITMAP], b.r.handle);
      ww.MMpull(m);
    }
    return -1;
  }
  // Stack: channel, path, value; the record does not move while decoding.
  ww.MMstore(m, OTOP(ww.MMget(m, 0)), 3, ww.MMget(m, 1));
  const ObjBitmapRecord r = D2bitmapArg(m, 0).r;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int64_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {line};
    jpeg_read_scanlines(&cinfo, rows, 1);
    convertRow(line, r.row(static_cast<int32_t>(y)), cinfo.output_width, cinfo.out_color_space);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(f);
  free(line);
  const int32_t value = ww.MMpull(m);
  return D2answer(m, 2, value);
}

// ---- compression --------------------------------------------------------------------------

// Writes rows of blue, green, red pixels (bytesPerLine apart) as a baseline
// JPEG of the quality given: 0, -1 when the row buffer cannot be had, 1
// after a libjpeg error (logged).
int compress(FILE* out, const uint8_t* pixels, int64_t width, int64_t height, int64_t bytesPerLine, int quality)
{
  jpeg_compress_struct cinfo;
  JpegError err;
  useErrors(err, reinterpret_cast<j_common_ptr>(&cinfo));
  uint8_t* volatile line = nullptr;
  if (setjmp(err.back)) {
    logJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_destroy_compress(&cinfo);
    free(line);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  line = static_cast<uint8_t*>(malloc(static_cast<size_t>(width * 3)));
  if (!line) {
    jpeg_destroy_compress(&cinfo);
    return -1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  for (int64_t y = 0; y < height; y++) {
    const uint8_t* in = pixels + y * bytesPerLine;
    for (int64_t x = 0; x < width; x++) {
      line[3 * x] = in[3 * x + 2];
      line[3 * x + 1] = in[3 * x + 1];
      line[3 * x + 2] = in[3 * x];
    }
    JSAMPROW rows[1] = {line};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  free(line);
  return 0;
}

// Stack: bitmap, path, quality (top).
int _SAVEjpeg(Mmachine* m)
{
  const int32_t pathW = ww.MMget(m, 1);
  const D2bitmap b = D2bitmapArg(m, 2);
  if (pathW == NIL || !b.present) return D2answer(m, 3, NIL);
  const std::string path = D2text(m, pathW);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    ww.MMechostr(16, "jpeg : %s introuvable\n", path.c_str());
    return D2answer(m, 3, NIL);
  }
  if (b.destroyed() || b.r.bytesPerPixel != 3) {
    fclose(f);
    return D2answer(m, 3, NIL);
  }
  const int quality = static_cast<int>(OTOI(ww.MMget(m, 0)));
  const int rc = compress(f, b.r.pixelBytes(), b.r.width, b.r.height, b.r.bytesPerLine, quality);
  fclose(f);
  return D2answer(m, 3, rc == 1 ? NIL : ITOO(rc));
}

// ---- TGA ------------------------------------------------------------------------------------

// Stack: channel, path (top).
int _LDtga(Mmachine* m)
{
  const int32_t pathW = ww.MMget(m, 0);
  if (pathW == NIL || ww.MMget(m, 1) == NIL) return D2answer(m, 2, NIL);
  const std::string path = D2text(m, pathW);
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    ww.MMechostr(16, "tga : %s introuvable\n", path.c_str());
    return D2answer(m, 2, NIL);
  }
  // Bytes past the end of the file read as 255.
  auto next = [f] { return static_cast<uint8_t>(getc(f)); };
  uint8_t h[18];
  for (uint8_t& c : h) c = next();
  const int type = h[2], mapType = h[1], bits = h[16];
  if (!((type == 2 || type == 10) && mapType == 0 && (bits == 24 || bits == 32))) {
    ww.MMechostr(4, "bad type %d %d %d\n", type, mapType, bits);
    fclose(f);
    return D2answer(m, 2, NIL);
  }
  const int32_t width = h[12] | h[13] << 8, height = h[14] | h[15] << 8;
  ww.MMechostr(16, "tga : %dx%d\n", width, height);
  for (int i = 0; i < h[0]; i++) next();
  int rc = 1;
  if (width > 0 && height > 0) {
    if (ww.MMpush(m, ww.MMget(m, 1)) < 0) {
      fclose(f);
      return -1;
    }
    rc = D2makeBitmap(m, 24, width, height, nullptr);
  }
  if (rc < 0) {
    fclose(f);
    return -1;
  }
  if (rc == 1) {
    ww.MMechostr(1, "Creation of graphical Buffer failed.\n");
    fclose(f);
    return D2answer(m, 2, NIL);
  }
  ww.MMstore(m, OTOP(ww.MMget(m, 0)), 3, ww.MMget(m, 1));
  const ObjBitmapRecord r = D2bitmapArg(m, 0).r;
  const bool topFirst = (h[17] & 32) != 0;
  const int fileBytes = bits / 8;
  const int64_t total = static_cast<int64_t>(width) * height;
  uint8_t pixel[4];
  auto readPixel = [&] {
    for (int i = 0; i < fileBytes; i++) pixel[i] = next();
  };
  auto store = [&](int64_t n) {
    const int64_t y = n / width, x = n % width;
    uint8_t* p = r.row(static_cast<int32_t>(topFirst ? y : height - 1 - y)) + x * 3;
    memcpy(p, pixel, 3);
  };
  if (type == 2) {
    for (int64_t n = 0; n < total; n++) {
      readPixel();
      store(n);
    }
  } else {
    // Packets run across row ends; what passes the last row is dropped.
    for (int64_t n = 0; n < total;) {
      const uint8_t head = next();
      const int count = (head & 127) + 1;
      if (head & 128) {
        readPixel();
        for (int i = 0; i < count && n < total; i++) store(n++);
      } else {
        for (int i = 0; i < count; i++) {
          readPixel();
          if (n < total) store(n++);
        }
      }
    }
  }
  fclose(f);
  const int32_t value = ww.MMpull(m);
  return D2answer(m, 2, value);
}

// ---- in memory ------------------------------------------------------------------------------

// Stack: quality (top).
int _JCompInit(Mmachine* m)
{
  const int32_t w = ww.MMget(m, 0);
  const int32_t q = OTOI(w);
  D2.jpegQuality = w == NIL || q <= 0 ? 1 : q > 99 ? 99 : q;
  return 0;
}

// Stack: pixels, width, height (top).
int _JComp(Mmachine* m)
{
  const int32_t heightW = ww.MMget(m, 0), widthW = ww.MMget(m, 1), source = ww.MMget(m, 2);
  if (source == NIL || widthW == NIL || heightW == NIL) return D2answer(m, 3, NIL);
  const int64_t width = OTOI(widthW), height = OTOI(heightW);
  if (width <= 0 || height <= 0) return D2answer(m, 3, NIL);
  const int64_t bytesPerLine = bitmapBytesPerLine(width, 3);
  if (ww.MMsizestr(m, OTOP(source)) < height * bytesPerLine) return D2answer(m, 3, NIL);
  FILE* f = anonymousFile();
  if (!f) {
    ww.MMechostr(16, "jpeg :tmpfile was not created\n");
    return D2answer(m, 3, NIL);
  }
  // The string does not move until the next allocation.
  const auto* pixels = reinterpret_cast<const uint8_t*>(ww.MMstartstr(m, OTOP(source)));
  const int rc = compress(f, pixels, width, height, bytesPerLine, D2.jpegQuality);
  if (rc != 0) {
    fclose(f);
    return D2answer(m, 3, NIL);
  }
  fflush(f);
  const off_t size = ftello(f);
  char* bytes = size > 0 && size <= INT32_MAX ? static_cast<char*>(malloc(static_cast<size_t>(size))) : nullptr;
  const bool read = bytes && fseeko(f, 0, SEEK_SET) == 0 && fread(bytes, 1, static_cast<size_t>(size), f) ==
                                                                  static_cast<size_t>(size);
  fclose(f);
  if (!read) {
    free(bytes);
    return D2answer(m, 3, NIL);
  }
  const int pushed = ww.Mpushstrblocn(m, bytes, static_cast<int32_t>(size));
  free(bytes);
  if (pushed < 0) return -1;
  const int32_t s = ww.MMpull(m);
  return D2answer(m, 3, s);
}

// Stack: JPEG bytes and three integers not used (top).
int _JDecomp(Mmachine* m)
{
  const int32_t source = ww.MMget(m, 3);
  if (source == NIL) {
    ww.MMechostr(0, "\nJDecomp error : the source is NIL!\n");
    return D2answer(m, 4, NIL);
  }
  FILE* f = anonymousFile();
  if (!f) {
    ww.MMechostr(16, "\nJDecomp error : could not create the temp file!\n");
    return D2answer(m, 4, NIL);
  }
  const size_t n = static_cast<size_t>(ww.MMsizestr(m, OTOP(source)));
  if (fwrite(ww.MMstartstr(m, OTOP(source)), 1, n, f) != n || fflush(f) != 0 || fseeko(f, 0, SEEK_SET) != 0) {
    ww.MMechostr(0, "\nJDecomp error in writing the source down the temp. file!\n");
    fclose(f);
    return D2answer(m, 4, NIL);
  }
  jpeg_decompress_struct cinfo;
  JpegError err;
  useErrors(err, reinterpret_cast<j_common_ptr>(&cinfo));
  uint8_t* volatile line = nullptr;
  uint8_t* volatile pixels = nullptr;
  if (setjmp(err.back)) {
    logJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    free(line);
    free(pixels);
    return D2answer(m, 4, NIL);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  if (!colourSpaceKnown(cinfo.out_color_space)) {
    ww.MMechostr(16, "[ERROR] Unsupported color space for jpeg file, must be RGB, Grayscale or CMYK!\n");
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return D2answer(m, 4, NIL);
  }
  jpeg_start_decompress(&cinfo);
  const int64_t width = cinfo.output_width, height = cinfo.output_height;
  const int64_t bytesPerLine = bitmapBytesPerLine(width, 3);
  if (height * bytesPerLine <= D2_BITMAP_MAX_BYTES) {
    pixels = static_cast<uint8_t*>(calloc(static_cast<size_t>(height * bytesPerLine), 1));
    line = static_cast<uint8_t*>(malloc(static_cast<size_t>(width * cinfo.output_components)));
  }
  if (!pixels || !line) {
    ww.MMechostr(0, "\nJDecomp error : Creation of graphical Buffer failed.\n");
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    free(line);
    free(pixels);
    return -1;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    const int64_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {line};
    jpeg_read_scanlines(&cinfo, rows, 1);
    convertRow(line, pixels + y * bytesPerLine, cinfo.output_width, cinfo.out_color_space);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(f);
  free(line);
  const int pushed = ww.Mpushstrblocn(m, reinterpret_cast<const char*>(pixels), static_cast<int32_t>(height * bytesPerLine));
  free(pixels);
  if (pushed < 0) return -1;
  const int32_t s = ww.MMpull(m);
  return D2answer(m, 4, s);
}

}  // namespace

int D2registerJpegPackage(Mmachine* m)
{
  return D2register(m, "JPEG.pkg",
                    {{"_LDjpeg", 2, "fun [Chn P] ObjBitmap", _LDjpeg},
                     {"_SAVEjpeg", 3, "fun [ObjBitmap W I] I", _SAVEjpeg},
                     {"_LDtga", 2, "fun [Chn P] ObjBitmap", _LDtga}});
}

int D2registerCodecPackage(Mmachine* m)
{
  return D2register(m, "VDOCODEC.pkg",
                    {{"_JComp", 3, "fun [S I I] S", _JComp},
                     {"_JCompInit", 1, "fun [I] I", _JCompInit},
                     {"_JDecomp", 4, "fun [S I I I] S", _JDecomp}});
}
