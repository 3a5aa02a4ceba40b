// Image files and JPEG strings: a file of any format OpenCV's codecs read
// becomes a new bitmap of the 2-D plug-in, bitmaps are written to files
// whose extension picks the format, and JPEG strings are kept in memory.
//
// A save never loses the old file: the image is written to a temporary
// file beside the path (same extension, so the same encoder) and renamed
// over it only once complete. A read is made of regular files only: the
// codecs' open of a FIFO would wait for a writer for ever. A decode goes to
// new memory and is copied into the bitmap only when its size matches; the
// bitmap is the answer either way, and bytes that hold no image are logged.
#include <opencv2/imgcodecs.hpp>  // its constants; the calls go through the module

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/bt_codecs.h"
#include "plugins/bitmaptoolkit/bt_geometry.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_natives.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/bitmaptoolkit/cvio/cvio.h"
#include "support/files.h"

namespace {

constexpr int IMREAD_COLOR = 1;

std::string textOf(Mmachine* m, int32_t word) { return std::string(ww.MMstartstr(m, OTOP(word))); }

int nilAnswer(Mmachine* m)
{
  ww.MMset(m, 0, NIL);
  return 0;
}

// Writes `image` to `path` through a temporary file in its directory;
// false after logging "<native> Exception writing image in %s : %s".
bool saveImage(const char* native, const std::string& path, const cv::Mat& image)
{
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                    ? std::string()
                                    : path.substr(dot);
  std::string temporary = path + ".kivo-XXXXXX" + extension;
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = mkstemps(name.data(), static_cast<int>(extension.size()));
  auto fail = [&](const char* why) {
    ww.MMechostr(2, "%s Exception writing image in %s : %s\n", native, path.c_str(), why);
    return false;
  };
  if (fd < 0) return fail(std::strerror(errno));
  temporary.assign(name.data());
  // The new file gets the permissions a plain write would have given it.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  const CvIo* io = CVIOget();
  try {
    if (!io || !io->imwrite(temporary, image)) {
      unlink(temporary.c_str());
      return fail("the image could not be written");
    }
  } catch (const std::exception& e) {
    unlink(temporary.c_str());
    return fail(e.what());
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return fail(std::strerror(error));
  }
  return true;
}

// Replaces the image on the stack with a new string of the path.
int answerPath(Mmachine* m, const std::string& path)
{
  ww.MMpull(m);
  if (ww.Mpushstrbloc(m, path.c_str()) == 0) return 0;
  return ww.MMpush(m, NIL) == 0 ? 0 : -1;
}

// JPEG bytes of the view in place of the image; nil when nothing came.
int answerJpeg(Mmachine* m, const char* native, const cv::Mat& view, int32_t quality)
{
  const int q = quality == NIL || OTOI(quality) <= 0 ? 1 : OTOI(quality);
  std::vector<uchar> bytes;
  const CvIo* io = CVIOget();
  if (!io) return nilAnswer(m);
  try {
    io->imencode(".jpg", view, bytes, {cv::IMWRITE_JPEG_QUALITY, q});
  } catch (const std::exception& e) {
    BTlogError(native, e.what());
    return nilAnswer(m);
  }
  if (bytes.empty()) return nilAnswer(m);
  if (ww.Mpushstrblocn(m, reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size())) != 0)
    return nilAnswer(m);
  ww.MMset(m, 1, ww.MMget(m, 0));
  ww.MMpull(m);
  return 0;
}

}  // namespace

cv::Mat BTreadImageFile(const std::string& path)
{
  if (!kivo_regular_file(path.c_str())) return cv::Mat();
  const CvIo* io = CVIOget();
  return io ? io->imread(path, IMREAD_COLOR) : cv::Mat();
}

bool BTdecodeInto(const std::vector<uchar>& bytes, cv::Mat& view, bool* heldImage)
{
  if (heldImage) *heldImage = false;
  const CvIo* io = CVIOget();
  if (bytes.empty() || !io) return false;
  // Into new memory: decoding into the view itself cannot tell an image of
  // another size, or none, from a decoded one.
  const cv::Mat decoded = io->imdecode(bytes, IMREAD_COLOR);
  if (heldImage) *heldImage = !decoded.empty();
  if (decoded.empty() || decoded.size() != view.size() || decoded.type() != view.type()) return false;
  decoded.copyTo(view);
  return true;
}

