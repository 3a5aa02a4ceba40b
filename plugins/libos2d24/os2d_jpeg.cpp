// JPEG and TGA files ("JPEG.pkg") and JPEG bytes in memory ("VDOCODEC.pkg").
//
// libjpeg reports errors by calling a handler that must not return: ours
// jumps back into the native, which releases what it made. Nothing with a
// destructor lives across a jump; buffers are malloc'd and freed by hand.
//
// Sizes are 64-bit: a width and height whose buffer passes 2^31 - 1 bytes
// are refused as a failed allocation, before decompression starts.
//
// Pixels go to and from libjpeg in the bitmap's own layout: it reads and
// writes blue, green, red rows (JCS_EXT_BGR) straight in the bitmap or the
// script string, several rows a call. Its colour conversion computes the
// same samples for every order of the three bytes, so the bytes are those
// of RGB rows with red and blue swapped; only CMYK samples are converted
// here.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/os2d_images.h"
#include "plugins/libos2d24/os2d_natives.h"
#include "support/files.h"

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

// Whether the rows of the picture libjpeg will give fit a bitmap's buffer.
// It is asked before decompression starts: the start gathers the whole of
// a progressive file's coefficients, gigabytes for what a few bytes of
// header claim, only for the picture to be refused after.
bool outputFits(jpeg_decompress_struct& c)
{
  jpeg_calc_output_dimensions(&c);
  return static_cast<int64_t>(c.output_height) * bitmapBytesPerLine(c.output_width, 3) <= D2_BITMAP_MAX_BYTES;
}

// Scanlines handed to libjpeg in one call.
constexpr int ROWS_PER_CALL = 16;

// Asks libjpeg for blue, green, red samples when the picture is grey or
// RGB (grey samples come replicated into the three bytes); false for CMYK,
// whose samples are converted by cmykRow.
bool decodeAsBgr(jpeg_decompress_struct& c)
{
  if (c.out_color_space != JCS_RGB && c.out_color_space != JCS_GRAYSCALE) return false;
  c.out_color_space = JCS_EXT_BGR;
  return true;
}

// One decoded CMYK scanline into a row of blue, green, red bytes.
void cmykRow(const uint8_t* in, uint8_t* out, JDIMENSION width)
{
  for (JDIMENSION x = 0; x < width; x++, in += 4, out += 3) {
    const double k = in[3];
    out[0] = static_cast<uint8_t>(static_cast<int>(in[2] * k * (1.0 / 255)));
    out[1] = static_cast<uint8_t>(static_cast<int>(in[1] * k * (1.0 / 255)));
    out[2] = static_cast<uint8_t>(static_cast<int>(in[0] * k * (1.0 / 255)));
  }
}

// Decodes every remaining scanline into rows bytesPerLine apart from top:
// straight into them when libjpeg gives blue, green, red, else one CMYK
// scanline at a time through line.
void readRows(jpeg_decompress_struct& c, uint8_t* top, int64_t bytesPerLine, bool bgr, uint8_t* line)
{
  while (c.output_scanline < c.output_height) {
    const int64_t y = c.output_scanline;
    if (!bgr) {
      JSAMPROW rows[1] = {line};
      jpeg_read_scanlines(&c, rows, 1);
      cmykRow(line, top + y * bytesPerLine, c.output_width);
      continue;
    }
    JSAMPROW rows[ROWS_PER_CALL];
    const int n = static_cast<int>(std::min<int64_t>(ROWS_PER_CALL, c.output_height - y));
    for (int i = 0; i < n; i++) rows[i] = top + (y + i) * bytesPerLine;
    jpeg_read_scanlines(&c, rows, static_cast<JDIMENSION>(n));
  }
}

// Compressed bytes gathered in a malloc'd buffer that grows as libjpeg
// fills it. The buffer is the owner's to free, after an error too.
struct JpegBuffer {
  jpeg_destination_mgr pub;
  uint8_t* bytes = nullptr;
  size_t capacity = 0;
  size_t size = 0;  // the bytes written, once compression has finished
};

constexpr size_t JPEG_BUFFER_START = 65536;

