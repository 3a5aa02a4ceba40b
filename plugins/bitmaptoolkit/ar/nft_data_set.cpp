/*
 * Turns the three file layouts into in-memory data sets and back. On the way in, a Reader measures
 * the file and a read function fills a set held by a local unique_ptr, which reaches the caller
 * only after the whole parse succeeds. On the way out, a Writer remembers the first failure and
 * its close() gives the result. Images written here keep pixels for level 0 alone, so GetImageSet
 * decodes that level and GetImageLayer computes the others from it. Each save function must keep
 * the field order of its reader.
 */
#include "plugins/bitmaptoolkit/ar/nft_data_set.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

std::string NFTreplaceExtension(const std::string& path, const std::string& extension) {
  return NFTbasePath(path) + extension;
}

// A dot counts only after the last slash: "data/pic.iset" gives "data/pic", while "set.v2/pic" has
// its last dot in a directory name and comes back unchanged.
std::string NFTbasePath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

namespace {

void logOutOfMemory() { ARlogf(2, "Out of memory!!\n"); }

// A file read with its length known, so that counts can be weighed
// against the bytes left before anything is allocated for them.
class Reader {
 public:
  // Takes ownership of the file. The length is measured from the end and the position then put
  // back, so a file handed over midway is read on from where it stood. If measuring fails, size_
  // is negative and open() is false.
  explicit Reader(FILE* file) : file_(file) {
    if (!file_) return;
    long here = std::ftell(file_);
    if (here >= 0 && std::fseek(file_, 0, SEEK_END) == 0) size_ = std::ftell(file_);
    if (here >= 0) std::fseek(file_, here, SEEK_SET);
  }
  explicit Reader(const std::string& path) : Reader(path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {}
  ~Reader() {
    if (file_) std::fclose(file_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool open() const { return file_ != nullptr && size_ >= 0; }
  FILE* file() const { return file_; }
  // Hands the file over to a reader that closes it itself.
  FILE* release() {
    FILE* f = file_;
    // Cleared so that the destructor does not close a file that now belongs to someone else.
    file_ = nullptr;
    return f;
  }
  // A position that cannot be told, or one past the measured end, counts as nothing left, so
  // fits() then refuses every count above zero.
  long left() const {
    long here = std::ftell(file_);
    return here < 0 || here > size_ ? 0 : size_ - here;
  }
  // Whether count records of size bytes each fit in what is left.
  bool fits(int64_t count, int64_t size) const { return count >= 0 && count * size <= left(); }
  bool bytes(void* out, size_t n) { return std::fread(out, 1, n, file_) == n; }
  bool i32(int& out) {
    int32_t v;
    if (!bytes(&v, sizeof v)) return false;
    out = v;
    return true;
  }
  bool f32(float& out) { return bytes(&out, sizeof out); }
  long size() const { return size_; }

 private:
  FILE* file_;
  long size_ = -1;
};

// Failure sticks: once opening or one write has failed, ok_ stays false and later writes do
// nothing. Callers can therefore issue all their writes unchecked and look only at close().
class Writer {
 public:
  explicit Writer(const std::string& file) : file_(std::fopen(file.c_str(), "wb")) { ok_ = file_ != nullptr; }
  ~Writer() {
    if (file_) std::fclose(file_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  FILE* file() const { return file_; }
  void bytes(const void* data, size_t n) {
    if (ok_ && n > 0) ok_ = std::fwrite(data, 1, n, file_) == n;
  }
  void i32(int v) {
    int32_t w = v;
    bytes(&w, sizeof w);
  }
  void f32(float v) { bytes(&v, sizeof v); }
  void fail() { ok_ = false; }
  // Whether everything reached the file.
  bool close() {
    if (!file_) return false;
    // Buffered bytes may reach the disk only here, so a failing fclose counts as a failed write
    // even when every fwrite succeeded.
    bool flushed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok_ && flushed;
  }

 private:
  FILE* file_;
  bool ok_;
};

bool readRefDataSet(Reader& in, NftRefDataSet& set) {
  int pointCount;
  // 16 + 108 + 8 = 132 bytes a point, the size of the record in the file. With 1000 bytes left, a
  // count of 8 needs 1056 and is refused before the resize.
  constexpr int64_t kPointBytes = 4 * 4 + kNftFeatureVectorBytes + 2 * 4;
  if (!in.i32(pointCount) || pointCount < 1 || !in.fits(pointCount, kPointBytes)) return false;
  set.points.resize(static_cast<size_t>(pointCount));
  for (NftRefPoint& p : set.points) {
    if (!in.f32(p.x) || !in.f32(p.y) || !in.f32(p.mx) || !in.f32(p.my) || !in.bytes(p.vector, sizeof p.vector) ||
        !in.i32(p.pageNo) || !in.i32(p.refImageNo))
      return false;
  }
  int pageCount;
  // At least one page is required, as with points, but a page may list no images.
  if (!in.i32(pageCount) || pageCount < 1 || !in.fits(pageCount, 2 * 4)) return false;
  set.pages.resize(static_cast<size_t>(pageCount));
  for (NftPage& page : set.pages) {
    int imageCount;
    if (!in.i32(page.pageNo) || !in.i32(imageCount) || !in.fits(imageCount, 3 * 4)) return false;
    page.images.resize(static_cast<size_t>(imageCount));
    for (NftPageImage& image : page.images) {
      if (!in.i32(image.width) || !in.i32(image.height) || !in.i32(image.imageNo)) return false;
      if (image.width < 0 || image.height < 0) return false;
    }
  }
  return true;
}

bool readFeatureSet(Reader& in, NftFeatureSet& set) {
  int listCount;
  constexpr int64_t kListHeadBytes = 4 * 4;
  constexpr int64_t kFeatureBytes = 5 * 4;
  // Zero lists are accepted here, and so are lists without features; a negative count fails in
  // fits().
  if (!in.i32(listCount) || !in.fits(listCount, kListHeadBytes)) return false;
  set.lists.resize(static_cast<size_t>(listCount));
  for (NftFeatureList& list : set.lists) {
    int featureCount;
    if (!in.i32(list.level) || !in.f32(list.maxDpi) || !in.f32(list.minDpi) || !in.i32(featureCount) ||
        !in.fits(featureCount, kFeatureBytes))
      return false;
    list.features.resize(static_cast<size_t>(featureCount));
    for (NftFeature& f : list.features) {
      if (!in.i32(f.x) || !in.i32(f.y) || !in.f32(f.mx) || !in.f32(f.my) || !in.f32(f.maxSim)) return false;
    }
  }
  return true;
}

bool readRawImageSet(Reader& in, NftImageSet& set) {
  int levelCount;
  constexpr int64_t kLevelHeadBytes = 3 * 4;
  if (!in.i32(levelCount) || levelCount < 1 || !in.fits(levelCount, kLevelHeadBytes)) return false;
  set.levels.resize(static_cast<size_t>(levelCount));
  for (NftImageLevel& level : set.levels) {
    int width, height;
    if (!in.i32(width) || !in.i32(height) || !in.f32(level.dpi)) return false;
    // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the
    // check, where here it is compared as 4294967296 bytes.
    if (width < 0 || height < 0 || !in.fits(static_cast<int64_t>(width) * height, 1)) return false;
    level.pixels.create(height, width, CV_8UC1);
    // One read fills the whole level because a matrix fresh from create() has no gaps between its
    // rows. A level with a zero side has no pixel bytes to read.
    if (!level.pixels.empty() && !in.bytes(level.pixels.data, level.pixels.total())) return false;
  }
  return true;
}

// libjpeg reports errors by a call that must not return: back to the
// reader's set-up point, and no text on stderr.
struct JpegError {
  // Must stay the first member: libjpeg hands back only a pointer to the manager, and jpegFail
  // casts it to the whole struct to reach the jump buffer.
  jpeg_error_mgr manager;
  std::jmp_buf back;
};
void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1); }
void jpegQuiet(j_common_ptr) {}

// The resolution a comment of ours gives exactly: its whole text a
// positive number.
bool commentResolution(jpeg_saved_marker_ptr marker, float& dpi) {
  for (; marker; marker = marker->next) {
    // Saved marker data is not zero-terminated, hence the copy by length below. Empty comments and
    // those over 64 bytes are passed over, and the search goes on to the next marker.
    if (marker->marker != JPEG_COM || marker->data_length == 0 || marker->data_length > 64) continue;
    std::string text(reinterpret_cast<const char*>(marker->data), marker->data_length);
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    // The number must use up the text: "150" gives 150, but "150 dpi" stops at the space and is
    // refused. The finite test keeps out "inf", which strtof accepts.
    if (end == text.c_str() + text.size() && v > 0 && std::isfinite(v)) {
      dpi = v;
      return true;
    }
  }
  return false;
}

enum class JpegRead { OK, NOT_JPEG, NOT_GREY };

// Level 0 from a JPEG stream at the file's position. The decoder works on
// locals only, so a jump back from it leaves nothing to unwind but the
// decoder itself and the pixel buffer, both freed here.
JpegRead readJpegLevel(FILE* file, NftImageLevel& level) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFail;
  error.manager.output_message = jpegQuiet;
  // Written after setjmp and read after a jump back.
  unsigned char* volatile pixels = nullptr;
  size_t width = 0, height = 0;
  // Every error libjpeg raises from here on, in the header or halfway through the pixels, arrives
  // here and is reported as NOT_JPEG, which makes GetImageSet try the raw form. Before the buffer
  // is allocated pixels is null, which free() accepts.
  if (setjmp(error.back)) {
    jpeg_destroy_decompress(&info);
    std::free(pixels);
    return JpegRead::NOT_JPEG;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  // Has to come before the header is read, since libjpeg drops comment markers it was not told to
  // save.
  jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  if (info.num_components != 1) {
    jpeg_destroy_decompress(&info);
    return JpegRead::NOT_GREY;
  }
  float dpi = 0;
  // An exact comment wins over the JFIF density, which holds whole numbers only. Unit 2 is dots
  // per centimetre, so 59 becomes 59 * 2.54 = 149.86 dots per inch.
  if (!commentResolution(info.marker_list, dpi)) {
    if (info.density_unit == 1) dpi = info.X_density;
    else if (info.density_unit == 2) dpi = info.X_density * 2.54f;
  }
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  // At least one byte is requested because malloc(0) may return null, which would look like a
  // failed allocation. One byte a pixel is enough, as only one-component images get this far.
  pixels = static_cast<unsigned char*>(std::malloc(std::max<size_t>(width * height, 1)));
  if (!pixels) {
    jpeg_destroy_decompress(&info);
    throw std::bad_alloc();
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + info.output_scanline * width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  try {
    // The matrix only borrows the malloc buffer, so clone() makes a copy that outlives the free
    // below. If the copy throws, the buffer is freed before the exception goes on to GetImageSet.
    level.pixels = cv::Mat(static_cast<int>(height), static_cast<int>(width), CV_8UC1, pixels).clone();
  } catch (...) {
    std::free(pixels);
    throw;
  }
  std::free(pixels);
  level.dpi = dpi;
  return JpegRead::OK;
}

// OpenCV reports a failed pixel allocation as its own exception, not as bad_alloc, so code that
// creates matrices catches both and logs only this code as lack of memory.
bool isAllocationFailure(const cv::Exception& e) { return e.code == cv::Error::StsNoMem; }

}  // namespace

bool NFTDataLoader::LoadData(const std::string& path, std::unique_ptr<NftRefDataSet>* refSet,
                             std::unique_ptr<NftSurfaceSet>* surfaceSet) {
  if (!refSet || !surfaceSet) return false;
  // Both sets load into locals first, so a failure in the second leaves both of the caller's
  // pointers as they were.
  std::unique_ptr<NftRefDataSet> ref;
  std::unique_ptr<NftSurfaceSet> surface;
  if (!LoadRefDataSet(path, &ref) || !LoadFeatureSet(path, &surface)) return false;
  *refSet = std::move(ref);
  *surfaceSet = std::move(surface);
  return true;
}

bool NFTDataLoader::LoadRefDataSet(const std::string& path, std::unique_ptr<NftRefDataSet>* out) {
  if (!out || path.empty()) return false;
  Reader in(NFTreplaceExtension(path, ".fset3"));
  if (!in.open()) return false;
  try {
    auto set = std::make_unique<NftRefDataSet>();
    if (!readRefDataSet(in, *set)) return false;
    *out = std::move(set);
    return true;
  } catch (const std::bad_alloc&) {
    logOutOfMemory();
    return false;
  }
}

bool NFTDataLoader::LoadFeatureSet(const std::string& path, std::unique_ptr<NftSurfaceSet>* out) {
  if (!out || path.empty()) return false;
  std::unique_ptr<NftImageSet> images = GetImageSet(path);
  if (!images) return false;
  std::unique_ptr<NftFeatureSet> features = ReadFeatureSet(path);
  if (!features) return false;
  try {
    auto set = std::make_unique<NftSurfaceSet>();
    set->imageSet = std::move(images);
    set->featureSet = std::move(features);
    // The inverse of the identity placement is the identity.
    *out = std::move(set);
    return true;
  } catch (const std::bad_alloc&) {
    logOutOfMemory();
    return false;
  }
}

std::unique_ptr<NftImageSet> NFTDataLoader::GetImageSet(const std::string& path) {
  if (path.empty()) return nullptr;
  FILE* file = std::fopen(NFTreplaceExtension(path, ".iset").c_str(), "rb");
  if (!file) return nullptr;
  // From here the Reader owns the file and closes it on every return, except where release()
  // passes it on.
  Reader in(file);
  if (!in.open()) return nullptr;
  int levelCount;
  // The resolutions of levels 1 on end the file; a count they cannot fit
  // in fails before anything is decoded or allocated.
  if (!in.i32(levelCount) || levelCount < 1 || !in.fits(levelCount - 1, 4)) return nullptr;
  try {
    NftImageLevel level0;
    JpegRead read = readJpegLevel(file, level0);
    if (read == JpegRead::NOT_GREY) return nullptr;
    if (read == JpegRead::NOT_JPEG) {
      // The raw reader expects the level count again, so it starts from the beginning of the file.
      // release() keeps the file from being closed twice.
      std::rewind(file);
      return LoadRawImageSet(in.release());
    }
    auto set = std::make_unique<NftImageSet>();
    set->levels.reserve(static_cast<size_t>(levelCount));
    set->levels.push_back(std::move(level0));
    // libjpeg reads in blocks and may have run past the end of the image, so the resolutions are
    // found from the end of the file: with 5 levels, 4 * 4 = 16 bytes back.
    if (std::fseek(file, -static_cast<long>(levelCount - 1) * 4, SEEK_END) != 0) return nullptr;
    for (int i = 1; i < levelCount; i++) {
      float dpi;
      // Written as a negated comparison so that NaN is refused along with zero and negative
      // values; GetImageLayer divides by this number.
      if (!in.f32(dpi) || !(dpi > 0)) return nullptr;
      set->levels.push_back(GetImageLayer(set->levels[0], dpi));
    }
    return set;
  } catch (const std::bad_alloc&) {
    logOutOfMemory();
  } catch (const cv::Exception& e) {
    if (isAllocationFailure(e)) logOutOfMemory();
  }
  return nullptr;
}

std::unique_ptr<NftImageSet> NFTDataLoader::LoadRawImageSet(FILE* file) {
  if (!file) return nullptr;
  Reader in(file);
  if (!in.open()) return nullptr;
  try {
    auto set = std::make_unique<NftImageSet>();
    if (!readRawImageSet(in, *set)) return nullptr;
    return set;
  } catch (const std::bad_alloc&) {
    logOutOfMemory();
  } catch (const cv::Exception& e) {
    if (isAllocationFailure(e)) logOutOfMemory();
  }
  return nullptr;
}

std::unique_ptr<NftFeatureSet> NFTDataLoader::ReadFeatureSet(const std::string& path) {
  if (path.empty()) return nullptr;
  Reader in(NFTreplaceExtension(path, ".fset"));
  if (!in.open()) return nullptr;
  try {
    auto set = std::make_unique<NftFeatureSet>();
    if (!readFeatureSet(in, *set)) return nullptr;
    return set;
  } catch (const std::bad_alloc&) {
    logOutOfMemory();
  }
  return nullptr;
}

NftImageLevel NFTDataLoader::GetImageLayer(const NftImageLevel& level0, float dpi) {
  const int W = level0.pixels.cols, H = level0.pixels.rows;
  const float D = level0.dpi;
  NftImageLevel out;
  out.dpi = dpi;
  int w = static_cast<int>(std::lroundf(W * dpi / D));
  int h = static_cast<int>(std::lroundf(H * dpi / D));
  out.pixels = cv::Mat::zeros(std::max(h, 0), std::max(w, 0), CV_8UC1);
  // Source pixels per output pixel. From 150 to 100 dpi k is 1.5, and the rounded edges 0, 2, 3
  // give the boxes 0..1 and 2..2: each box starts right after the one before it, so no source
  // pixel is counted twice.
  float k = (1.0f / dpi) * D;
  for (int j = 0; j < out.pixels.rows; j++) {
    int y0 = static_cast<int>(std::lroundf(k * j));
    int y1 = std::min(static_cast<int>(std::lroundf(k * (j + 1))) - 1, H - 1);
    uint8_t* row = out.pixels.ptr<uint8_t>(j);
    for (int i = 0; i < out.pixels.cols; i++) {
      int x0 = static_cast<int>(std::lroundf(k * i));
      // The output width is rounded, so the last box can reach past the source. A width of 4 at k
      // = 1.5 gives 3 pixels, the last covering 3..4, which is cut to 3..3.
      int x1 = std::min(static_cast<int>(std::lroundf((i + 1) * k)) - 1, W - 1);
      unsigned sum = 0, count = 0;
      for (int y = y0; y <= y1; y++) {
        const uint8_t* src = level0.pixels.ptr<uint8_t>(y);
        for (int x = x0; x <= x1; x++) {
          sum += src[x];
          count++;
        }
      }
      // A box can be empty when dpi is above level 0's: at k = 0.5 pixel 1 runs from 1 to 0. It is
      // set to 0 instead of dividing by zero.
      row[i] = count ? static_cast<uint8_t>(sum / count) : 0;
    }
  }
  return out;
}

namespace {

// Level 0 as a grey JPEG: the JFIF density its resolution rounded, the
// exact resolution in a comment for readers that take it.
bool writeJpegLevel(FILE* file, const NftImageLevel& level) {
  if (level.pixels.empty() || level.pixels.type() != CV_8UC1) return false;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFail;
  error.manager.output_message = jpegQuiet;
  if (setjmp(error.back)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(level.pixels.cols);
  info.image_height = static_cast<JDIMENSION>(level.pixels.rows);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  info.write_JFIF_header = TRUE;
  info.density_unit = 1;
  long dots = std::lround(level.dpi);
  // The density field has 16 bits, and the lower bound keeps a resolution below one half from
  // being stored as 0.
  info.X_density = info.Y_density = static_cast<UINT16>(std::min(std::max(dots, 1L), 65535L));
  jpeg_start_compress(&info, TRUE);
  char comment[32];
  // Nine significant digits bring any float back exactly: 72.1f is written as 72.0999985, where
  // the density field says 72.
  int n = std::snprintf(comment, sizeof comment, "%.9g", static_cast<double>(level.dpi));
  // Markers must go between the start of compression and the first row. The length n leaves out
  // the terminating zero, which would make commentResolution refuse the text.
  jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(comment), static_cast<unsigned>(n));
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(level.pixels.ptr<uint8_t>(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool ar2WriteImageSet(const NftImageSet& set, const std::string& file) {
  // Checked before the Writer opens the file, so an empty set does not truncate an existing one.
  if (set.levels.empty()) return false;
  Writer out(file);
  out.i32(static_cast<int>(set.levels.size()));
  // The JPEG goes through the same FILE as the other fields, so it lands right after the count.
  // Its failure is passed to the Writer by hand, as libjpeg's writes bypass ok_.
  if (!out.file() || !writeJpegLevel(out.file(), set.levels[0])) out.fail();
  for (size_t i = 1; i < set.levels.size(); i++) out.f32(set.levels[i].dpi);
  return out.close();
}

bool ar2SaveFeatureSet(const NftFeatureSet& set, const std::string& file) {
  Writer out(file);
  out.i32(static_cast<int>(set.lists.size()));
  // Same order as readFeatureSet: a 16-byte list head, then 20 bytes a feature.
  for (const NftFeatureList& list : set.lists) {
    out.i32(list.level);
    out.f32(list.maxDpi);
    out.f32(list.minDpi);
    out.i32(static_cast<int>(list.features.size()));
    for (const NftFeature& f : list.features) {
      out.i32(f.x);
      out.i32(f.y);
      out.f32(f.mx);
      out.f32(f.my);
      out.f32(f.maxSim);
    }
  }
  return out.close();
}

bool kpmSaveRefDataSet(const NftRefDataSet& set, const std::string& file) {
  Writer out(file);
  out.i32(static_cast<int>(set.points.size()));
  // The fields of one point must add up to kPointBytes in readRefDataSet, which weighs the point
  // count by it.
  for (const NftRefPoint& p : set.points) {
    out.f32(p.x);
    out.f32(p.y);
    out.f32(p.mx);
    out.f32(p.my);
    out.bytes(p.vector, sizeof p.vector);
    out.i32(p.pageNo);
    out.i32(p.refImageNo);
  }
  out.i32(static_cast<int>(set.pages.size()));
  for (const NftPage& page : set.pages) {
    out.i32(page.pageNo);
    out.i32(static_cast<int>(page.images.size()));
    for (const NftPageImage& image : page.images) {
      out.i32(image.width);
      out.i32(image.height);
      out.i32(image.imageNo);
    }
  }
  return out.close();
}
