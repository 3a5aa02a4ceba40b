// JPEG, TGA and PNG files, in-memory JPEG and colour-and-alpha pairs in
// process. Debian's own programs are the references: libjpeg-turbo's djpeg
// and cjpeg (the same library), ImageMagick and PIL write the files and
// decode them; CMYK samples are read through libjpeg here.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <jpeglib.h>

#include "plugins/libos2d24/tests/os2d_bitmap_fixture.h"
#include "plugins/libos2d24/tests/os2d_image_files.h"
#include "plugins/libos2d24/tests/os2d_jpeg_files.h"

namespace {

// The samples of a binary PNM written by djpeg (P5 or P6, maxval 255).
std::string pnmSamples(const std::string& pnm)
{
  // Four runs of whitespace and text are stepped over: the magic, width, height and maxval. Just
  // one whitespace byte separates maxval from the samples, so the result starts at at + 1 and does
  // not skip further: a first sample of 10 or 32 would look like whitespace and be lost. For
  // "P6\n2 1\n255\n" the samples start at byte 11.
  size_t at = 0;
  for (int fields = 0; fields < 4; fields++) {
    while (at < pnm.size() && isspace(static_cast<unsigned char>(pnm[at]))) at++;
    while (at < pnm.size() && !isspace(static_cast<unsigned char>(pnm[at]))) at++;
  }
  return pnm.substr(at + 1);
}
// Runs a Python program and returns what it prints. The shell gets the program inside single
// quotes, so its text may hold double quotes but no single ones, and args must arrive already
// quoted. Error output is merged in, so a traceback makes a comparison with "" fail and shows its
// text.
std::string python(const std::string& program, const std::string& args)
{
  return runTool("/usr/bin/python3 -c '" + program + "' " + args + " 2>&1");
}
// PIL's RGBA bytes of a file.
std::string pilRgba(const std::string& path)
{
  // Error output is dropped here because the result is raw pixel bytes, into which a warning would
  // mix. If PIL fails the string is empty or short, and the comparison with the loaded picture
  // fails instead.
  return runTool("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                 "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' '" +
                 path + "' 2>/dev/null");
}
// ImageMagick's decoding as bare RGB bytes, top row first and without a header. The depth of 8
// keeps one byte a sample whatever depth the build works in.
std::string magickRgb(const std::string& path)
{
  return runTool("/usr/bin/convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
}
// PIL's decoding as RGB; grey pictures are expanded to three equal samples by the conversion, so
// the result is comparable with rgbOf.
std::string pilRgb(const std::string& path)
{
  return runTool("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                 "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' '" +
                 path + "' 2>/dev/null");
}
// Inserts a chunk before the first IDAT of a PNG file.
void insertChunk(const std::string& path, const std::string& type, const std::string& hexData)
{
  // A PNG chunk is a big-endian length, a type, the data and a CRC over type and data. The name
  // IDAT stands 4 bytes into its chunk, after the length, hence the step back by 4 to cut between
  // chunks. Hex data "0042" makes a chunk of length 2. The place before IDAT also lies after a
  // palette, which a bKGD chunk of a palette picture must follow. The program prints nothing, so
  // any output is a failure.
  EXPECT_EQ(python("import sys, struct, zlib\n"
                   "p, t, d = sys.argv[1], sys.argv[2].encode(), bytes.fromhex(sys.argv[3])\n"
                   "b = open(p, \"rb\").read(); i = b.index(b\"IDAT\") - 4\n"
                   "c = struct.pack(\">I\", len(d)) + t + d + struct.pack(\">I\", zlib.crc32(t + d))\n"
                   "open(p, \"wb\").write(b[:i] + c + b[i:])",
                   "'" + path + "' " + type + " " + hexData),
            "");
}

// Gives the image tests two ways into the natives. load and make build script text that the bitmap
// fixture runs, which checks what a script sees; call invokes the registered native itself, which
// also shows its return code and where it leaves the stack. ppmFile and make draw from the same
// picture function, so a reference tool and a native can be given equal pixels.
class Os2dImages : public Os2dBitmap {
 protected:
  // Runs a one-line program that loads the file and returns the value of main as a raw word, NIL
  // when the load fails. The path is pasted into a script string literal, so it must hold no
  // quote.
  int32_t load(const char* native, const std::string& path)
  {
    return value(std::string("fun main() = ") + native + " _channel _P \"" + path + "\";;");
  }
  // A w by h bitmap holding the picture, bound to b.
  std::string make(int w, int h)
  {
    // The pixels become input 0, replacing inputs set before. The text returned leaves a
    // parenthesis open after the bitmap is filled: the caller appends its own expression on b and
    // the closing ")".
    setInputs({bitmapBytes(picture(w, h), w, h)});
    return "let _CRbitmap _channel " + std::to_string(w) + " " + std::to_string(h) + " -> b in (_SETbitmap b _input 0; ";
  }
  // Calls a native directly on argument words pushed on the test's frame;
  // its return code in *rc.
  int32_t call(const std::string& name, const std::vector<int32_t>& args, int* rc)
  {
    // Starting from the same slot on each call drops whatever an earlier call left, also one that
    // ended in an error. The arguments go on in order, the last one on top.
    m.pp = envSlot_;
    for (int32_t a : args) MMpush(&m, a);
    *rc = pluginRecord().natives.at(name)(&m);
    // The answer is read without being popped, so a test can still check m.pp afterwards. Tests
    // that expect a return code of -1 ignore this word.
    return MMget(&m, 0);
  }
  // Makes a script string and returns its word with the stack level as it was: the push is undone
  // by the pull. The length is passed explicitly, so image bytes with zeros among them arrive
  // whole. The word is ready before call resets the stack and pushes it as an argument.
  int32_t pushString(const std::string& s)
  {
    Mpushstrblocn(&m, s.data(), static_cast<int32_t>(s.size()));
    return MMpull(&m);
  }
  // Writes the test picture as the source for the outside encoders. The size is in the name, so
  // pictures of different sizes can stand side by side in one test.
  std::string ppmFile(int w, int h)
  {
    const std::string path = tempPath("pic" + std::to_string(w) + "x" + std::to_string(h) + ".ppm");
    writeBytes(path, ppm(picture(w, h), w, h));
    return path;
  }
};

// ---- JPEG files ----------------------------------------------------------------------------

TEST_F(Os2dImages, ColourAndGreyJpegsLoadAsDjpegDecodesThemWithThePathInWordThree)
{
  // A width of 37 makes rows of 111 bytes, which a bitmap pads to 112, so a mix-up of row length
  // and width would show.
  const std::string source = ppmFile(37, 21), colour = tempPath("c.jpg"), grey = tempPath("g.jpg");
  // cjpeg prints nothing on success; with error output merged in, the empty string is the sign
  // that the file was written.
  ASSERT_EQ(runTool("cjpeg -quality 80 -outfile '" + colour + "' '" + source + "' 2>&1"), "");
  ASSERT_EQ(runTool("cjpeg -grayscale -outfile '" + grey + "' '" + source + "' 2>&1"), "");
  const int32_t v = load("_LDjpeg", colour);
  ASSERT_NE(v, NIL) << log();
  EXPECT_EQ(record(v).bitsPerPixel, 24);
  EXPECT_EQ(rgbOf(v), pnmSamples(runTool("djpeg -pnm '" + colour + "'")));
  // The bitmap remembers where it came from: word 3 of the object is the path as the script gave
  // it.
  EXPECT_EQ(scriptStringAt(&m, MMfetch(&m, OTOP(v), 3)), colour);
  const int32_t g = load("_LDjpeg", grey);
  ASSERT_NE(g, NIL) << log();
  // djpeg writes a grey file as P5 with one sample a pixel, while the loaded bitmap has 24 bits,
  // so each sample is expected three times.
  std::string expected;
  for (char c : pnmSamples(runTool("djpeg -pnm '" + grey + "'"))) expected += std::string(3, c);
  EXPECT_EQ(rgbOf(g), expected);
  EXPECT_EQ(magickRgb(grey), expected) << "ImageMagick decodes alike";
}

// A CMYK JPEG of w by h samples written through libjpeg.
std::string cmykJpeg(int w, int h, const uint8_t sample[4], bool uniform)
{
  // One row buffer serves the whole picture: the lambda refills it and hands out its address, so a
  // row is valid only until the next is asked for. The varied pattern wraps at 256: x = 1, y = 0
  // gives 37, 97, 157, 217, and x = 6, y = 3 gives 255 and then 315, stored as 59.
  std::vector<uint8_t> row(static_cast<size_t>(w * 4));
  return jpegOfRows(w, h, 4, JCS_CMYK, 100, false, [&](int y) {
    for (int x = 0; x < w; x++)
      for (int k = 0; k < 4; k++)
        row[static_cast<size_t>(4 * x + k)] = uniform ? sample[k] : static_cast<uint8_t>(x * 37 + y * 11 + k * 60);
    return row.data();
  });
}
// The CMYK samples libjpeg delivers for a file.
std::vector<uint8_t> cmykSamples(const std::string& bytes)
{
  // The error manager has to be in place before the decompressor is created, since creation can
  // already report errors. The standard manager ends the process on a fatal error, so this helper
  // is for well-formed files only. The source is read in place, so bytes must live until
  // decompression is finished.
  jpeg_decompress_struct d;
  jpeg_error_mgr e;
  d.err = jpeg_std_error(&e);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // The size can be taken only after jpeg_start_decompress, which settles the output dimensions.
  // Four bytes a pixel fit because libjpeg delivers a four-component CMYK file as CMYK unless told
  // otherwise.
  std::vector<uint8_t> all(static_cast<size_t>(d.output_width * d.output_height * 4));
  while (d.output_scanline < d.output_height) {
    // jpeg_read_scanlines advances output_scanline itself, so the row address is worked out afresh
    // on each round and the loop needs no counter.
    JSAMPROW r = all.data() + d.output_scanline * d.output_width * 4;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return all;
}

TEST_F(Os2dImages, CmykSamplesBecomeColoursByTheirBlackAndPureCyanAtFullBlackLoadsAsRed)
{
  // With the fourth sample at 255 the other three pass unchanged, so the samples 255, 0, 0 must
  // load as red. A uniform picture keeps compression loss out of the exact comparison.
  const uint8_t red[4] = {255, 0, 0, 255};
  const std::string plain = tempPath("red.jpg"), varied = tempPath("cmyk.jpg");
  writeBytes(plain, cmykJpeg(16, 16, red, true));
  writeBytes(varied, cmykJpeg(19, 13, red, false));
  EXPECT_EQ(show("px24 (_LDjpeg _channel _P \"" + plain + "\") 5 7"), "[255 0 0]");
  // The expected colours start from the samples libjpeg decodes, not from those written, because
  // JPEG compression has changed them slightly.
  const std::vector<uint8_t> s = cmykSamples(fileBytes(varied));
  std::string expected;
  for (size_t i = 0; i < s.size(); i += 4) {
    // A colour is its sample times the black sample over 255, with the fraction cut off: 200 at
    // black 128 is 25600 / 255 = 100.39, so 100. The order of the factors matters: another order
    // may round to just below a whole number, and the cast would then give one less.
    const double k = s[i + 3];
    expected += static_cast<char>(static_cast<int>(s[i] * k * (1.0 / 255)));
    expected += static_cast<char>(static_cast<int>(s[i + 1] * k * (1.0 / 255)));
    expected += static_cast<char>(static_cast<int>(s[i + 2] * k * (1.0 / 255)));
  }
  const int32_t v = load("_LDjpeg", varied);
  ASSERT_NE(v, NIL) << log();
  EXPECT_EQ(rgbOf(v), expected);
}

TEST_F(Os2dImages, AMissingFileAndAFileThatIsNoJpegAnswerNilAfterTheirLines)
{
  const std::string missing = tempPath("none.jpg"), text = tempPath("text.jpg");
  // Readable text whose first two bytes, 'h' and 'e', are the 0x68 and 0x65 that libjpeg's message
  // quotes below.
  writeBytes(text, "hello, this is no picture");
  EXPECT_EQ(show("[(_LDjpeg _channel _P \"" + missing + "\") (_LDjpeg _channel nil)]"), "[nil nil]");
  // Two calls but one line: a nil file answers nil without logging, and only the missing one is
  // named.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "jpeg : " + missing + " introuvable\n"}}));
  clearOutput();
  EXPECT_EQ(show("_LDjpeg _channel _P \"" + text + "\""), "nil");
  // The count is asserted first because the lines after it index into the list.
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0], (LoggedLine{16, "jpeg : error\n"}));
  EXPECT_EQ(lines()[1], (LoggedLine{16, "Not a JPEG file: starts with 0x68 0x65\n"}));
}

TEST_F(Os2dImages, SavedJpegsAreTheBytesCjpegWritesAtEachQualityWithBaselineTables)
{
  // The source for cjpeg and the bitmap made by make hold the same 29 by 17 picture, so the two
  // encoders have equal input and their files can be compared byte for byte.
  const std::string source = ppmFile(29, 17);
  // Both ends of the scale are covered: 0 and 1 are separate inputs although libjpeg raises 0 to
  // 1, and 99 and 100 must stay distinct here, unlike the quality kept for in-memory compression.
  for (int q : {0, 1, 50, 90, 99, 100}) {
    const std::string path = tempPath("q" + std::to_string(q) + ".jpg"), ref = tempPath("r" + std::to_string(q) + ".jpg");
    EXPECT_EQ(show(make(29, 17) + "_SAVEjpeg b _cast \"" + path + "\" nil " + std::to_string(q) + ")"), "0") << log();
    // The baseline option limits quantization entries to 255. It matters at low quality: at 1 the
    // tables are scaled by 50, so an entry of 16 would be 800, which needs a 16-bit table.
    ASSERT_EQ(runTool("cjpeg -quality " + std::to_string(q) + " -baseline -outfile '" + ref + "' '" + source + "' 2>&1"), "");
    EXPECT_EQ(fileBytes(path), fileBytes(ref)) << "quality " << q;
    if (q == 0) {
      // ImageMagick estimates the quality from the tables in the file, which confirms that a
      // request for 0 was written as 1.
      EXPECT_EQ(runTool("identify -format %Q '" + path + "'"), "1");
    }
  }
  const std::string nowhere = tempPath("no/such/dir.jpg");
  clearOutput();
  // Three failures in one list: a directory that does not exist, a nil bitmap and a nil file. All
  // answer nil, but only the first is logged. The final ")" closes the one opened by make.
  EXPECT_EQ(show(make(2, 2) + "[(_SAVEjpeg b _cast \"" + nowhere + "\" nil 50) (_SAVEjpeg nil _cast \"x\" nil 50) (_SAVEjpeg b nil 5)])"),
            "[nil nil nil]");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "jpeg : " + nowhere + " introuvable\n"}}));
}