int _BTLOADbitmap(Mmachine* m)
{
  const char* name = "_BTLOADbitmap";
  const int32_t pathWord = ww.MMpull(m);
  if (pathWord == NIL) return nilAnswer(m);
  const std::string path = textOf(m, pathWord);
  cv::Mat image;
  try {
    image = BTreadImageFile(path);
  } catch (const std::exception& e) {
    BTlogError(name, e.what());
  }
  if (image.empty()) {
    ww.MMechostr(2, "_BTLOADbitmap : Could not read the image file > %s\n", path.c_str());
    return nilAnswer(m);
  }
  const int32_t create = ww.Msearchinsyspak(m, "_CRbitmap");
  if (create == NIL) {
    ww.MMechostr(2, "_BTLOADbitmap : Could not create the bitmap from file > %s\n", path.c_str());
    return nilAnswer(m);
  }
  if (ww.MMpush(m, ITOO(image.cols)) != 0) return nilAnswer(m);
  if (ww.MMpush(m, ITOO(image.rows)) != 0) {
    ww.MMpull(m);
    return nilAnswer(m);
  }
  if (ww.MMpush(m, create) != 0) {
    ww.MMpull(m);
    ww.MMpull(m);
    return nilAnswer(m);
  }
  // 1 is a completed call; anything else is the interpreter's failure.
  const int status = ww.Minterpreter(m);
  if (status != 1) return status < 0 ? status : -1;
  const int32_t bitmap = ww.MMget(m, 0);
  if (bitmap == NIL) {
    ww.MMechostr(2, "_BTLOADbitmap : Could not create the bitmap from file > %s\n", path.c_str());
    return nilAnswer(m);
  }
  ObjBitmapRecord r;
  if (!BTbitmapRecord(m, bitmap, r) || !r.pixelBytes() || r.bytesPerPixel != 3) return nilAnswer(m);
  ConversionTools::MatToKivoBitmapRGB(image, &r);
  return 0;
}

int _BTSAVEbitmap(Mmachine* m)
{
  const char* name = "_BTSAVEbitmap";
  const int32_t pathWord = ww.MMpull(m);
  const int32_t bitmap = ww.MMget(m, 0);
  if (pathWord == NIL || bitmap == NIL) {
    ww.MMechostr(2, "_BTSAVEbitmap error: some arguments are NIL\n");
    return nilAnswer(m);
  }
  const std::string path = textOf(m, pathWord);
  cv::Mat view;
  if (!BTbitmapView(m, bitmap, true, view) || view.empty()) return nilAnswer(m);
  if (!saveImage(name, path, view)) return nilAnswer(m);
  return answerPath(m, path);
}

int _BTSAVEalphaBitmap(Mmachine* m)
{
  const char* name = "_BTSAVEalphaBitmap";
  const int32_t pathWord = ww.MMpull(m);
  const int32_t pair = ww.MMget(m, 0);
  if (pathWord == NIL || pair == NIL) {
    ww.MMechostr(2, "_BTSAVEalphaBitmap error: some arguments are NIL\n");
    return nilAnswer(m);
  }
  const std::string path = textOf(m, pathWord);
  ObjBitmapRecord colour, alpha;
  if (!BTbitmapRecord(m, BTfield(m, pair, 0), colour) || !BTbitmapRecord(m, BTfield(m, pair, 1), alpha) ||
      !colour.pixelBytes() || !alpha.pixelBytes() || colour.bytesPerPixel != 3 || alpha.bytesPerPixel != 1)
    return nilAnswer(m);
  if (colour.width != alpha.width || colour.height != alpha.height) {
    ww.MMechostr(2, "_BTSAVEalphaBitmap error: AlphaBitmaps miscreated\n");
    return nilAnswer(m);
  }
  cv::Mat image(colour.height, colour.width, CV_8UC4);
  ConversionTools::KivoBitmapToMatRGBA(&colour, &alpha, image);
  if (!saveImage(name, path, image)) return nilAnswer(m);
  return answerPath(m, path);
}

int _BTCompBitmap(Mmachine* m)
{
  const int32_t quality = ww.MMpull(m);
  cv::Mat view;
  if (!BTbitmapView(m, ww.MMget(m, 0), true, view) || view.empty()) return nilAnswer(m);
  return answerJpeg(m, "_BTCompBitmap", view, quality);
}

int _BTCompBitmapBuffer(Mmachine* m)
{
  const char* name = "_BTCompBitmapBuffer";
  const int32_t quality = ww.MMpull(m), code = ww.MMpull(m), height = ww.MMpull(m), width = ww.MMpull(m);
  const int32_t buffer = ww.MMget(m, 0);
  cv::Mat view;
  if (buffer == NIL || width == NIL || height == NIL || code == NIL ||
      BTbufferView(m, name, buffer, OTOI(width), OTOI(height), OTOI(code), view) != BTview::made)
    return nilAnswer(m);
  return answerJpeg(m, name, view, quality);
}

int _BTUnCompBitmap(Mmachine* m)
{
  const char* name = "_BTUnCompBitmap";
  const int32_t bitmap = ww.MMpull(m);
  const int32_t string = ww.MMget(m, 0);
  cv::Mat view;
  if (string == NIL || !BTbitmapView(m, bitmap, true, view) || view.empty()) return nilAnswer(m);
  const uchar* bytes = reinterpret_cast<const uchar*>(ww.MMstartstr(m, OTOP(string)));
  const std::vector<uchar> data(bytes, bytes + ww.MMsizestr(m, OTOP(string)));
  bool image = false;
  try {
    BTdecodeInto(data, view, &image);
  } catch (const std::exception& e) {
    BTlogError(name, e.what());
    return nilAnswer(m);
  }
  // An image of another size leaves the pixels as they were, silently.
  if (!image) ww.MMechostr(2, "_BTUnCompBitmap : the bytes hold no image\n");
  ww.MMset(m, 0, bitmap);
  return 0;
}