// Grows the buffer to at least `capacity` bytes; an allocation failure is
// libjpeg's memory error.
void growBuffer(j_compress_ptr c, JpegBuffer& b, size_t capacity)
{
  auto* bytes = static_cast<uint8_t*>(realloc(b.bytes, capacity));
  if (!bytes) ERREXIT1(c, JERR_OUT_OF_MEMORY, 0);
  b.bytes = bytes;
  b.capacity = capacity;
}
void bufferStarts(j_compress_ptr c)
{
  JpegBuffer& b = *reinterpret_cast<JpegBuffer*>(c->dest);
  if (b.capacity == 0) growBuffer(c, b, JPEG_BUFFER_START);
  b.pub.next_output_byte = b.bytes;
  b.pub.free_in_buffer = b.capacity;
}
// Called when the whole buffer is full.
boolean bufferFull(j_compress_ptr c)
{
  JpegBuffer& b = *reinterpret_cast<JpegBuffer*>(c->dest);
  const size_t used = b.capacity;
  growBuffer(c, b, 2 * b.capacity);
  b.pub.next_output_byte = b.bytes + used;
  b.pub.free_in_buffer = b.capacity - used;
  return TRUE;
}
void bufferEnds(j_compress_ptr c)
{
  JpegBuffer& b = *reinterpret_cast<JpegBuffer*>(c->dest);
  b.size = b.capacity - b.pub.free_in_buffer;
}
void useBuffer(jpeg_compress_struct& c, JpegBuffer& b)
{
  b.pub.init_destination = bufferStarts;
  b.pub.empty_output_buffer = bufferFull;
  b.pub.term_destination = bufferEnds;
  c.dest = &b.pub;
}

// ---- loading ------------------------------------------------------------------------------

// Stack: channel, path (top).
int _LDjpeg(Mmachine* m)
{
  const int32_t pathW = ww.MMget(m, 0);
  if (pathW == NIL || ww.MMget(m, 1) == NIL) return D2answer(m, 2, NIL);
  const std::string path = D2text(m, pathW);
  // Only a regular file: a FIFO would hold the open for ever.
  FILE* f = kivo_fopen_regular(path.c_str());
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
  const bool bgr = decodeAsBgr(cinfo);
  if (!outputFits(cinfo)) {
    ww.MMechostr(1, "Creation of graphical Buffer failed.\n");
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return -1;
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
    if (!bgr) line = static_cast<uint8_t*>(malloc(static_cast<size_t>(width * cinfo.output_components)));
  }
  if (rc != 0 || (!bgr && !line)) {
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
  readRows(cinfo, r.pixelBytes(), r.bytesPerLine, bgr, line);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(f);
  free(line);
  const int32_t value = ww.MMpull(m);
  return D2answer(m, 2, value);
}

// ---- compression --------------------------------------------------------------------------

// Writes rows of blue, green, red pixels (bytesPerLine apart) as a baseline
// JPEG of the quality given, to the file or else into the buffer: 0, or 1
// after a libjpeg error (logged).
int compress(FILE* file, JpegBuffer* buffer, const uint8_t* pixels, int64_t width, int64_t height,
             int64_t bytesPerLine, int quality)
{
  jpeg_compress_struct cinfo;
  JpegError err;
  useErrors(err, reinterpret_cast<j_common_ptr>(&cinfo));
  if (setjmp(err.back)) {
    logJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_destroy_compress(&cinfo);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  if (file)
    jpeg_stdio_dest(&cinfo, file);
  else
    useBuffer(cinfo, *buffer);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg only reads the rows it is given.
  uint8_t* const top = const_cast<uint8_t*>(pixels);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int64_t y = cinfo.next_scanline;
    JSAMPROW rows[ROWS_PER_CALL];
    const int n = static_cast<int>(std::min<int64_t>(ROWS_PER_CALL, height - y));
    for (int i = 0; i < n; i++) rows[i] = top + (y + i) * bytesPerLine;
    jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n));
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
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
  const int rc = compress(f, nullptr, b.r.pixelBytes(), b.r.width, b.r.height, b.r.bytesPerLine, quality);
  fclose(f);
  return D2answer(m, 3, rc != 0 ? NIL : ITOO(0));
}

// ---- TGA ------------------------------------------------------------------------------------