// ---- in-memory JPEG ------------------------------------------------------------------------

TEST_F(Os2dImages, TheQualityIsKeptBetweenOneAndNinetyNine)
{
  // The native answers its argument as given while the value it stores is clamped: 150 comes back
  // as 150 and is kept as 99. The tests read the stored value from D2, as the answer would not
  // show the clamping. Nil counts as the lowest quality and comes back as nil.
  EXPECT_EQ(show("[(_JCompInit 150)]"), "[150]");
  EXPECT_EQ(D2.jpegQuality, 99);
  EXPECT_EQ(show("_JCompInit (-5)"), "-5");
  EXPECT_EQ(D2.jpegQuality, 1);
  EXPECT_EQ(show("_JCompInit 42"), "42");
  EXPECT_EQ(D2.jpegQuality, 42);
  EXPECT_EQ(show("_JCompInit nil"), "nil");
  EXPECT_EQ(D2.jpegQuality, 1);
}

TEST_F(Os2dImages, CompressedBytesAreCjpegsAndDecompressedOnesDjpegsWithNoTemporaryFileLeft)
{
  // An empty directory of the test's own becomes TMPDIR, so that whatever a native might leave
  // there can be counted at the end.
  const std::string dir = tempPath("tmpdir");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string source = ppmFile(7, 5), ref = tempPath("ref.jpg");
  ASSERT_EQ(runTool("cjpeg -quality 60 -baseline -outfile '" + ref + "' '" + source + "' 2>&1"), "");
  // The value is copied before setenv, which may change or free the storage getenv pointed into.
  // Afterwards the pointer serves only to tell whether the variable was set.
  const char* saved = getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  setenv("TMPDIR", dir.c_str(), 1);
  setInputs({bitmapBytes(picture(7, 5), 7, 5), bitmapBytes(picture(2, 2), 2, 2)});
  // The quality set here stays in force for the later programs of this test, which compress
  // without setting it; 60 matches the reference made by cjpeg.
  EXPECT_EQ(show("(_JCompInit 60; _streq (_JComp _input 0 7 5) _keep \"\")"), "1");
  const int32_t jpeg = value("fun main() = _JComp _input 0 7 5;;");
  ASSERT_NE(jpeg, NIL) << log();
  EXPECT_EQ(scriptStringAt(&m, jpeg), fileBytes(ref));
  const int32_t raw = value("fun main() = _JDecomp (_JComp _input 0 7 5) 0 0 0;;");
  ASSERT_NE(raw, NIL) << log();
  // The decompressed string has a bitmap's layout, not a PPM's: 7 pixels are 21 bytes in a row of
  // 24, blue first, so djpeg's samples are rearranged before comparing.
  EXPECT_EQ(scriptStringAt(&m, raw), bitmapBytes(pnmSamples(runTool("djpeg -pnm '" + ref + "'")), 7, 5));
  // Two pixels take 6 bytes padded to 8, so a 2 by 2 picture is 16 bytes long, and the three
  // trailing arguments of _JDecomp do not alter that. The same 16 bytes are too few for 2 by 3,
  // which needs 24. A width of 0 and a nil source are refused as well.
  EXPECT_EQ(show("[(_len _JDecomp (_JComp _input 1 2 2) 1 2 3) (_JComp _input 1 2 3) (_JComp _input 1 0 2) (_JComp nil 2 2)]"),
            "[16 nil nil nil]");
  clearOutput();
  EXPECT_EQ(show("_JDecomp nil 0 0 0"), "nil");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{0, "\nJDecomp error : the source is NIL!\n"}}));
  clearOutput();
  EXPECT_EQ(show("_JDecomp \"no jpeg\" 0 0 0"), "nil");
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines()[0], (LoggedLine{16, "jpeg : error\n"}));
  // Checked after the failing calls too, so an error path that left a file behind would be
  // noticed.
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) entries++;
  closedir(d);
  EXPECT_EQ(entries, 0);
  // The variable belongs to the whole test process: it gets its old value back, or is removed if
  // it was not set, which differs from being set to "".
  if (saved) setenv("TMPDIR", keep.c_str(), 1); else unsetenv("TMPDIR");
}

