// Blob detectors: owned by the AR manager, reached through their objects'
// pointer blocks. The natives only convert the detector's last answer.
#include <cmath>
#include <cstdlib>
#include <exception>
#include <vector>

#include "plugins/bitmaptoolkit/ar/blob_detector.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar_natives/ar_natives.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"

namespace {

// Element i of a tuple word; nil for nil, or past the block's end (a raw
// word shorter than its script type).
int32_t elementOf(Mmachine* m, int32_t tuple, int i)
{
  if (!ISREF(tuple) || ww.MMsize(m, OTOP(tuple)) <= i) return NIL;
  return ww.MMfetch(m, OTOP(tuple), i);
}

// The absolute value of an integer word, or the default for nil.
int intOr(int32_t w, int fallback) { return w == NIL ? fallback : std::abs(OTOI(w)); }
// A filter's switch: on for a positive integer only.
bool switchedOn(int32_t w) { return w != NIL && OTOI(w) > 0; }

// A filter tuple [on min max] over its defaults.
void filterOf(Mmachine* m, int32_t tuple, bool& on, float& low, float& high, bool integers)
{
  on = switchedOn(elementOf(m, tuple, 0));
  for (int i = 1; i <= 2; i++) {
    const int32_t w = elementOf(m, tuple, i);
    float& v = i == 1 ? low : high;
    if (w != NIL) v = integers ? static_cast<float>(std::abs(OTOI(w))) : std::fabs(OTOF(w));
  }
}

// The detector a value word holds; null for nil or a cleared block.
ArBlobDetector* detectorOf(Mmachine* m, int32_t word)
{
  return static_cast<ArBlobDetector*>(ww.MMreadPointer(m, word));
}

// Abandons what a native pushed above its first argument: nil and -1.
int outOfMemory(Mmachine* m, int32_t first)
{
  m->pp = first;
  ww.MMset(m, 0, NIL);
  return -1;
}

}  // namespace

int destroyBlobObj(Mmachine* m, int64_t, int32_t value)
{
  // After unload the manager has deleted every detector already.
  ArBlobDetector* detector = detectorOf(m, value);
  if (ArManager* manager = ArManager::Existing(); manager && detector) manager->RemoveBlobDetector(detector);
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "BlobDetector destroyed.\n");
  return 0;
}

int _CRblobDetector(Mmachine* m)
{
  const int32_t inertia = ww.MMpull(m);
  const int32_t convexity = ww.MMpull(m);
  const int32_t colour = ww.MMpull(m);
  const int32_t circularity = ww.MMpull(m);
  const int32_t area = ww.MMpull(m);
  const int32_t thresholds = ww.MMpull(m);
  ww.MMpull(m);  // not used
  const int32_t distance = ww.MMpull(m);

  cv::SimpleBlobDetector::Params p;
  p.thresholdStep = static_cast<float>(intOr(elementOf(m, thresholds, 0), 10));
  // OpenCV loops forever on a step of 0.
  if (p.thresholdStep == 0) p.thresholdStep = 1;
  p.minThreshold = static_cast<float>(intOr(elementOf(m, thresholds, 1), 50));
  p.maxThreshold = static_cast<float>(intOr(elementOf(m, thresholds, 2), 220));
  p.minRepeatability = 1;
  p.minDistBetweenBlobs = static_cast<float>(intOr(distance, 10));
  p.filterByColor = switchedOn(elementOf(m, colour, 0));
  p.blobColor = static_cast<uchar>(intOr(elementOf(m, colour, 1), 0));
  p.minArea = 25;
  p.maxArea = 5000;
  filterOf(m, area, p.filterByArea, p.minArea, p.maxArea, true);
  p.minCircularity = 0.8f;
  p.maxCircularity = 1;
  filterOf(m, circularity, p.filterByCircularity, p.minCircularity, p.maxCircularity, false);
  p.minConvexity = 0.95f;
  p.maxConvexity = 1;
  filterOf(m, convexity, p.filterByConvexity, p.minConvexity, p.maxConvexity, false);
  p.minInertiaRatio = 0.1f;
  p.maxInertiaRatio = 1;
  filterOf(m, inertia, p.filterByInertia, p.minInertiaRatio, p.maxInertiaRatio, false);

  ArManager* manager = ArManager::GetInstance();
  ArBlobDetector* detector = nullptr;
  try {
    // Its thread starts here, which may fail.
    detector = manager->AddBlobDetector(p);
  } catch (const std::exception& e) {
    BTlogError("_CRblobDetector", e.what());
  }
  if (!detector) {
    ww.MMechostr(16, "Failed to create blob detector\n");
    return ARanswerNil(m, 0);
  }
  return ARnewObject(m, ARtypes.OBJBLOBDETECTORKIVO, detector, [&] { manager->RemoveBlobDetector(detector); });
}

int _DSblobDetector(Mmachine* m) { return ARdeleteObject(m, ARtypes.OBJBLOBDETECTORKIVO); }

int _GETdetectedBlobs(Mmachine* m)
{
  ArBlobDetector* detector = detectorOf(m, ww.MMget(m, 0));
  if (!detector) return ARanswerNil(m, 0);
  const std::vector<cv::Point3f> dots = detector->GetLastDotList();
  if (dots.empty()) return ARanswerNil(m, 0);
  // Every tuple, then the list's cells from its end, on the stack, where
  // a collection finds them.
  const int32_t first = m->pp;
  for (const cv::Point3f& d : dots) {
    if (ww.MMpush(m, ITOO(ARtruncated(d.x))) != 0 || ww.MMpush(m, ITOO(ARtruncated(d.y))) != 0 ||
        ww.MMpush(m, FTOO(d.z)) != 0 || ww.MMpush(m, ITOO(3)) != 0 || ww.MBdeftab(m) != 0)
      return outOfMemory(m, first);
  }
  if (ww.MMpush(m, NIL) != 0) return outOfMemory(m, first);
  for (size_t i = 0; i < dots.size(); i++)
    if (ww.MMpush(m, ITOO(2)) != 0 || ww.MBdeftab(m) != 0) return outOfMemory(m, first);
  const int32_t list = ww.MMpull(m);
  ww.MMset(m, 0, list);
  return 0;
}

int _GETblobDetectorSize(Mmachine* m)
{
  ArBlobDetector* detector = detectorOf(m, ww.MMget(m, 0));
  if (!detector) return ARanswerNil(m, 0);
  const cv::Size size = detector->GetLastBufferSize();
  const int32_t t = ww.MMmalloc(m, 2, MM_VALUES);
  if (t < 0) return outOfMemory(m, m->pp);
  ww.MMstore(m, t, 0, ITOO(size.width));
  ww.MMstore(m, t, 1, ITOO(size.height));
  ww.MMset(m, 0, PTOO(t));
  return 0;
}
