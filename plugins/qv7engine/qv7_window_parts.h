// What a render window owns besides its renderer window: the stereo output
// and the colour-ID picking buffer. Until the stereo and picking parts are
// built, each keeps the state scripts set and records every call it gets,
// in order, as one line of text (the tests read the record).
#pragma once
#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <string>
#include <utility>
#include <vector>

namespace QV7 {

class SWindow;
class SViewPort;

// The calls a stand-in got, as "Name a b ...".
class SCallRecord {
 public:
  const std::vector<std::string>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

 protected:
  template <typename... A>
  void record(const char* name, const A&... args)
  {
    std::string line = name;
    ((line += " " + text(args)), ...);
    calls_.push_back(line);
  }

 private:
  static std::string text(bool b) { return b ? "1" : "0"; }
  static std::string text(int v) { return std::to_string(v); }
  static std::string text(unsigned v) { return std::to_string(v); }
  static std::string text(float v);
  static std::string text(const std::string& s) { return s; }
  static std::string text(const Ogre::Vector2& v) { return text(v.x) + "," + text(v.y); }
  static std::string text(const Ogre::Vector4& v);
  static std::string text(const Ogre::Matrix4& m);
  static std::string text(const std::pair<int, int>& p) { return text(p.first) + "," + text(p.second); }
  std::vector<std::string> calls_;
};

// One window's stereo output: mode 0 and eye spacing 0.06 at start.
class StereoManager : public SCallRecord {
 public:
  explicit StereoManager(SWindow* window) : window_(window) {}
  virtual ~StereoManager() = default;

  void SetStereoMode(int mode)
  {
    record("SetStereoMode", mode);
    mode_ = mode;
  }
  int GetStereoMode() const { return mode_; }
  void SetEyesSpacing(float s)
  {
    record("SetEyesSpacing", s);
    spacing_ = s;
  }
  float GetEyesSpacing() const { return spacing_; }
  void SetRotateView(bool on)
  {
    record("SetRotateView", on);
    rotate_ = on;
  }
  bool GetRotateView() const { return rotate_; }
  void SetProjectionOffset(float v) { record("SetProjectionOffset", v); }
  void SetAspectRatio(float v) { record("SetAspectRatio", v); }
  void SetFOVy(float v) { record("SetFOVy", v); }
  void SetDistortion(bool on, const Ogre::Vector4& p) { record("SetDistortion", on, p); }
  void SetChromaticAbCorrection(bool on, const Ogre::Vector4& p) { record("SetChromaticAbCorrection", on, p); }
  void SetCustomProjectonMatrix(bool on, const Ogre::Matrix4& left, const Ogre::Matrix4& right)
  {
    record("SetCustomProjectonMatrix", on, left, right);
    custom_ = on;
    left_ = left;
    right_ = right;
  }
  void GetCustomProjectonMatrix(bool& on, Ogre::Matrix4& left, Ogre::Matrix4& right) const
  {
    on = custom_;
    left = left_;
    right = right_;
  }
  void SetTimeWarpMatrix(const Ogre::Matrix4& a, const Ogre::Matrix4& b, const Ogre::Matrix4& c,
                         const Ogre::Matrix4& d)
  {
    record("SetTimeWarpMatrix", a, b, c, d);
  }
  void SetStereoMeshUVConfig(const Ogre::Vector2& a, const Ogre::Vector2& b, const Ogre::Vector2& c,
                             const Ogre::Vector2& d)
  {
    record("SetStereoMeshUVConfig", a, b, c, d);
  }
  void SetStereoMeshRttSize(const std::pair<int, int>& left, const std::pair<int, int>& right)
  {
    record("SetStereoMeshRttSize", left, right);
  }
  void SetStereoWindow(const std::pair<int, int>& position, const std::pair<int, int>& size, int monitor, bool on)
  {
    record("SetStereoWindow", position, size, monitor, on);
  }
  // The eye textures' identifiers: none until the stereo part draws eyes.
  std::pair<unsigned, unsigned> GetStereoTextures() const { return {0, 0}; }
  std::pair<std::pair<int, int>, std::pair<int, int>> GetStereoViewportSize() const { return {{0, 0}, {0, 0}}; }
  void SetStereoMeshLeft(const std::vector<Ogre::Vector3>& positions, const std::vector<std::vector<Ogre::Vector2>>&,
                         const std::vector<float>&, const std::vector<float>&, const std::vector<unsigned>& indices)
  {
    record("SetStereoMeshLeft", static_cast<int>(positions.size()), static_cast<int>(indices.size()));
  }
  void SetStereoMeshRight(const std::vector<Ogre::Vector3>& positions, const std::vector<std::vector<Ogre::Vector2>>&,
                          const std::vector<float>&, const std::vector<float>&, const std::vector<unsigned>& indices)
  {
    record("SetStereoMeshRight", static_cast<int>(positions.size()), static_cast<int>(indices.size()));
  }
  SWindow* GetWindow() const { return window_; }

 private:
  SWindow* window_;
  int mode_ = 0;
  float spacing_ = 0.06f;
  bool rotate_ = false;
  bool custom_ = false;
  Ogre::Matrix4 left_ = Ogre::Matrix4::IDENTITY, right_ = Ogre::Matrix4::IDENTITY;
};

// A render window's colour-ID picking buffer. Each construction counts, so
// that a test sees when a buffer was made again.
class SSubEntitySelectorBuffer : public SCallRecord {
 public:
  SSubEntitySelectorBuffer(SWindow* window, bool depth) : window_(window), depth_(false)
  {
    (void)depth;
    Made()++;
  }
  virtual ~SSubEntitySelectorBuffer() = default;
  void AddViewport(SViewPort*) { record("AddViewport"); }
  void RemoveViewport(SViewPort*) { record("RemoveViewport"); }
  void UpdateBufferSize(bool force) { record("UpdateBufferSize", force); }
  void DestroyBuffers() { record("DestroyBuffers"); }
  void CreateBuffers() { record("CreateBuffers"); }
  bool UseDepthBuffer() const { return depth_; }
  SWindow* GetWindow() const { return window_; }
  static int& Made()
  {
    static int made = 0;
    return made;
  }

 private:
  SWindow* window_;
  bool depth_;
};

}  // namespace QV7