TEST_F(Os2dImages, SizesWhoseBuffersPassTwoGigabytesAreRefusedNotWrapped)
{
  // A real JPEG whose frame header claims 65500 by 65500.
  const std::string source = ppmFile(8, 8), small = tempPath("small.jpg"), huge = tempPath("huge.jpg");
  // A small valid file is the base, so everything but the claimed size is sound and the loader
  // gets as far as the size check.
  ASSERT_EQ(runTool("cjpeg -baseline -outfile '" + small + "' '" + source + "' 2>&1"), "");
  std::string j = fileBytes(small);
  // The bytes ff c0 mark a baseline frame header. After the marker come a 2-byte length and a
  // 1-byte precision, so height and width stand at offset 5, big-endian; ff dc is 65500, the
  // largest side libjpeg accepts. A row would be 196500 bytes and the whole 12870750000, far past
  // 32 bits.
  const size_t sof = j.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  j.replace(sof + 5, 4, "\xff\xdc\xff\xdc");
  writeBytes(huge, j);
  int rc = 0;
  // The native is called directly because the refusal is an error return of -1, not a nil answer.
  // The channel argument is just a non-nil word.
  call("_LDjpeg", {ITOO(7), pushString(huge)}, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{1, "Creation of graphical Buffer failed.\n"}}));
  clearOutput();
  const std::string tga = tempPath("huge.tga");
  // The length of 18 is given because the header holds zero bytes, at which a plain literal would
  // end. TGA sizes are little-endian, so 65500 is dc ff here. Only 30 bytes of pixels follow.
  writeBytes(tga, std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\xdc\xff\xdc\xff\x18\0", 18) + std::string(30, '\x10'));
  EXPECT_EQ(show("_LDtga _channel _P \"" + tga + "\""), "nil");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "tga : 65500x65500\n"}, {1, "Creation of graphical Buffer failed.\n"}}));
  clearOutput();
  const std::string png = tempPath("huge.png");
  // The chunks are built with correct lengths and CRCs, so the header itself is accepted and the
  // claimed size is what has to be refused. The image data holds just 100 zero bytes before
  // compression.
  EXPECT_EQ(python("import sys, struct, zlib\n"
                   "def chunk(t, d): return struct.pack(\">I\", len(d)) + t + d + struct.pack(\">I\", zlib.crc32(t + d))\n"
                   "ihdr = struct.pack(\">IIBBBBB\", 65500, 65500, 8, 2, 0, 0, 0)\n"
                   "open(sys.argv[1], \"wb\").write(b\"\\x89PNG\\r\\n\\x1a\\n\" + chunk(b\"IHDR\", ihdr) + "
                   "chunk(b\"IDAT\", zlib.compress(bytes(100))) + chunk(b\"IEND\", b\"\"))",
                   "'" + png + "'"),
            "");
  EXPECT_EQ(show("_LDalphaBitmap _channel _P \"" + png + "\""), "nil");
  setInputs({std::string(16, 'x')});
  // The first size is chosen to wrap to nothing: 43690 pixels are 131070 bytes, padded to 131072,
  // and times 32768 rows that is exactly 2 to the 32nd, which is 0 in 32 bits and would seem to
  // fit a 16-byte string. Two negative sides multiply to a positive area, so the signs must be
  // looked at as well.
  EXPECT_EQ(show("[(_JComp _input 0 43690 32768) (_JComp _input 0 (-2) (-2))]"), "[nil nil]");
}