// Stack: channel, path (top).
int _LDtga(Mmachine* m)
{
  const int32_t pathW = ww.MMget(m, 0);
  if (pathW == NIL || ww.MMget(m, 1) == NIL) return D2answer(m, 2, NIL);
  const std::string path = D2text(m, pathW);
  FILE* f = kivo_fopen_regular(path.c_str());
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
  const bool sized = width > 0 && height > 0;
  if (sized) {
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
    // A refused buffer leaves the channel pushed for it.
    if (sized) ww.MMpull(m);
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
  // The string does not move until the next allocation of the heap, and
  // compressing makes none there.
  const auto* pixels = reinterpret_cast<const uint8_t*>(ww.MMstartstr(m, OTOP(source)));
  JpegBuffer out;
  const int rc = compress(nullptr, &out, pixels, width, height, bytesPerLine, D2.jpegQuality);
  if (rc != 0 || out.size == 0 || out.size > INT32_MAX) {
    free(out.bytes);
    return D2answer(m, 3, NIL);
  }
  const int pushed = ww.Mpushstrblocn(m, reinterpret_cast<const char*>(out.bytes), static_cast<int32_t>(out.size));
  free(out.bytes);
  if (pushed < 0) return -1;
  const int32_t s = ww.MMpull(m);
  return D2answer(m, 3, s);
}

// A new string of n bytes, zero-filled, pushed; its bytes, or null when
// the heap has no room (nothing pushed then).
char* pushZeroString(Mmachine* m, int64_t n)
{
  const int64_t words = (n + 4) / 4 + 1;
  if (n > INT32_MAX - 8 || words > MM_BLOCK_MAX) return nullptr;
  const int32_t p = ww.MMmallocCLR(m, static_cast<int32_t>(words), MM_RAW);
  if (p < 0) return nullptr;
  int32_t* d = ww.MMstart(m, p);
  d[0] = static_cast<int32_t>(n);
  if (ww.MMpush(m, PTOO(p)) < 0) return nullptr;
  return reinterpret_cast<char*>(ww.MMstart(m, OTOP(ww.MMget(m, 0))) + 1);
}

// Stack: JPEG bytes and three integers not used (top).
int _JDecomp(Mmachine* m)
{
  const int32_t source = ww.MMget(m, 3);
  if (source == NIL) {
    ww.MMechostr(0, "\nJDecomp error : the source is NIL!\n");
    return D2answer(m, 4, NIL);
  }
  // The answer is decoded straight into its string; the heap may move
  // when it is made, so the decoder reads a copy of the source.
  const size_t n = static_cast<size_t>(ww.MMsizestr(m, OTOP(source)));
  uint8_t* const input = static_cast<uint8_t*>(malloc(n ? n : 1));
  if (!input) {
    ww.MMechostr(0, "\nJDecomp error : Creation of graphical Buffer failed.\n");
    return -1;
  }
  memcpy(input, ww.MMstartstr(m, OTOP(source)), n);
  jpeg_decompress_struct cinfo;
  JpegError err;
  useErrors(err, reinterpret_cast<j_common_ptr>(&cinfo));
  uint8_t* volatile line = nullptr;
  volatile int pushed = 0;  // the answer's string above the arguments
  if (setjmp(err.back)) {
    logJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_destroy_decompress(&cinfo);
    free(input);
    free(line);
    if (pushed) ww.MMpull(m);
    return D2answer(m, 4, NIL);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, input, n);
  jpeg_read_header(&cinfo, TRUE);
  if (!colourSpaceKnown(cinfo.out_color_space)) {
    ww.MMechostr(16, "[ERROR] Unsupported color space for jpeg file, must be RGB, Grayscale or CMYK!\n");
    jpeg_destroy_decompress(&cinfo);
    free(input);
    return D2answer(m, 4, NIL);
  }
  const bool bgr = decodeAsBgr(cinfo);
  const bool fits = outputFits(cinfo);
  if (fits) jpeg_start_decompress(&cinfo);
  const int64_t width = cinfo.output_width, height = cinfo.output_height;
  const int64_t bytesPerLine = bitmapBytesPerLine(width, 3);
  if (fits && !bgr) line = static_cast<uint8_t*>(malloc(static_cast<size_t>(width * cinfo.output_components)));
  if (!fits || (!bgr && !line)) {
    ww.MMechostr(0, "\nJDecomp error : Creation of graphical Buffer failed.\n");
    jpeg_destroy_decompress(&cinfo);
    free(input);
    free(line);
    return -1;
  }
  // Zero-filled: the padding of each row stays 0. Nothing allocates on the
  // heap while decoding, so the string stays where it is.
  auto* pixels = reinterpret_cast<uint8_t*>(pushZeroString(m, height * bytesPerLine));
  if (!pixels) {
    jpeg_destroy_decompress(&cinfo);
    free(input);
    free(line);
    return -1;
  }
  pushed = 1;
  readRows(cinfo, pixels, bytesPerLine, bgr, line);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  free(input);
  free(line);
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
