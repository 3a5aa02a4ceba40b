// BMP and ICO files: the reader behind _LDbitmap and _LDbitmap8, the BMP
// writers (with the optional one-bit mask appendix), the icon writer and
// the in-memory BMP image. Fields are little-endian.
//
// The reader uses no header field it has not read; a file shorter than its
// headers, an empty or negative width or a height of 0 is refused. Pixel
// data missing at the end of the file repeats the last value read. A 24-bit
// file read into a 24-bit bitmap whose rows all lie in the file is read
// straight into the bitmap's rows; every other file is first taken whole
// in memory.
//
// The writer hands the header and the bitmap's rows to the system as they
// are, without gathering the file in memory first.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/os2d_natives.h"
#include "support/files.h"

namespace {

constexpr uint16_t BMP_MAGIC = 0x4D42;

uint32_t u32at(const std::vector<uint8_t>& d, size_t at)
{
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
uint16_t u16at(const std::vector<uint8_t>& d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }

void put16(std::string& s, uint32_t v)
{
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, uint32_t v)
{
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// Reads from the file's position to its end onto out; one read of the size
// the file has now, and what it holds beyond is read on.
void readRest(int fd, std::vector<uint8_t>& out, int64_t fileSize)
{
  size_t at = out.size();
  if (fileSize > static_cast<int64_t>(at) && fileSize <= D2_BITMAP_MAX_BYTES * 2)
    out.resize(static_cast<size_t>(fileSize));
  for (;;) {
    if (at == out.size()) out.resize(at + 65536);
    const ssize_t n = read(fd, out.data() + at, out.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  out.resize(at);
}

// An open regular file: its stream, whose descriptor the reads use, its
// size (-1 when it cannot be taken), and the bytes read of it from its
// start.
struct BmpFile {
  FILE* file = nullptr;
  int fd = -1;
  int64_t size = -1;
  std::vector<uint8_t> d;
  ~BmpFile()
  {
    if (file) fclose(file);
  }
};

constexpr size_t BMP_HEADERS = 54;

// Opens the file and reads its first BMP_HEADERS bytes (fewer when it is
// shorter). Only a regular file is opened: a FIFO would hold the open for
// ever.
bool openBmp(const std::string& path, BmpFile& f)
{
  f.file = kivo_fopen_regular(path.c_str());
  if (!f.file) return false;
  f.fd = fileno(f.file);
  struct stat st;
  if (fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode)) f.size = st.st_size;
  f.d.resize(BMP_HEADERS);
  size_t at = 0;
  while (at < BMP_HEADERS) {
    const ssize_t n = read(f.fd, f.d.data() + at, BMP_HEADERS - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  f.d.resize(at);
  return true;
}

// What the headers of a BMP file say.
struct BmpHeader {
  uint32_t fileSize, dataOffset, infoSize;
  int32_t width, height;
  uint16_t planes, bits;
  uint32_t compression, imageSize, coloursUsed;
};

// Reads a file's headers; false after the failure's own line, if any.
bool readHeader(const std::vector<uint8_t>& d, const std::string& path, BmpHeader& h)
{
  if (d.size() < 2) return false;
  const uint16_t magic = u16at(d, 0);
  if (magic != BMP_MAGIC) {
    ww.MMechostr(1, "File \"%s\" isn't a BMP file : %d is found as file type.\n", path.c_str(), magic);
    return false;
  }
  if (d.size() < 54) return false;
  h.fileSize = u32at(d, 2);
  h.dataOffset = u32at(d, 10);
  h.infoSize = u32at(d, 14);
  h.width = static_cast<int32_t>(u32at(d, 18));
  h.height = static_cast<int32_t>(u32at(d, 22));
  h.planes = u16at(d, 26);
  h.bits = u16at(d, 28);
  h.compression = u32at(d, 30);
  h.imageSize = u32at(d, 34);
  h.coloursUsed = u32at(d, 46);
  return h.width > 0 && h.height != 0 && h.height != INT32_MIN;
}

// Sequential reads over the file's bytes; a value the file does not hold
// entirely leaves the last one read.
struct Cursor {
  const std::vector<uint8_t>& d;
  size_t at;
  uint32_t last = 0;
  uint32_t next(int bytes)
  {
    if (at <= d.size() && d.size() - at >= static_cast<size_t>(bytes)) {
      uint32_t v = 0;
      for (int i = 0; i < bytes; i++) v |= static_cast<uint32_t>(d[at + i]) << (8 * i);
      last = v;
    }
    at += static_cast<size_t>(bytes);
    return last;
  }
};

// Fills the record's rows from the file (the record made at the target's
// depth, its palette set).
void readPixels(const std::vector<uint8_t>& d, const BmpHeader& h, const ObjBitmapRecord& r, const Palette& palette,
                int64_t stride)
{
  const int64_t rows = r.height;
  const int fileBytes = h.bits / 8;
  const int64_t used = static_cast<int64_t>(r.width) * fileBytes;
  const int64_t skip = stride - used > 0 ? stride - used : 0;
  Palette target = Palette::grey();
  D2readPalette(r, target);
  Cursor c{d, h.dataOffset};
  for (int64_t i = 0; i < rows; i++) {
    uint8_t* out = r.row(static_cast<int32_t>(h.height > 0 ? rows - 1 - i : i));
    // A whole 24-bit row in the file is copied as it is.
    if (h.bits == 24 && r.bytesPerPixel == 3 && c.at <= d.size() && d.size() - c.at >= static_cast<size_t>(used)) {
      memcpy(out, d.data() + c.at, static_cast<size_t>(used));
      c.at += static_cast<size_t>(used);
      c.last = d[c.at - 3] | d[c.at - 2] << 8 | static_cast<uint32_t>(d[c.at - 1]) << 16;
      c.at += static_cast<size_t>(skip);
      continue;
    }
    for (int32_t x = 0; x < r.width; x++) {
      const uint32_t v = c.next(fileBytes);
      int red, green, blue;
      if (h.bits == 8) {
        if (r.bytesPerPixel == 1) {
          out[x] = static_cast<uint8_t>(v);
          continue;
        }
        red = palette.red[v & 255];
        green = palette.green[v & 255];
        blue = palette.blue[v & 255];
      } else if (h.bits == 16) {
        red = ((v >> 10) & 31) * 8;
        green = ((v >> 5) & 31) * 8;
        blue = (v & 31) * 8;
      } else {
        blue = v & 255;
        green = (v >> 8) & 255;
        red = (v >> 16) & 255;
      }
      if (r.bytesPerPixel == 3) {
        out[3 * x] = static_cast<uint8_t>(blue);
        out[3 * x + 1] = static_cast<uint8_t>(green);
        out[3 * x + 2] = static_cast<uint8_t>(red);
      } else {
        out[x] = static_cast<uint8_t>(D2nearestEntry(target, red, green, blue));
      }
    }
    c.at += static_cast<size_t>(skip);
  }
}

// File bytes after a row's pixels that the direct read drops at most.
constexpr int64_t DIRECT_SKIP_MAX = 64;
// Rows per system call: two vectors each, within the system's IOV_MAX.
constexpr int64_t DIRECT_ROWS = 512;

// The file rows of a 24-bit file read into a 24-bit bitmap are bitmap rows
// as they are: true when every row lies wholly in the file, so that the
// direct read gives the bytes readPixels would.
bool readsDirect(const BmpFile& f, const BmpHeader& h, int bits, int64_t rows, int64_t fileStride)
{
  const int64_t used = static_cast<int64_t>(h.width) * 3;
  // The bitmap's size is checked first, so the file's extent cannot wrap.
  return bits == 24 && h.bits == 24 && h.compression == 0 && f.size >= 0 && rows <= D2_BITMAP_MAX_BYTES / used &&
         fileStride - used <= DIRECT_SKIP_MAX &&
         static_cast<int64_t>(h.dataOffset) + (rows - 1) * fileStride + used <= f.size;
}

// Reads the rows straight into the bitmap: each file row's pixels into its
// bitmap row, the rest of the file row into a scratch buffer. False when
// the file came up short (it shrank since its size was taken).
bool readPixelsDirect(const BmpFile& f, const BmpHeader& h, const ObjBitmapRecord& r, int64_t fileStride)
{
  const int64_t rows = r.height;
  const size_t used = static_cast<size_t>(r.width) * 3;
  const size_t skip = static_cast<size_t>(fileStride) - used;
  uint8_t scratch[DIRECT_SKIP_MAX];
  iovec v[2 * DIRECT_ROWS];
  off_t at = h.dataOffset;
  for (int64_t i = 0; i < rows;) {
    const int64_t end = std::min(rows, i + DIRECT_ROWS);
    int n = 0;
    ssize_t wanted = 0;
    for (; i < end; i++) {
      v[n++] = {r.row(static_cast<int32_t>(h.height > 0 ? rows - 1 - i : i)), used};
      wanted += static_cast<ssize_t>(used);
      if (skip > 0 && i + 1 < rows) {
        v[n++] = {scratch, skip};
        wanted += static_cast<ssize_t>(skip);
      }
    }
    if (preadv(f.fd, v, n, at) != wanted) return false;
    at += wanted;
  }
  return true;
}

// Stack: channel, path (top).
int loadBitmap(Mmachine* m, int bits)
{
  const int32_t pathW = ww.MMget(m, 0);
  if (pathW == NIL) return D2answer(m, 2, NIL);
  if (ww.MMget(m, 1) == NIL) {
    ww.MMechostr(16, "_LDbitmap generic : Channel NIL\n");
    return D2answer(m, 2, NIL);
  }
  const std::string path = D2text(m, pathW);
  BmpFile f;
  std::vector<uint8_t>& d = f.d;
  BmpHeader h{};
  auto failed = [&] {
    ww.MMechostr(8, "_load_bitmap failed\n");
    return D2answer(m, 2, NIL);
  };
  if (!openBmp(path, f) || !readHeader(d, path, h)) return failed();
  const int64_t rows = h.height < 0 ? -static_cast<int64_t>(h.height) : h.height;
  const int64_t colours = h.coloursUsed == 0 || h.coloursUsed > 256 ? 256 : h.coloursUsed;
  int64_t stride;
  if (h.imageSize != 0)
    stride = h.imageSize / rows;
  else if (h.bits == 8)
    stride = (static_cast<int64_t>(h.fileSize) - 54 - 4 * colours) / rows;
  else
    stride = (static_cast<int64_t>(h.fileSize) - 54) / rows;
  // readPixels steps at least a row's pixels from row to row.
  const int64_t fileStride = std::max(stride, static_cast<int64_t>(h.width) * (h.bits / 8));
  const bool direct = readsDirect(f, h, bits, rows, fileStride);
  if (!direct) readRest(f.fd, d, f.size);
  Palette palette{};
  if (h.bits == 8) {
    // The palette follows the info header, whatever its size.
    Cursor c{d, 14 + static_cast<size_t>(h.infoSize)};
    for (int64_t i = 0; i < colours; i++) {
      const uint32_t e = c.next(4);
      palette.blue[i] = static_cast<uint8_t>(e);
      palette.green[i] = static_cast<uint8_t>(e >> 8);
      palette.red[i] = static_cast<uint8_t>(e >> 16);
    }
  }
  if (ww.MMpush(m, ww.MMget(m, 1)) < 0) return -1;
  const int rc = D2makeBitmap(m, bits, h.width, static_cast<int32_t>(rows), h.bits == 8 ? &palette : nullptr);
  if (rc < 0) return -1;
  if (rc == 1) {
    ww.MMpull(m);
    ww.MMechostr(1, "Loading Bitmap failed.\n");
    return failed();
  }
  // Stack: channel, path, value.
  ww.MMstore(m, OTOP(ww.MMget(m, 0)), 3, ww.MMget(m, 1));
  const D2bitmap b = D2bitmapArg(m, 0);
  if (h.compression != 0) {
    ww.MMechostr(1, "Unsupported type of BMP compression :%d", static_cast<int32_t>(h.compression));
  } else if (h.bits == 8 || h.bits == 16 || h.bits == 24) {
    if (!direct || !readPixelsDirect(f, h, b.r, fileStride)) {
      // A file that shrank while read is read again from its start.
      if (direct) {
        d.resize(0);
        if (lseek(f.fd, 0, SEEK_SET) == 0) readRest(f.fd, d, f.size);
      }
      readPixels(d, h, b.r, palette, stride);
    }
  } else if (bits == 24) {
    ww.MMechostr(1, "Unsupported type of BMP Plans count :%d\n", h.planes);
  }
  const int32_t value = ww.MMpull(m);
  return D2answer(m, 2, value);
}

// The 54-byte header.
void putHeader(std::string& s, uint32_t fileSize, const ObjBitmapRecord& r, bool inMemory)
{
  const bool eight = r.bitsPerPixel == 8;
  const uint32_t imageBytes = static_cast<uint32_t>(r.height) * static_cast<uint32_t>(r.bytesPerLine);
  put16(s, BMP_MAGIC);
  put32(s, fileSize);
  put16(s, 0);
  put16(s, 0);
  put32(s, eight ? 1078 : 54);
  put32(s, 40);
  put32(s, static_cast<uint32_t>(r.width));
  put32(s, static_cast<uint32_t>(r.height));
  put16(s, 1);
  put16(s, eight ? 8 : 24);
  put32(s, 0);
  put32(s, inMemory ? imageBytes : 0);
  put32(s, 0);
  put32(s, 0);
  put32(s, inMemory && eight ? 256 : 0);
  put32(s, inMemory && eight ? 256 : 0);
}
void putPalette(std::string& s, const ObjBitmapRecord& r)
{
  Palette p = Palette::grey();
  D2readPalette(r, p);
  for (int i = 0; i < 256; i++) {
    s += static_cast<char>(p.blue[i]);
    s += static_cast<char>(p.green[i]);
    s += static_cast<char>(p.red[i]);
    s += '\0';
  }
}

bool writeAll(FILE* f, const std::string& s) { return fwrite(s.data(), 1, s.size(), f) == s.size(); }

// Writes the bytes of every vector in order (none may be empty), in calls
// of at most IOV_MAX vectors; false on an error.
bool writeVectors(int fd, std::vector<iovec>& vectors)
{
  iovec* v = vectors.data();
  size_t n = vectors.size();
  while (n > 0) {
    ssize_t done = writev(fd, v, static_cast<int>(std::min<size_t>(n, IOV_MAX)));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    while (n > 0 && static_cast<size_t>(done) >= v->iov_len) {
      done -= static_cast<ssize_t>(v->iov_len);
      v++;
      n--;
    }
    if (n > 0) {
      v->iov_base = static_cast<uint8_t*>(v->iov_base) + done;
      v->iov_len -= static_cast<size_t>(done);
    }
  }
  return true;
}

// Stack: bitmap, mask, path (top) when withMask; bitmap, path otherwise.
int saveBitmap(Mmachine* m, bool withMask)
{
  const char* const name = withMask ? "_SAVEbitmapWithMask" : "_SAVEbitmap";
  const int argc = withMask ? 3 : 2;
  const int32_t pathW = ww.MMget(m, 0);
  const int32_t bitmapW = ww.MMget(m, argc - 1);
  if (pathW == NIL || bitmapW == NIL) return D2answer(m, argc, NIL);
  const std::string path = D2text(m, pathW);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    ww.MMechostr(16, "%s : unable to create file %s\n", name, path.c_str());
    return D2answer(m, argc, NIL);
  }
  const D2bitmap b = D2bitmapOf(m, bitmapW);
  if (!b.live()) {
    ww.MMechostr(16, "%s : something wrong with the bitmap buffer\n", name);
    fclose(f);
    return D2answer(m, argc, NIL);
  }
  D2bitmap mask;
  if (withMask) {
    mask = D2bitmapArg(m, 1);
    if (mask.live() && (mask.r.width != b.r.width || mask.r.height != b.r.height)) {
      ww.MMechostr(16, "_SAVEbitmapWithMask : ObjBitmap and ObjBitmap8 must have the same size\n");
      fclose(f);
      return D2answer(m, argc, NIL);
    }
  }
  const ObjBitmapRecord& r = b.r;
  const bool eight = r.bitsPerPixel == 8;
  const int64_t imageBytes = static_cast<int64_t>(r.height) * r.bytesPerLine;
  std::string head;
  putHeader(head, static_cast<uint32_t>((eight ? 1078 : 54) + imageBytes), r, false);
  if (eight) putPalette(head, r);
  std::string appendix;
  if (mask.live()) {
    const size_t bytes = (static_cast<size_t>(r.width) + 7) / 8;
    const size_t rowBytes = (bytes + 3) / 4 * 4;
    appendix.assign(rowBytes * static_cast<size_t>(r.height), '\0');
    for (int32_t y = 0; y < r.height; y++) {
      char* line = appendix.data() + rowBytes * static_cast<size_t>(y);
      const uint8_t* mp = mask.r.row(y);
      const int step = mask.r.bytesPerPixel;
      for (int32_t x = 0; x < r.width; x++)
        if (mp[static_cast<int64_t>(x) * step] == 0) line[static_cast<size_t>(x) / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
  }
  // The header, each row's pixels bottom row first, each followed by zero
  // padding (whatever the bitmap's own padding bytes hold), the appendix.
  const size_t used = static_cast<size_t>(r.width) * static_cast<size_t>(r.bytesPerPixel);
  const size_t padding = static_cast<size_t>(r.bytesPerLine) - used;
  static const uint8_t zeros[4] = {};
  std::vector<iovec> v;
  v.reserve(2 * static_cast<size_t>(r.height) + 2);
  v.push_back({head.data(), head.size()});
  for (int32_t y = r.height - 1; y >= 0; y--) {
    v.push_back({r.row(y), used});
    if (padding > 0) v.push_back({const_cast<uint8_t*>(zeros), padding});
  }
  if (!appendix.empty()) v.push_back({appendix.data(), appendix.size()});
  const bool ok = writeVectors(fileno(f), v);
  if (fclose(f) != 0 || !ok) {
    ww.MMechostr(16, "%s : unable to write file %s\n", name, path.c_str());
    return D2answer(m, argc, NIL);
  }
  return D2answer(m, argc, b.value);
}

// One icon image of size D, sampled from the bitmap (and the mask's bytes
// as opacities when there is one).
std::string iconImage(const ObjBitmapRecord& r, const ObjBitmapRecord* mask, int D)
{
  std::string s;
  put32(s, 40);
  put32(s, static_cast<uint32_t>(D));
  put32(s, static_cast<uint32_t>(2 * D));
  put16(s, 1);
  put16(s, 32);
  for (int i = 0; i < 6; i++) put32(s, 0);
  const int64_t W = r.width, H = r.height;
  const float sx = static_cast<float>(W) * (1.0f / static_cast<float>(D));
  const float sy = static_cast<float>(H) * (1.0f / static_cast<float>(D));
  const size_t maskRow = (static_cast<size_t>(D + 7) / 8 + 3) / 4 * 4;
  std::vector<std::string> pixelRows(static_cast<size_t>(D)), maskRows(static_cast<size_t>(D));
  for (int row = 0; row < D; row++) {
    std::string& px = pixelRows[static_cast<size_t>(row)];
    std::string& mk = maskRows[static_cast<size_t>(row)];
    mk.assign(maskRow, '\0');
    const float fy = sy * (static_cast<float>(row) + 0.5f) - 0.5f;
    const int64_t Y = static_cast<int64_t>(fy);
    const int64_t Y1 = Y + 1 < H ? Y + 1 : Y;
    for (int col = 0; col < D; col++) {
      const float fx = (static_cast<float>(col) + 0.5f) * sx - 0.5f;
      const int64_t X = static_cast<int64_t>(fx);
      const int64_t X1 = X + 1 < W ? X + 1 : X;
      const int bpp = r.bytesPerPixel;
      const uint8_t *a = r.row(static_cast<int32_t>(Y)) + X * bpp, *b = r.row(static_cast<int32_t>(Y)) + X1 * bpp;
      const uint8_t *c = r.row(static_cast<int32_t>(Y1)) + X * bpp, *d = r.row(static_cast<int32_t>(Y1)) + X1 * bpp;
      for (int k = 0; k < 3; k++) {
        const int kk = bpp == 3 ? k : 0;
        px += static_cast<char>((a[kk] + b[kk] + c[kk] + d[kk]) >> 2);
      }
      uint8_t opacity = 255;
      if (mask) {
        opacity = mask->row(static_cast<int32_t>(Y))[X * mask->bytesPerPixel];
        if (opacity == 0) mk[static_cast<size_t>(col) / 8] |= static_cast<char>(0x80 >> (col % 8));
      }
      px += static_cast<char>(opacity);
    }
  }
  for (int row = D - 1; row >= 0; row--) s += pixelRows[static_cast<size_t>(row)];
  for (int row = D - 1; row >= 0; row--) s += maskRows[static_cast<size_t>(row)];
  return s;
}

// Stack: bitmap, mask, path (top).
int saveIcon(Mmachine* m)
{
  const int32_t pathW = ww.MMget(m, 0);
  const int32_t bitmapW = ww.MMget(m, 2);
  if (pathW == NIL || bitmapW == NIL) return D2answer(m, 3, NIL);
  const std::string path = D2text(m, pathW);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    ww.MMechostr(16, "_SAVEbitmapAsICO : unable to create file %s\n", path.c_str());
    return D2answer(m, 3, NIL);
  }
  const D2bitmap b = D2bitmapOf(m, bitmapW);
  if (!b.live()) {
    ww.MMechostr(16, "_SAVEbitmapAsICO : something wrong with the bitmap buffer\n");
    fclose(f);
    return D2answer(m, 3, NIL);
  }
  const D2bitmap mask = D2bitmapArg(m, 1);
  const bool useMask = mask.live() && mask.r.width == b.r.width && mask.r.height == b.r.height;
  static const int sizes[7] = {256, 128, 64, 48, 32, 24, 16};
  std::string head, images;
  put16(head, 0);
  put16(head, 1);
  put16(head, 7);
  uint32_t offset = 6 + 7 * 16;
  for (int D : sizes) {
    const std::string image = iconImage(b.r, useMask ? &mask.r : nullptr, D);
    head += static_cast<char>(D == 256 ? 0 : D);
    head += static_cast<char>(D == 256 ? 0 : D);
    head += '\0';
    head += '\0';
    put16(head, 1);
    put16(head, 32);
    put32(head, static_cast<uint32_t>(image.size()));
    put32(head, offset);
    offset += static_cast<uint32_t>(image.size());
    images += image;
  }
  const bool ok = writeAll(f, head) && writeAll(f, images);
  if (fclose(f) != 0 || !ok) {
    ww.MMechostr(16, "_SAVEbitmapAsICO : unable to write file %s\n", path.c_str());
    return D2answer(m, 3, NIL);
  }
  return D2answer(m, 3, b.value);
}

}  // namespace

int _LDbitmap(Mmachine* m) { return loadBitmap(m, 24); }
int _LDbitmap8(Mmachine* m) { return loadBitmap(m, 8); }
int _SAVEbitmap(Mmachine* m) { return saveBitmap(m, false); }
int _SAVEbitmapWithMask(Mmachine* m) { return saveBitmap(m, true); }
int _SAVEbitmapAsICO(Mmachine* m) { return saveIcon(m); }

int _FILEbitmap(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 0);
  if (!b.live()) return D2answer(m, 1, NIL);
  const ObjBitmapRecord& r = b.r;
  if (r.bitsPerPixel != 24 && r.bitsPerPixel != 8) {
    ww.MMechostr(1, "_file_bitmap ; unsupported BPP %d\n", r.bitsPerPixel);
    return D2answer(m, 1, NIL);
  }
  const bool eight = r.bitsPerPixel == 8;
  const int64_t imageBytes = static_cast<int64_t>(r.height) * r.bytesPerLine;
  const int64_t L = 54 + imageBytes + 1 + (eight ? 1024 : 0);
  ww.MMechostr(16, "Taille de base l = %d, l2 = %d\n", static_cast<int32_t>(L), static_cast<int32_t>((L + 3) / 4));
  std::string s;
  s.reserve(static_cast<size_t>(L));
  putHeader(s, static_cast<uint32_t>(L), r, true);
  if (eight) putPalette(s, r);
  for (int32_t y = r.height - 1; y >= 0; y--) s.append(reinterpret_cast<const char*>(r.row(y)), static_cast<size_t>(r.bytesPerLine));
  s += '\0';
  if (L > INT32_MAX || ww.Mpushstrblocn(m, s.data(), static_cast<int32_t>(s.size())) < 0) {
    ww.MMechostr(1, "Not enough memory to create the bitmap file of size %d", static_cast<int32_t>(L));
    return -1;
  }
  const int32_t str = ww.MMpull(m);
  return D2answer(m, 1, str);
}