// Starting decompression gathers a progressive file's coefficients whole:
// a header claiming 65500 by 65500 is refused before that, so libjpeg,
// held here to a megabyte (JPEGMEM), is never asked for their gigabytes.
TEST_F(Os2dImages, AProgressiveJpegTooLargeForABitmapIsRefusedBeforeDecompressing)
{
  const std::string source = ppmFile(8, 8), small = tempPath("progressive.jpg"), huge = tempPath("hugeprogressive.jpg");
  ASSERT_EQ(runTool("cjpeg -progressive -outfile '" + small + "' '" + source + "' 2>&1"), "");
  std::string j = fileBytes(small);
  // A progressive file marks its frame header with ff c2 instead of ff c0; the fields behind it
  // have the same layout, so the same offset of 5 applies.
  const size_t sof = j.find("\xff\xc2");
  ASSERT_NE(sof, std::string::npos);
  j.replace(sof + 5, 4, "\xff\xdc\xff\xdc");
  writeBytes(huge, j);
  const char* saved = getenv("JPEGMEM");
  const std::string keep = saved ? saved : "";
  // libjpeg reads JPEGMEM when a decompressor is created, so it has to be set before the natives
  // are called.
  setenv("JPEGMEM", "1m", 1);
  int rc = 0;
  call("_LDjpeg", {ITOO(7), pushString(huge)}, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{1, "Creation of graphical Buffer failed.\n"}}));
  clearOutput();
  // The same bytes from memory: the refusal must hold for this entry too, which reports it in its
  // own wording.
  call("_JDecomp", {pushString(j), ITOO(0), ITOO(0), ITOO(0)}, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{0, "\nJDecomp error : Creation of graphical Buffer failed.\n"}}));
  if (saved) setenv("JPEGMEM", keep.c_str(), 1); else unsetenv("JPEGMEM");
}

// ---- rows of every width ----------------------------------------------------------------------

// Sizes whose rows are padded or not, one pixel, one row, one column, and
// more rows than libjpeg is handed in one call.
const std::pair<int, int> kSizes[] = {{1, 1}, {1, 19}, {19, 1}, {2, 3}, {4, 2}, {5, 17}, {17, 33}, {3, 40}};

// A bitmap's buffer of the picture whose padding bytes are not zero.
std::string paddedBitmapBytes(int w, int h)
{
  // Compression tests use this to show that padding has no influence: a width of 5 has 15 bytes of
  // pixels and one of filler in each row, a width of 4 has none.
  std::string b = bitmapBytes(picture(w, h), w, h);
  const int bpl = (w * 3 + 3) / 4 * 4;
  for (int y = 0; y < h; y++)
    for (int at = w * 3; at < bpl; at++) b[static_cast<size_t>(y * bpl + at)] = '\xab';
  return b;
}

// Decoded rows go straight into the bitmap or the string: the pixels are
// djpeg's and the padding stays zero, for colour, grey, progressive and
// (for the string) CMYK pictures.
TEST_F(Os2dImages, JpegsOfEveryWidthDecodeAsDjpegDecodesThemWithZeroPadding)
{
  // The widths cover all four padding lengths: 4 needs none, 1, 5 and 17 need one byte, 2 needs
  // two, 3 and 19 need three.
  for (const auto& [w, h] : kSizes) {
    const std::string source = ppmFile(w, h);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const int bpl = (w * 3 + 3) / 4 * 4;
    for (const std::string& options : {std::string("-quality 85"), std::string("-grayscale"), std::string("-progressive")}) {
      const std::string what = size + " " + options, path = tempPath("every.jpg");
      ASSERT_EQ(runTool("cjpeg " + options + " -outfile '" + path + "' '" + source + "' 2>&1"), "") << what;
      std::string rgb = pnmSamples(runTool("djpeg -pnm '" + path + "'"));
      // The grey option makes djpeg write one sample a pixel; these are tripled to match the
      // 24-bit result.
      if (options == "-grayscale") {
        std::string grey;
        for (char c : rgb) grey += std::string(3, c);
        rgb = grey;
      }
      // Checked before bitmapBytes, which indexes the samples by w and h without looking at their
      // length.
      ASSERT_EQ(rgb.size(), static_cast<size_t>(w * h * 3)) << what;
      const std::string expected = bitmapBytes(rgb, w, h);
      const int32_t v = load("_LDjpeg", path);
      ASSERT_NE(v, NIL) << what << log();
      const std::vector<uint8_t> got = pixels(record(v));
      // The whole buffer is compared, padding included, where rgbOf would look at the pixels
      // alone.
      EXPECT_EQ(std::string(got.begin(), got.end()), expected) << what;
      setInputs({fileBytes(path)});
      const int32_t raw = value("fun main() = _JDecomp _input 0 0 0 0;;");
      ASSERT_NE(raw, NIL) << what << log();
      EXPECT_EQ(scriptStringAt(&m, raw), expected) << what;
    }
    // Passed only because the parameter is required: with uniform false the samples come from the
    // position.
    const uint8_t unused[4] = {0, 0, 0, 0};
    const std::string cmyk = cmykJpeg(w, h, unused, false);
    const std::vector<uint8_t> samples = cmykSamples(cmyk);
    // Starting from zeros makes the padding part of the expectation; the loops below write pixels
    // only.
    std::string expected(static_cast<size_t>(bpl * h), '\0');
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        // The string holds blue first, so channel c takes sample 2 - c, each scaled by the black
        // sample as in the file test.
        const uint8_t* p = &samples[static_cast<size_t>((y * w + x) * 4)];
        const double k = p[3];
        for (int c = 0; c < 3; c++)
          expected[static_cast<size_t>(y * bpl + 3 * x + c)] = static_cast<char>(static_cast<int>(p[2 - c] * k * (1.0 / 255)));
      }
    setInputs({cmyk});
    const int32_t raw = value("fun main() = _JDecomp _input 0 0 0 0;;");
    ASSERT_NE(raw, NIL) << size << " CMYK" << log();
    EXPECT_EQ(scriptStringAt(&m, raw), expected) << size << " CMYK";
  }
}

