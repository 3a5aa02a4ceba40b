// The toolkit's own text renderer for file fonts: one FreeType face per
// renderer, Latin-1 text shaped by HarfBuzz into glyph indices, glyph images
// from a FreeType image cache, drawn into 8-bit matrices blended, one-bit or
// hollow.
//
// Invariants: the cache manager, its image cache, the face and the HarfBuzz
// objects are only touched by the thread that calls the renderer; the glyph
// blits of one line run on the image library's worker threads and read only
// glyph bitmaps whose cache nodes the calling thread holds until they end.
// Every failed check raises cv::Exception (code -215) whose `err` is the
// condition text.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <hb.h>

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cv {
namespace freetype {

class FreeTypeFont : public Algorithm {
public:
    virtual bool loadFontData(String fontFileName, int idx) = 0;
    virtual bool loadFontData(char* pBuf, size_t bufSize, int idx) = 0;
    virtual void setSplitNumber(int num) = 0;
    virtual void putText(InputOutputArray img, const String& text, Point org, int fontHeight,
                         Scalar color, int thickness, int line_type, bool bottomLeftOrigin) = 0;
    virtual Size getTextSize(const String& text, int fontHeight, int thickness, int* baseLine) = 0;
};

Ptr<FreeTypeFont> createFreeTypeFont();

// Latin-1 bytes to UTF-8: bytes from 0x80 become two bytes.
std::string latin1ToUtf8(const std::string& text);

// One glyph to blit: its cached bitmap glyph, the pen position, the node that
// keeps it alive and the manager that owns the node.
struct drawGlyph {
    FT_Glyph glyph = nullptr;
    int64_t x = 0;
    int64_t y = 0;
    FTC_Node anode = nullptr;
    FTC_Manager manager = nullptr;
};

// Points of one glyph outline as pixels, one open polyline per contour. The
// outline is in FreeType's 26.6 units with y up; it is flipped (y down) and
// moved by (offsetX, offsetY) 26.6 units, all in 64 bits, and a point v
// becomes floor((v + 32) / 64). Each conic and cubic adds splitNumber + 1
// points. Returns false when FreeType refuses the outline.
bool flattenOutline(const FT_Outline& outline, int64_t offsetX, int64_t offsetY, int splitNumber,
                    std::vector<std::vector<Point>>& polylines);

class FreeTypeFontImpl : public FreeTypeFont {
public:
    // memory: FreeType's allocator under this renderer (nullptr: malloc).
    explicit FreeTypeFontImpl(FT_Memory memory = nullptr);
    ~FreeTypeFontImpl() override;
    FreeTypeFontImpl(const FreeTypeFontImpl&) = delete;
    FreeTypeFontImpl& operator=(const FreeTypeFontImpl&) = delete;

    // A path that is not a regular file (a FIFO, a device, a directory) is
    // refused with "%s : not a regular file" before FreeType opens it.
    bool loadFontData(String fontFileName, int idx) override;
    bool loadFontData(char* pBuf, size_t bufSize, int idx) override;
    void setSplitNumber(int num) override;
    void putText(InputOutputArray img, const String& text, Point org, int fontHeight,
                 Scalar color, int thickness, int line_type, bool bottomLeftOrigin) override;
    Size getTextSize(const String& text, int fontHeight, int thickness, int* baseLine) override;

    // Glyph indices of a converted (UTF-8) text, in buffer order.
    std::vector<unsigned> shape(const std::string& utf8);

private:
    static FT_Error Face_Requester(FTC_FaceID face_id, FT_Library library,
                                   FT_Pointer request_data, FT_Face* aface);
    bool finishLoad(FT_Error opened);
    void closeFace();
    void setPixelSize(int fontHeight);
    void putTextBitmapBlend(Mat& img, const std::string& text, Point org, int fontHeight,
                            Scalar color, int thickness, bool bottomLeftOrigin);
    void putTextBitmapMono(Mat& img, const std::string& text, Point org, int fontHeight,
                           Scalar color, int thickness, bool bottomLeftOrigin);
    void putTextBitmap(Mat& img, const std::string& text, Point org, int fontHeight,
                       Scalar color, bool bottomLeftOrigin, bool blend);
    void putTextOutline(Mat& img, const std::string& text, Point org, int fontHeight,
                        Scalar color, int thickness, int line_type, bool bottomLeftOrigin);

    FT_Library mLibrary = nullptr;
    FT_MemoryRec_ mMemory{};  // the library's allocator: cleared blocks
    FTC_Manager mManager = nullptr;
    FTC_ImageCache mImageCache = nullptr;
    FTC_ImageTypeRec mImageType{};
    FT_Face mFace = nullptr;
    // The renderer's own size object on the face (freed with the face).
    FT_Size mFaceSize = nullptr;
    int mFaceSizeHeight = -1;  // the pixel height set on it, -1 for none
    hb_buffer_t* mHbBuffer = nullptr;
    bool mIsFaceAvailable = false;
    int mSplitNumber = 16;
    hb_font_t* mHbFont = nullptr;
};

}  // namespace freetype
}  // namespace cv
