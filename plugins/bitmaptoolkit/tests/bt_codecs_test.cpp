// Image files and JPEG strings checked by Debian's own tools: files that
// ImageMagick and PIL wrote load equal to PIL's RGB decoding (JPEG: to
// djpeg's), saved files read back in PIL equal the bitmap, qualities are
// read by identify, and JPEG strings decode in djpeg as the bitmap does.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kernel/environment.h"
#include "plugins/bitmaptoolkit/tests/bt_pixels_fixture.h"

namespace {

int32_t I(int i) { return ITOO(i); }
const char* const kPython = "/usr/bin/python3";

// Reads in binary to the end of the stream, so 0 bytes inside an image survive. A path that cannot
// be opened gives an empty string, which fails the comparison instead of throwing.
std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const std::string& path, const std::string& bytes)
{
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before an external tool opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Adds a scratch directory and wrappers around the external tools to what BtPixels sets up. A test
// gets the expected pixels as a packed byte string from pil or djpeg and compares it with rgbOf of
// the bitmap's view, so row padding stays out of the comparison.
class BtCodecs : public BtPixels {
 protected:
  void SetUp() override
  {
    BtPixels::SetUp();
    dir_ = tempPath("codecs");
    std::filesystem::create_directories(dir_);
  }
  std::string file(const std::string& name) { return dir_ + "/" + name; }
  // A script string of the text, kept; its slot.
  int32_t text(const std::string& t)
  {
    // The length is given explicitly because JpegStrings passes PNG bytes, which contain 0 bytes.
    // Callers hold the slot and read the word with at(slot) for each call, since a collection in
    // between could leave a plain word stale.
    EXPECT_EQ(Mpushstrblocn(&m, t.data(), static_cast<int32_t>(t.size())), 0);
    return m.pp;
  }
  std::string stringAt(int32_t word) { return std::string(MMstartstr(&m, OTOP(word)), MMsizestr(&m, OTOP(word))); }
  // The RGB (or mode's) bytes PIL decodes from a file, and its mode.
  std::string pil(const std::string& path, const char* convert, std::string* mode = nullptr)
  {
    // Every call writes to this one scratch file, so the status check below matters: after a
    // failed run the file may still hold an earlier call's pixels.
    const std::string out = file("pil.raw");
    // The script stands in double quotes on the command line, so it uses only single quotes
    // itself. With a null convert the bytes stay in the file's own mode, which shows whether grey
    // was really stored as one byte per pixel.
    const std::string script = std::string("import sys; from PIL import Image; i = Image.open(sys.argv[1]); ") +
                               "print(i.mode); " + (convert ? std::string("i = i.convert('") + convert + "'); " : "") +
                               "open(sys.argv[2], 'wb').write(i.tobytes())";
    int status = -1;
    const std::string printed = runTool(std::string(kPython) + " -c \"" + script + "\" '" + path + "' '" + out + "'", &status);
    EXPECT_EQ(status, 0) << printed;
    if (mode) *mode = printed.substr(0, printed.find('\n'));
    return readFile(out);
  }
  // A bitmap's pixels as packed RGB bytes.
  std::string rgbOf(const cv::Mat& view)
  {
    // Colour views are in BGR order and are turned round here; a fourth byte is dropped, and a
    // grey pixel gives one byte. A 13 by 9 view thus yields 351 bytes in colour and 117 in grey.
    std::string s;
    for (int y = 0; y < view.rows; y++)
      for (int x = 0; x < view.cols; x++) {
        const uchar* p = view.ptr(y) + x * view.elemSize();
        if (view.channels() == 1) s += static_cast<char>(p[0]);
        else s += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
      }
    return s;
  }
  // djpeg's RGB bytes of a JPEG file (PPM body).
  std::string djpeg(const std::string& path)
  {
    int status = -1;
    const std::string ppm = runTool("/usr/bin/djpeg -ppm '" + path + "'", &status);
    EXPECT_EQ(status, 0);
    // A header such as "P6 13 9 255" has four fields. The loop stops on the whitespace byte behind
    // the last one, and at + 1 starts the pixels; skipping more whitespace would eat pixels whose
    // value happens to be 10 or 32.
    size_t at = 0;
    for (int fields = 0; fields < 4 && at < ppm.size(); fields++) {
      while (at < ppm.size() && isspace(static_cast<unsigned char>(ppm[at]))) at++;
      while (at < ppm.size() && !isspace(static_cast<unsigned char>(ppm[at]))) at++;
    }
    return ppm.substr(at + 1);
  }
  std::string quality(const std::string& path) { return runTool("/usr/bin/identify -format %Q '" + path + "'"); }
  // Loads a file through a script (the loader runs _CRbitmap); its view.
  cv::Mat load(const std::string& path, int32_t* word = nullptr)
  {
    // The stack pointer is reset here, so slots taken before a load should not be used after it;
    // the tests go on with files and the returned view.
    if (systemNames_) {
      // The names the loader looks "_CRbitmap" up in, as a started machine has them.
      m.pp = envSlot_;
      EXPECT_TRUE(MMpush(&m, m.tapeEnd[baseEnvSlot_]) == 0 && createInitialEnvironment(&m) == 0);
      MMsetglobal(&m, MM_GLOBAL_INITENV, MMpull(&m));
    }
    const int32_t b = value("fun main() = _BTLOADbitmap _channel _P \"" + path + "\";;");
    if (word) *word = b;
    if (b == NIL) return cv::Mat();
    const ObjBitmapRecord r = record(b);
    // The matrix refers to the bitmap's pixels, not to the local record, so it outlives r, but not
    // the bitmap itself.
    return ConversionTools::KivoBitmapToMat(&r);
  }
  std::string dir_;
  bool systemNames_ = true;
};

TEST_F(BtCodecs, FilesOfImageMagickAndPilLoadAsPilDecodesThem)
{
  // A 13 by 9 gradient with a transparent corner.
  const std::string source = file("source.png");
  int status = -1;
  // Rows are the outer loop because putdata takes pixels row by row. No value wraps: 12 * 19 is
  // 228, 8 * 28 is 224 and 12 * 8 is 96.
  runTool(std::string(kPython) + " -c \"from PIL import Image; i = Image.new('RGBA', (13, 9)); "
          "i.putdata([(x * 19, y * 28, (x * y) % 256, 0 if x < 3 and y < 3 else 255) for y in range(9) for x in range(13)]); "
          "i.save('" + source + "')\"", &status);
  ASSERT_EQ(status, 0);
  for (const char* ext : {"png", "jpg", "bmp", "tiff", "webp"})
    for (const char* writer : {"magick", "pil"}) {
      SCOPED_TRACE(std::string(writer) + " " + ext);
      const std::string path = file(std::string(writer) + "." + ext);
      // ImageMagick flattens the corner onto white except for PNG, while PIL keeps opacity for PNG
      // and WebP and otherwise drops it. The writers' pixels may therefore differ, so the expected
      // ones are decoded from the very file that was loaded.
      if (std::string(writer) == "magick")
        runTool("/usr/bin/convert '" + source + "' " + (std::string(ext) == "png" ? "" : "-background white -alpha remove ") + "'" + path + "'", &status);
      else
        runTool(std::string(kPython) + " -c \"from PIL import Image; i = Image.open('" + source + "'); " +
                    (std::string(ext) == "png" || std::string(ext) == "webp" ? "" : "i = i.convert('RGB'); ") + "i.save('" + path + "')\"",
                &status);
      ASSERT_EQ(status, 0);
      const cv::Mat view = load(path);
      ASSERT_FALSE(view.empty()) << ::testing::PrintToString(lines());
      ASSERT_EQ(view.size(), cv::Size(13, 9));
      // JPEG decoders may round differently, so an exact comparison needs one fixed decoder,
      // djpeg.
      const std::string want = std::string(ext) == "jpg" ? djpeg(path) : pil(path, "RGB");
      EXPECT_EQ(rgbOf(view), want);
    }
  // Drops the messages of the loads above, so that the exact comparison sees just the one about
  // the missing file.
  clearOutput();
  EXPECT_EQ(load(file("missing.png")).empty(), true);
  EXPECT_EQ(linesOf(2), std::vector<std::string>{"_BTLOADbitmap : Could not read the image file > " + file("missing.png") + "\n"});
}

TEST_F(BtCodecs, SavedFilesReadBackInPil)
{
  Image colour = image(kPxForms[0], 13, 9, 21), grey = image(kPxForms[1], 13, 9, 22);
  const int32_t pair = tupleOf({colour.slot, grey.slot, 0, 0});
  for (const char* ext : {"png", "bmp", "tiff"}) {
    SCOPED_TRACE(ext);
    const int32_t path = text(file(std::string("saved.") + ext));
    const int32_t answer = call("_BTSAVEbitmap", {at(colour.slot), at(path)});
    ASSERT_NE(answer, NIL);
    EXPECT_EQ(stringAt(answer), file(std::string("saved.") + ext));
    std::string mode;
    EXPECT_EQ(pil(file(std::string("saved.") + ext), nullptr, &mode), rgbOf(colour.view));
    EXPECT_EQ(mode, "RGB");
  }
  const int32_t grey8 = text(file("grey.png")), alpha = text(file("alpha.png")), jpeg = text(file("saved.jpg"));
  ASSERT_NE(call("_BTSAVEbitmap8", {at(grey.slot), at(grey8)}), NIL);
  std::string mode;
  EXPECT_EQ(pil(file("grey.png"), nullptr, &mode), rgbOf(grey.view));
  EXPECT_EQ(mode, "L");
  ASSERT_NE(call("_BTSAVEalphaBitmap", {at(pair), at(alpha)}), NIL);
  const std::string rgba = pil(file("alpha.png"), nullptr, &mode);
  EXPECT_EQ(mode, "RGBA");
  ASSERT_EQ(rgba.size(), 13u * 9u * 4u);
  const std::string rgb = rgbOf(colour.view), a = rgbOf(grey.view);
  // Pixel i takes four bytes of the file: for i = 2, bytes 8 to 10 must equal bytes 6 to 8 of the
  // colour layer, and byte 11 must equal opacity byte 2.
  for (size_t i = 0; i < 13u * 9u; i++) {
    ASSERT_EQ(rgba.substr(i * 4, 3), rgb.substr(i * 3, 3)) << i;
    ASSERT_EQ(rgba[i * 4 + 3], a[i]) << i;
  }
  ASSERT_NE(call("_BTSAVEbitmap", {at(colour.slot), at(jpeg)}), NIL);
  // The call passes no quality, and 95 is OpenCV's default for JPEG.
  EXPECT_EQ(quality(file("saved.jpg")), "95");
  // Under a collection at every allocation.
  const int32_t png = text(file("saved.png"));
  // A word or pixel pointer that the save kept across an allocation without protection could show
  // up as nil or wrong pixels. The flag is cleared before the assertions, because a failing
  // ASSERT_NE leaves the test at once.
  MMcollectAlways = 1;
  const int32_t again = call("_BTSAVEbitmap", {at(colour.slot), at(png)});
  MMcollectAlways = 0;
  ASSERT_NE(again, NIL);
  EXPECT_EQ(pil(file("saved.png"), nullptr), rgbOf(colour.view));
}

TEST_F(BtCodecs, AFailedSaveKeepsTheOldFileAndAnswersNil)
{
  Image colour = image(kPxForms[0], 5, 3, 23), bare = image(kPxForms[0], 5, 3, 24);
  const int32_t noAlpha = tupleOf({bare.slot, 0, 0, 0});
  writeFile(file("old.png"), "old bytes");
  writeFile(file("plain"), "a file");
  std::filesystem::create_directories(file("adir.png"));
  // The first three paths end in .png, so the format is known and the failure comes from the file
  // system; only the last fails for its extension.
  const struct {
    const char* label;
    std::string path;
    const char* reason;  // the system's text, or nullptr for OpenCV's
  } cases[] = {
      {"missing directory", file("nowhere/x.png"), "No such file or directory"},
      {"parent is a file", file("plain/x.png"), "Not a directory"},
      {"directory at the path", file("adir.png"), "Is a directory"},
      {"unknown extension over an old file", file("old.png.unknownext"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int32_t path = text(c.path);
    clearOutput();
    EXPECT_EQ(call("_BTSAVEbitmap", {at(colour.slot), at(path)}), NIL);
    ASSERT_EQ(linesOf(2).size(), 1u);
    const std::string head = "_BTSAVEbitmap Exception writing image in " + c.path + " : ";
    // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open where no reason is given.
    EXPECT_EQ(linesOf(2)[0].rfind(head, 0), 0u) << linesOf(2)[0];
    if (c.reason) {
      EXPECT_EQ(linesOf(2)[0], head + c.reason + "\n");
    }
  }
  // The old file is whole, and nothing is left beside it.
  writeFile(file("old.unknownext"), "old bytes");
  // This path already exists, so the refused save has old contents that it could destroy.
  const int32_t over = text(file("old.unknownext"));
  EXPECT_EQ(call("_BTSAVEbitmap", {at(colour.slot), at(over)}), NIL);
  EXPECT_EQ(readFile(file("old.unknownext")), "old bytes");
  EXPECT_EQ(readFile(file("old.png")), "old bytes");
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) entries += e.path().filename().string().find(".kivo-") != std::string::npos;
  EXPECT_EQ(entries, 0u) << "no temporary file left";
  // A pair without opacity layer gives nil.
  const int32_t alphaPath = text(file("a.png"));
  EXPECT_EQ(call("_BTSAVEalphaBitmap", {at(noAlpha), at(alphaPath)}), NIL);
  clearOutput();
  EXPECT_EQ(call("_BTSAVEbitmap", {at(colour.slot), NIL}), NIL);
  EXPECT_EQ(linesOf(2), std::vector<std::string>{"_BTSAVEbitmap error: some arguments are NIL\n"});
}

TEST_F(BtCodecs, JpegStrings)
{
  Image colour = image(kPxForms[0], 13, 9, 25);
  // NIL, zero and a negative quality all come out as 1, while 90 is used as given.
  const struct {
    int32_t given;
    const char* quality;
  } qualities[] = {{NIL, "1"}, {I(0), "1"}, {I(-5), "1"}, {I(90), "90"}};
  for (const auto& q : qualities) {
    SCOPED_TRACE(q.quality);
    const int32_t s = call("_BTCompBitmap", {at(colour.slot), q.given});
    ASSERT_NE(s, NIL);
    const std::string bytes = stringAt(s);
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xD8);
    EXPECT_EQ(MMstartstr(&m, OTOP(s))[bytes.size()], 0) << "one 0 byte follows";
    writeFile(file("q.jpg"), bytes);
    EXPECT_EQ(quality(file("q.jpg")), q.quality);
  }
  // djpeg of the string equals what the decoder writes into a bitmap.
  MMcollectAlways = 1;
  // The answer is kept in a slot because the images and strings made below allocate again.
  const int32_t jpeg = keep(call("_BTCompBitmap", {at(colour.slot), I(80)}));
  MMcollectAlways = 0;
  ASSERT_NE(at(jpeg), NIL);
  writeFile(file("s.jpg"), stringAt(at(jpeg)));
  Image target = image(kPxForms[0], 13, 9, 0);
  EXPECT_EQ(call("_BTUnCompBitmap", {at(jpeg), at(target.slot)}), at(target.slot));
  EXPECT_EQ(rgbOf(target.view), djpeg(file("s.jpg")));
  expectCanaries(target);
  // PNG bytes decode too.
  std::vector<uchar> png;
  cv::imencode(".png", colour.view, png);
  const int32_t pngString = text(std::string(png.begin(), png.end()));
  EXPECT_EQ(call("_BTUnCompBitmap", {at(pngString), at(target.slot)}), at(target.slot));
  EXPECT_EQ(differs(target.view, colour.view), 0);
  // Another size, or no image at all, answers the bitmap and leaves its
  // pixels; only the bytes without an image are logged.
  Image other = image(kPxForms[0], 7, 9, 26);
  // other.view shares the bitmap's memory, so only a clone preserves the pixels to compare with.
  const cv::Mat before = other.view.clone();
  const int32_t plain = text("plain text, no image");
  const int32_t empty = text("");
  clearOutput();
  EXPECT_EQ(call("_BTUnCompBitmap", {at(jpeg), at(other.slot)}), at(other.slot));
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(call("_BTUnCompBitmap", {at(plain), at(other.slot)}), at(other.slot));
  EXPECT_EQ(call("_BTUnCompBitmap", {at(empty), at(other.slot)}), at(other.slot));
  EXPECT_EQ(linesOf(2), std::vector<std::string>(2, "_BTUnCompBitmap : the bytes hold no image\n"));
  EXPECT_EQ(differs(other.view, before), 0);
  expectCanaries(other);
  // A packed 4-byte buffer encodes its first three bytes.
  Image four = image(kPxForms[7], 13, 9, 27);
  const int32_t fromBuffer = call("_BTCompBitmapBuffer", join(words(four), {I(90)}));
  ASSERT_NE(fromBuffer, NIL);
  cv::Mat bgr;
  cv::cvtColor(four.view, bgr, cv::COLOR_BGRA2BGR);
  std::vector<uchar> want;
  cv::imencode(".jpg", bgr, want, {cv::IMWRITE_JPEG_QUALITY, 90});
  // Both sides go through OpenCV's encoder with equal pixels and quality 90, so even the
  // compressed bytes must match; a wrong channel order or pixel step would change them.
  EXPECT_EQ(stringAt(fromBuffer), std::string(want.begin(), want.end()));
}

TEST_F(BtCodecs, LoadingUnderACollectionAtEveryAllocation)
{
  Image colour = image(kPxForms[0], 13, 9, 28);
  cv::imwrite(file("c.png"), colour.view);
  // The flag also covers building the environment and running the script, since both happen inside
  // load.
  MMcollectAlways = 1;
  const cv::Mat view = load(file("c.png"));
  MMcollectAlways = 0;
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(rgbOf(view), pil(file("c.png"), "RGB"));
}

TEST_F(BtCodecs, WithoutTheBitmapCreatorTheLoadAnswersNil)
{
  // The file is valid, so reading succeeds and the message must be about creating the bitmap, not
  // about reading it.
  cv::imwrite(file("c.png"), cv::Mat(3, 5, CV_8UC3, cv::Scalar(1, 2, 3)));
  systemNames_ = false;
  EXPECT_TRUE(load(file("c.png")).empty());
  EXPECT_EQ(linesOf(2), std::vector<std::string>{"_BTLOADbitmap : Could not create the bitmap from file > " + file("c.png") + "\n"});
}

}  // namespace