// Rows are compressed straight from the bitmap or the string, their
// padding never read: the bytes are cjpeg's of the same picture.
TEST_F(Os2dImages, JpegsOfEveryWidthCompressToCjpegsBytes)
{
  for (const auto& [w, h] : kSizes) {
    const std::string what = std::to_string(w) + "x" + std::to_string(h);
    const std::string source = ppmFile(w, h), ref = tempPath("ref.jpg"), path = tempPath("saved.jpg");
    ASSERT_EQ(runTool("cjpeg -quality 85 -baseline -outfile '" + ref + "' '" + source + "' 2>&1"), "") << what;
    // The bitmap's filler is nonzero while cjpeg reads a PPM without any, so a filler byte taken
    // for a pixel would change the compressed bytes.
    const std::string bitmap = paddedBitmapBytes(w, h);
    setInputs({bitmap});
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    // The quality is an argument of _SAVEjpeg, but _JComp takes none and uses the one set by
    // _JCompInit; both are 85 to match the single reference.
    EXPECT_EQ(show("let _CRbitmap _channel " + size + " -> b in (_SETbitmap b _input 0; _SAVEjpeg b _cast \"" + path +
                   "\" nil 85)"),
              "0")
        << what << log();
    EXPECT_EQ(fileBytes(path), fileBytes(ref)) << what;
    const int32_t jpeg = value("fun main() = (_JCompInit 85; _JComp _input 0 " + size + ");;");
    ASSERT_NE(jpeg, NIL) << what << log();
    EXPECT_EQ(scriptStringAt(&m, jpeg), fileBytes(ref)) << what;
    // An independent reader confirms the size in the header, which matters most for the one-pixel
    // widths and heights.
    EXPECT_EQ(runTool("identify -format %wx%h '" + path + "'"), std::to_string(w) + "x" + std::to_string(h)) << what;
  }
}

// ---- TGA -----------------------------------------------------------------------------------

TEST_F(Os2dImages, TgaFilesFromImageMagickAndPilLoadAsTheyDecodeThem)
{
  const std::string source = ppmFile(13, 7);
  // Four files cover both packings and both row orders: run-length and raw from ImageMagick, then
  // PIL's run-length and PIL's raw with the top row first.
  const std::string rle = tempPath("rle.tga"), raw = tempPath("raw.tga"), pilRle = tempPath("pilrle.tga"),
                    pilTop = tempPath("piltop.tga");
  ASSERT_EQ(runTool("convert '" + source + "' -compress RLE '" + rle + "' 2>&1"), "");
  ASSERT_EQ(runTool("convert '" + source + "' -compress None '" + raw + "' 2>&1"), "");
  ASSERT_EQ(python("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                   "im.save(sys.argv[2], rle=True)\nim.save(sys.argv[3], orientation=1)",
                   "'" + source + "' '" + pilRle + "' '" + pilTop + "'"),
            "");
  // These check the writers, not the loader: byte 2 is the type, 10 for run-length and 2 for raw
  // colour, and bit 0x20 of byte 17 means the top row comes first. If a tool wrote another form,
  // the cases below would no longer cover what they are for.
  EXPECT_EQ(fileBytes(rle)[2], 10);
  EXPECT_EQ(fileBytes(raw)[2], 2);
  EXPECT_EQ(fileBytes(pilTop)[17] & 0x20, 0x20);
  // ImageMagick 6 writes its rows top first under a bottom-left descriptor
  // and reads them back in file order: its decoding is taken with the
  // descriptor applied, as PIL's is.
  for (const std::string& f : {rle, raw, pilRle, pilTop}) {
    const int32_t v = load("_LDtga", f);
    ASSERT_NE(v, NIL) << f << log();
    const std::string expected = pilRgb(f);
    // 273 bytes: an empty answer from a failed PIL run is caught here.
    EXPECT_EQ(expected.size(), 13u * 7 * 3);
    EXPECT_EQ(rgbOf(v), expected) << f;
    EXPECT_EQ(runTool("/usr/bin/convert '" + f + "' -auto-orient -depth 8 rgb:- 2>/dev/null"), expected) << f;
    // Only PIL's files are compared with the picture itself; ImageMagick's come out with their
    // rows reversed once the descriptor is applied.
    if (f == pilRle || f == pilTop) {
      EXPECT_EQ(expected, picture(13, 7)) << f;
    }
  }
  EXPECT_EQ(lines().back(), (LoggedLine{16, "tga : 13x7\n"}));
}

TEST_F(Os2dImages, RunLengthPacketsCrossRowsAndWhatTheFileLacksReadsAsWhite)
{
  // 3 by 2, bottom row first: a run of 4 crosses the row end, then 2 raw pixels
  // and a run past the last row that is dropped.
  const std::string a = "\x01\x02\x03", b = "\x10\x20\x30", c = "\x40\x50\x60";
  // A packet byte with the top bit set is a run, without it raw pixels, and the low 7 bits are the
  // count less one: 0x83 is a run of 4, 0x01 is 2 raw pixels, 0x85 a run of 6. The first two fill
  // the 6 pixels, so the last has no place left. The two bytes "id" are the identification field
  // announced in the header, which the loader must skip.
  const std::string rle = tgaHeader(10, 3, 2, 24, 0, 2) + "id" + "\x83" + a + "\x01" + b + c + "\x85" + a;
  // The same six pixels written out without packets, as the reference for the run-length file.
  const std::string raw = tgaHeader(2, 3, 2, 24, 0) + a + a + a + a + b + c;
  const std::string r1 = tempPath("cross.tga"), r2 = tempPath("plain.tga"), r3 = tempPath("alpha.tga"),
                    r4 = tempPath("short.tga"), r5 = tempPath("mapped.tga");
  writeBytes(r1, rle);
  writeBytes(r2, raw);
  // Two pixels of 32 bits with the top row first; their fourth byte must not reach the 24-bit
  // colour.
  writeBytes(r3, tgaHeader(2, 2, 1, 32, 0x20) + "\x01\x02\x03\xff\x04\x05\x06\x00");
  // Four pixels are announced but only 4 bytes follow: the first pixel is whole, the second has
  // just its blue, 4, so it reads as [255 255 4], and the rest are white.
  writeBytes(r4, tgaHeader(2, 2, 2, 24, 0x20) + "\x01\x02\x03\x04");
  // A type 1 file takes its colours from a map and is refused with a line giving its header
  // values.
  writeBytes(r5, tgaHeader(1, 2, 2, 8, 0, 0, 1) + std::string(20, '\0'));
  const int32_t v1 = load("_LDtga", r1);
  ASSERT_NE(v1, NIL);
  const std::string first = rgbOf(v1);
  const int32_t v2 = load("_LDtga", r2);
  EXPECT_EQ(first, rgbOf(v2));
  EXPECT_EQ(show("[(px24 (_LDtga _channel _P \"" + r2 + "\") 0 0) (px24 (_LDtga _channel _P \"" + r2 + "\") 2 0)]"),
            "[[3 2 1] [96 80 64]]")
      << "the first file row is the bottom row";
  EXPECT_EQ(show("let _LDtga _channel _P \"" + r3 + "\" -> t in [(px24 t 0 0) (px24 t 1 0)]"), "[[3 2 1] [6 5 4]]");
  EXPECT_EQ(show("let _LDtga _channel _P \"" + r4 + "\" -> t in [(px24 t 0 0) (px24 t 1 0) (px24 t 1 1)]"),
            "[[3 2 1] [255 255 4] [255 255 255]]");
  clearOutput();
  EXPECT_EQ(show("[(_LDtga _channel _P \"" + r5 + "\") (_LDtga _channel nil)]"), "[nil nil]");
  // One line for two calls: the nil file is turned down without a message.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{4, "bad type 1 1 8\n"}}));
  clearOutput();
  EXPECT_EQ(show("_LDtga _channel _P \"" + tempPath("none.tga") + "\""), "nil");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "tga : " + tempPath("none.tga") + " introuvable\n"}}));
}

