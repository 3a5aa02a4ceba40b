// The fiducial marker, and the base of every AR marker: what scripts read
// of a tracked marker (camera-space pose, image position and apparent
// size, orientation, visibility), its four image corners, its printed
// size and its kind. A worker thread writes it through Update while the VM
// thread reads it: the pose lock guards every field below it, and an
// update writes the whole pose under one hold, so a reader sees the old
// pose or the new one, never a mix.
#pragma once
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/camera_param.h"
#include "plugins/bitmaptoolkit/ar/pose_utils.h"

// One detection of a fiducial marker: its dictionary id and its image
// corners, clockwise from the printed marker's top-left.
struct ArMarkerDetection {
  int id = -1;
  std::vector<cv::Point2f> corners;
};

class ArMarker {
 public:
  enum MarkerType : int32_t {
    MARKER_TYPE_FIDUCIAL = 0,
    MARKER_TYPE_PICTURE = 1,
    MARKER_TYPE_FACE = 2,
    MARKER_TYPE_NFT = 3,
  };

  ArMarker(unsigned id, float size, MarkerType kind);
  virtual ~ArMarker() = default;
  ArMarker(const ArMarker&) = delete;
  ArMarker& operator=(const ArMarker&) = delete;

  unsigned GetID() const { return id_; }
  MarkerType GetType() const { return kind_; }

  Vector3 GetPosition();
  Vector3 GetPixelPosition();
  BtQuaternion GetOrientation();
  float GetSize();
  bool IsVisible();
  std::vector<cv::Point2f> GetCorners();

  void SetSize(float size);
  void SetPosition(const Vector3& p);
  void SetPixelPosition(const Vector3& p);
  void SetOrientation(const BtQuaternion& q);
  void SetVisible(bool visible);
  // The first four points; fewer than four change nothing.
  void SetCoords(const std::vector<cv::Point2f>& points);

  // Applies one detection with the camera's intrinsics and offset. A size
  // that is not positive, or a pose that cannot be computed, leaves the
  // marker as it was.
  void Update(const ArCameraParam& camera, const ArMarkerDetection& detection, bool mirror);
  // Outline, corner squares and id into a colour frame; nothing unless the
  // marker has four corners.
  void Draw(cv::Mat& image);
  // The printable 8-bit image of a fiducial marker, 7 cells of size / 4
  // pixels a side (the code inside a one-cell black border); empty for the
  // other kinds or a size the image cannot be drawn at.
  cv::Mat GetMarkerBitmap(int size) const;

  // Turns the rotation r (3x1 CV_32F) by a quarter turn about its own x
  // axis, so that its y axis, not its z axis, leaves the marker's plane.
  static void rotateXAxis(cv::Mat& r);

 protected:
  const unsigned id_;
  const MarkerType kind_;
  std::mutex poseLock_;
  // Held by the picture and face markers over a whole update of theirs.
  std::mutex updateLock_;
  Vector3 position_;
  Vector3 pixelPosition_;
  BtQuaternion orientation_;
  bool visible_ = false;
  // The picture marker's status flags.
  bool found_ = false, tracked_ = false;
  float size_;
  std::vector<cv::Point2f> corners_;
};