// The interpreter takes a native's answer as the one word left in place of
// its arguments: a picture whose buffer is refused, or that has no pixels,
// leaves nil alone there.
TEST_F(Os2dImages, ATgaWithoutABitmapLeavesOnlyNilInPlaceOfItsArguments)
{
  struct Case {
    const char* what;
    int w, h;
  };
  // Besides the size too large for a buffer, a picture with no columns and one with no rows take
  // the same way out, with the same two lines.
  const Case cases[] = {{"65500 by 65500", 65500, 65500}, {"no columns", 0, 5}, {"no rows", 4, 0}};
  for (const Case& c : cases) {
    const std::string path = tempPath("nobitmap.tga");
    writeBytes(path, tgaHeader(2, c.w, c.h, 24, 0) + std::string(30, '\x10'));
    clearOutput();
    // Set to -1 beforehand, so a 0 afterwards was really assigned. An oversized TGA is a nil
    // answer with code 0, unlike an oversized JPEG, which returns -1.
    int rc = -1;
    EXPECT_EQ(call("_LDtga", {ITOO(7), pushString(path)}, &rc), NIL) << c.what;
    EXPECT_EQ(rc, 0) << c.what;
    // A push moves m.pp down by one, so one below the starting slot means one word is left: the
    // two arguments are gone and nil alone stands there.
    EXPECT_EQ(m.pp, envSlot_ - 1) << c.what;
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "tga : " + std::to_string(c.w) + "x" + std::to_string(c.h) + "\n"},
                                                {1, "Creation of graphical Buffer failed.\n"}}))
        << c.what;
  }
}

// ---- PNG -----------------------------------------------------------------------------------

class Os2dPng : public Os2dImages {
 protected:
  // The pair's layers as RGBA bytes and its background.
  std::string rgbaOf(int32_t pair, int32_t* background)
  {
    // The pair is an object of four words: the colour bitmap, the opacity bitmap, the background
    // and a transparent colour, which a loaded PNG leaves nil.
    const int32_t t = OTOP(pair);
    const ObjBitmapRecord c = record(MMfetch(&m, t, 0)), a = record(MMfetch(&m, t, 1));
    EXPECT_EQ(c.bitsPerPixel, 24);
    EXPECT_EQ(a.bitsPerPixel, 8);
    EXPECT_EQ(MMfetch(&m, t, 3), NIL);
    *background = OTOI(MMfetch(&m, t, 2));
    std::string out;
    for (int y = 0; y < c.height; y++)
      for (int x = 0; x < c.width; x++) {
        // The colour layer stores blue, green, red and the opacity layer one byte a pixel;
        // together they are put in PIL's order of red, green, blue, alpha.
        const uint8_t* p = c.row(y) + 3 * x;
        out += static_cast<char>(p[2]);
        out += static_cast<char>(p[1]);
        out += static_cast<char>(p[0]);
        out += static_cast<char>(a.row(y)[x]);
      }
    return out;
  }
};

TEST_F(Os2dPng, EveryKindOfPngLoadsAsPilDecodesIt)
{
  // Eleven pixels give rows that need padding in both layers and, at 1, 2 or 4 bits a sample, rows
  // that end inside a byte.
  const std::string source = ppmFile(11, 6);
  struct Case {
    const char* name;
    std::string make;  // a command writing $OUT
  };
  const std::string pil = "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n";
  // IN and OUT are placeholders for quoted paths. The ImageMagick commands leave out the bKGD
  // chunk, which it could otherwise write, so that the background of 0 expected below holds for
  // every case.
  const Case cases[] = {
      {"palette+trns", pil + "p = im.convert(\"P\", palette=Image.ADAPTIVE, colors=16)\np.info[\"transparency\"] = bytes(range(0, 256, 16))\n"
                                "p.save(sys.argv[2], transparency=bytes(range(0, 256, 16)))' IN OUT"},
      {"rgb", pil + "im.save(sys.argv[2])' IN OUT"},
      {"rgba", pil + "a = im.convert(\"RGBA\"); a.putalpha(im.convert(\"L\"))\na.save(sys.argv[2])' IN OUT"},
      {"grey", pil + "im.convert(\"L\").save(sys.argv[2])' IN OUT"},
      {"grey+alpha", pil + "im.convert(\"LA\").save(sys.argv[2])' IN OUT"},
      {"grey1", pil + "im.convert(\"1\").save(sys.argv[2])' IN OUT"},
      {"grey2", "convert IN -colorspace Gray -define png:color-type=0 -define png:bit-depth=2 -define png:exclude-chunk=bKGD OUT"},
      {"grey4", "convert IN -colorspace Gray -define png:color-type=0 -define png:bit-depth=4 -define png:exclude-chunk=bKGD OUT"},
      {"rgb16", "convert IN -depth 16 -define png:bit-depth=16 -define png:exclude-chunk=bKGD OUT"},
      {"rgba16", "convert IN -alpha set -channel A -fx 0.5 -depth 16 -define png:bit-depth=16 -define png:exclude-chunk=bKGD OUT"},
      {"interlaced", "convert IN -interlace PNG -define png:exclude-chunk=bKGD OUT"},
  };
  for (const Case& c : cases) {
    const std::string out = tempPath(std::string(c.name) + ".png");
    std::string command = c.make;
    // Only the first IN and the first OUT are replaced, so a command must not contain those
    // capitals earlier, for instance inside its Python text.
    command.replace(command.find("IN"), 2, "'" + source + "'");
    command.replace(command.find("OUT"), 3, "'" + out + "'");
    ASSERT_EQ(runTool(command + " 2>&1"), "") << c.name;
    // The writer kept the depth asked for (IHDR's bit depth at byte 24).
    const std::string name = c.name;
    const int depth = name.find("16") != std::string::npos ? 16 : name == "grey1" ? 1 : name == "grey2" ? 2 : name == "grey4" ? 4 : 8;
    // Byte 24 follows from 8 bytes of signature, 4 of length, 4 of type, 4 of width and 4 of
    // height. Without this check a writer that chose another depth would leave a case untested.
    EXPECT_EQ(fileBytes(out)[24], depth) << c.name;
    const int32_t pair = load("_LDalphaBitmap", out);
    ASSERT_NE(pair, NIL) << c.name << log();
    int32_t background = -1;
    EXPECT_EQ(rgbaOf(pair, &background), pilRgba(out)) << c.name;
    EXPECT_EQ(background, 0) << c.name;
  }
  const std::string plain = tempPath("rgb.png"), interlaced = tempPath("interlaced.png");
  // Interlacing changes only the order in which pixels are stored, so both files must decode
  // alike; this guards the reference itself.
  EXPECT_EQ(pilRgba(plain), pilRgba(interlaced));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{}));
}

TEST_F(Os2dPng, TheBackgroundChunkGivesTheBackgroundByDepthAndADamagedSignatureIsQuietlyNil)
{
  const std::string source = ppmFile(5, 4);
  const std::string pil = "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n";
  struct Case {
    const char* name;
    std::string make, chunk;
    int32_t background;
  };
  // A background is red + 256 * green + 65536 * blue. Of 16-bit samples the high byte counts: 1234
  // 5678 9abc gives 0x12, 0x56, 0x9a. Grey values are stretched to 255: 2 of 3 at two bits is 170,
  // 3 of 15 at four bits is 51, and 1 at one bit is white. A palette picture's chunk is an index,
  // and -2 marks that its colour must be looked up in the file.
  const Case cases[] = {
      {"rgb8", pil + "im.save(sys.argv[2])' IN OUT", "001000200030", 0x10 + 0x20 * 256 + 0x30 * 65536},
      {"rgb16", "convert IN -depth 16 -define png:bit-depth=16 -define png:exclude-chunk=bKGD OUT", "123456789abc", 0x12 + 0x56 * 256 + 0x9a * 65536},
      {"grey1", pil + "im.convert(\"1\").save(sys.argv[2])' IN OUT", "0001", 0xffffff},
      {"grey1-off", pil + "im.convert(\"1\").save(sys.argv[2])' IN OUT", "0000", 0},
      {"grey2", "convert IN -colorspace Gray -define png:color-type=0 -define png:bit-depth=2 -define png:exclude-chunk=bKGD OUT",
       "0002", 170 * 0x010101},
      {"grey4", "convert IN -colorspace Gray -define png:color-type=0 -define png:bit-depth=4 -define png:exclude-chunk=bKGD OUT",
       "0003", 51 * 0x010101},
      {"grey8", pil + "im.convert(\"L\").save(sys.argv[2])' IN OUT", "0042", 0x42 * 0x010101},
      {"palette", pil + "p = im.convert(\"P\", palette=Image.ADAPTIVE, colors=4)\np.save(sys.argv[2])' IN OUT", "01", -2},
  };
  for (const Case& c : cases) {
    const std::string out = tempPath(std::string(c.name) + "-bkgd.png");
    std::string command = c.make;
    command.replace(command.find("IN"), 2, "'" + source + "'");
    command.replace(command.find("OUT"), 3, "'" + out + "'");
    ASSERT_EQ(runTool(command + " 2>&1"), "") << c.name;
    // Added after the writer is done, so the chunk's bytes are exactly those in the table,
    // whatever the writer would have chosen.
    insertChunk(out, "bKGD", c.chunk);
    int32_t expected = c.background;
    if (expected == -2) {
      // The palette's entry 1, as PIL reads it.
      const std::string rgb = python("import sys\nfrom PIL import Image\np = Image.open(sys.argv[1]).getpalette()\n"
                                     "print(p[3] + 256 * p[4] + 65536 * p[5], end=\"\")",
                                     "'" + out + "'");
      // The palette is a flat list of red, green, blue, so entry 1 is at positions 3 to 5; the
      // program prints it already combined into one number.
      expected = std::stoi(rgb);
    }
    EXPECT_EQ(show("let _LDalphaBitmap _channel _P \"" + out + "\" -> p in _GETalphaBitmapBackground p"), std::to_string(expected)) << c.name;
  }
  const std::string damaged = tempPath("damaged.png");
  std::string bytes = fileBytes(tempPath("rgb8-bkgd.png"));
  // The second byte of a PNG signature is 'P', so this one change makes the signature wrong and
  // leaves the rest intact.
  bytes[1] = 'Q';
  writeBytes(damaged, bytes);
  // A file cut inside its image data fails in the decoder: nil, and
  // LeakSanitizer sees nothing of the decoder's left behind.
  const std::string cut = tempPath("cut.png");
  const std::string whole = fileBytes(tempPath("rgb8-bkgd.png"));
  // Keeps the name IDAT and 8 bytes of its data: the header is complete and decoding begins, then
  // runs out of input.
  writeBytes(cut, whole.substr(0, whole.find("IDAT") + 12));
  clearOutput();
  EXPECT_EQ(show("_LDalphaBitmap _channel _P \"" + cut + "\""), "nil");
  EXPECT_EQ(show("[(_LDalphaBitmap _channel _P \"" + damaged + "\") (_LDalphaBitmap _channel _P \"" + tempPath("none.png") +
                 "\") (_LDalphaBitmap nil _P \"" + damaged + "\")]"),
            "[nil nil nil]");
  // None of the four failures logs anything: cut data, a wrong signature, a missing file and a nil
  // channel.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{}));
}

// RGB rows are copied into the colour layer and RGBA rows split between
// the layers, whose padding stays zero.
TEST_F(Os2dPng, PngsOfEveryWidthFillBothLayersAsPilDecodesThem)
{
  const std::string pil = "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n";
  // Both row forms, with and without alpha, are each tried plain and interlaced, as interlaced
  // pictures arrive in several passes over the same rows. Very small sizes leave some of those
  // passes empty.
  const std::pair<const char*, std::string> kinds[] = {
      {"rgb", pil + "im.save(sys.argv[2])' IN OUT"},
      {"rgba", pil + "a = im.convert(\"RGBA\"); a.putalpha(im.convert(\"L\"))\na.save(sys.argv[2])' IN OUT"},
      {"interlaced rgb", "convert IN -interlace PNG -define png:exclude-chunk=bKGD OUT"},
      {"interlaced rgba", "convert IN -alpha set -channel A -fx 0.25 -interlace PNG -define png:exclude-chunk=bKGD OUT"},
  };
  for (const auto& [w, h] : kSizes) {
    const std::string source = ppmFile(w, h);
    for (const auto& [kind, make] : kinds) {
      const std::string what = std::to_string(w) + "x" + std::to_string(h) + " " + kind, out = tempPath("every.png");
      std::string command = make;
      command.replace(command.find("IN"), 2, "'" + source + "'");
      command.replace(command.find("OUT"), 3, "'" + out + "'");
      ASSERT_EQ(runTool(command + " 2>&1"), "") << what;
      const int32_t pair = load("_LDalphaBitmap", out);
      ASSERT_NE(pair, NIL) << what << log();
      int32_t background = -1;
      EXPECT_EQ(rgbaOf(pair, &background), pilRgba(out)) << what;
      // The two layers pad differently: at a width of 5 the colour row is 15 bytes of 16 and the
      // opacity row 5 of 8, so each is checked with its own record.
      for (int layer = 0; layer < 2; layer++) {
        const ObjBitmapRecord r = record(MMfetch(&m, OTOP(pair), layer));
        const std::vector<uint8_t> bytes = pixels(r);
        for (int y = 0; y < r.height; y++)
          for (int at = r.width * r.bytesPerPixel; at < r.bytesPerLine; at++)
            EXPECT_EQ(bytes[static_cast<size_t>(y * r.bytesPerLine + at)], 0) << what << " layer " << layer;
      }
    }
  }
}

// ---- pairs ---------------------------------------------------------------------------------

// Script helpers: a pair from a colour bitmap filled with c and an opacity
// bitmap filled with a (nil for none).
const std::string kPairs =
    "fun filled(w, h, c) = _FILLbitmap _CRbitmap _channel w h c;;\n"
    "fun op(w, h, a) = _FILLbitmap8 _CRbitmap8 _channel w h a;;\n"
    "fun pair(w, h, c, a) = _CRalphaBitmap _channel (filled w h c) (if a == nil then nil else op w h a) 0 nil;;\n"
    "fun opac(p, x, y) = let _GETalphaBitmaps p -> [_ o] in let _GETbitmap8 o -> s in "
    "_byte s (y * ((((let _GETbitmap8Size o -> [w _] in w) + 3) >> 2) << 2) + x);;\n"
    "fun colour(p, x, y) = let _GETalphaBitmaps p -> [c _] in px24 c x y;;\n";

// Pins the exact results of blending, where a changed rounding shows up as a difference of one.
// The same blend is not rounded alike in the plain and the stretched copy, so each has its own
// expected value and neither can stand in for the other.
TEST_F(Os2dImages, BlendsFollowTheirIntegerRules)
{
  // Opacity 128 of 200 over 100; of 0 over 200 (unsigned quotient and
  // signed division agree); opacity 51 of 0 over 5: 5 unstretched, 4 stretched.
  EXPECT_EQ(show(kPairs.substr(0, 0) + "0") , "0");
  // Colours keep red in the low byte, so 200 is [200 0 0]. Opacity 128 of 200 over 100 adds 100 *
  // 128 / 255 = 50.2 and gives 150. Opacity 51 is a fifth of 255, and a fifth of the difference of
  // 5 is 1: the stretched copy goes down to 4, the plain one stays at 5.
  const std::string body =
      "[(px24 (_CPalphaBitmap (filled 1 1 100) 0 0 (pair 1 1 200 128) 0 0 1 1) 0 0) "
      "(px24 (_CPalphaBitmap (filled 1 1 200) 0 0 (pair 1 1 0 128) 0 0 1 1) 0 0) "
      "(px24 (_SCPalphaBitmap (filled 1 1 200) 0 0 0 0 (pair 1 1 0 128) 0 0 0 0) 0 0) "
      "(px24 (_CPalphaBitmap (filled 1 1 5) 0 0 (pair 1 1 0 51) 0 0 1 1) 0 0) "
      "(px24 (_SCPalphaBitmap (filled 1 1 5) 0 0 0 0 (pair 1 1 0 51) 0 0 0 0) 0 0)]";
  // kPairs calls px24 without defining it, so kBitmapHelpers goes in front of it here and in the
  // programs below.
  EXPECT_EQ(run(kBitmapHelpers + kPairs + "fun main() = " + body + ";;"),
            "[[150 0 0] [100 0 0] [100 0 0] [5 0 0] [4 0 0]]");
  // Composite of opacity 128 over opacity 0 and over 128.
  EXPECT_EQ(run(kBitmapHelpers + kPairs +
                "fun main() = let pair 1 1 0 0 -> d in let pair 1 1 0 128 -> e in let pair 1 1 200 128 -> s in "
                "(_MGalphaBitmap d 0 0 s 0 0 1 1; _MGalphaBitmap e 0 0 s 0 0 1 1; "
                "[(colour d 0 0) (opac d 0 0) (opac e 0 0)]);;"),
            "[[100 0 0] 128 191]");
  // The pair's size is the area both layers cover; parts are stored as given.
  EXPECT_EQ(run(kBitmapHelpers + kPairs +
                "fun main() = let _CRalphaBitmap _channel (filled 10 8 0) (op 8 10 0) 7 nil -> p in "
                "[(_GETalphaBitmapSize p) (_GETalphaBitmapBackground p) (_SETalphaBitmapTransparency p 255) "
                "(_GETalphaBitmapTransparency p) (_SETalphaBitmapTransparency p nil) (_GETalphaBitmapTransparency p) "
                "(_SETalphaBitmapBackground p nil) (_GETalphaBitmapBackground p) (_SETalphaBitmapBackground nil 1) "
                "(_GETalphaBitmapSize nil) (_GETalphaBitmaps nil) (_DSalphaBitmap p) (_GETalphaBitmaps p) "
                "(_DSalphaBitmap nil)];;"),
            "[[8 8] 7 1 255 1 nil 1 nil 0 nil nil 0 [nil nil] nil]");
  // Nothing above logs, not even the calls on nil or on the destroyed pair. Setters answer 1, or 0
  // for a nil pair; a background or transparent colour set to nil reads back as nil; and a
  // destroyed pair still answers, with nil for both layers.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{}));
}

// Both originals are refilled after the pair is made, and the pair still shows 1 and 9. A pixel
// written through the layer got from the pair does show in it, as 4, so that layer is the pair's
// own and not another copy; the last 0 confirms it is not the original bitmap.
TEST_F(Os2dImages, APairHoldsCopiesWhileItsPartsAreItsOwnLayers)
{
  EXPECT_EQ(run(kBitmapHelpers + kPairs +
                "fun main() = let filled 2 2 1 -> c in let op 2 2 9 -> o in let _CRalphaBitmap _channel c o 0 nil -> p in "
                "(_FILLbitmap c 2; _FILLbitmap8 o 3; let _GETalphaBitmaps p -> [l m] in "
                "(_PUTpixel24 l 0 0 4; [(colour p 0 0) (colour p 1 1) (opac p 1 1) (px24 c 0 0) l == c]));;"),
            "[[4 0 0] [1 0 0] 9 [2 0 0] 0]");
}

// In the first case red is 255 and green 65280. The red source pixel falls on x = 1 and is
// skipped, green lands on x = 2, and the last would be x = 3, outside the row. In the stretched
// case the end coordinates are inclusive, so 0 to 1 covers two pixels. The left one has opacity 0
// and contributes nothing: 200 * 128 / 255 gives 100. The right one has no opacity byte and blends
// as opaque: 100 + 50 = 150.
TEST_F(Os2dImages, TheTransparentColourIsSkippedAndClipsKeepEveryPixelInsideBothLayers)
{
  // A 3 by 1 source: red, green, red, with red transparent; copied to x = 1 of
  // a 3 by 1 grey destination, so its last pixel falls outside.
  EXPECT_EQ(run(kBitmapHelpers + kPairs +
                "fun main() = let filled 3 1 255 -> c in (_PUTpixel24 c 1 0 65280; "
                "let _CRalphaBitmap _channel c nil 0 255 -> p in let filled 3 1 0x808080 -> d in "
                "(_CPalphaBitmap d 1 0 p 0 0 3 1; row24 d 0));;"),
            "\"" + std::to_string(0x808080) + " " + std::to_string(0x808080) + " 65280 \"");
  // A stretched composite into a pair whose opacity layer is smaller than
  // its colour layer: outside it the destination counts as opaque.
  EXPECT_EQ(run(kBitmapHelpers + kPairs +
                "fun main() = let _CRalphaBitmap _channel (filled 2 1 100) (op 1 1 0) 0 nil -> d in "
                "let pair 1 1 200 128 -> s in let _SMGalphaBitmap d 0 0 1 0 s 0 0 0 0 -> r in "
                "[(r == (let _GETalphaBitmaps d -> [c _] in c)) (colour d 0 0) (colour d 1 0) (opac d 0 0)];;"),
            "[1 [100 0 0] [150 0 0] 128]")
      << log();
  // A composite into a pair without an opacity layer blends as onto a bitmap.
  EXPECT_EQ(run(kBitmapHelpers + kPairs +
                "fun main() = let pair 1 1 100 nil -> d in (_MGalphaBitmap d 0 0 (pair 1 1 200 128) 0 0 1 1; colour d 0 0);;"),
            "[150 0 0]");
}

}  // namespace
