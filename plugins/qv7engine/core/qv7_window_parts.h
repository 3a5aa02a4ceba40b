// What a render window owns besides its renderer window and its picking
// buffer: the stereo output. Until the stereo part is built, it keeps the
// state scripts set and records every call it gets, in order, as one line
// of text (the tests read the record).
#pragma once
#include <OgreException.h>
#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace QV7 {

// Stands in for a render window's stereo output. Calls reach StereoManager and are written to the
// record it inherits from SCallRecord. The value setters then store what they were given, and the
// getters read it back. The order inside a setter matters: record, then a possible forced failure,
// then the store, so a failed call shows in the record but leaves the old state. Calls that name a
// viewport are only recorded, apart from the list of registered ones. The window and viewports are
// held as plain pointers and not owned.
class SWindow;
class SViewPort;

// The calls a stand-in got, as "Name a b ...".
class SCallRecord {
 public:
  const std::vector<std::string>& Calls() const { return calls_; }
  // Empties only the record. Values a StereoManager has stored stay as they are, so a test can set
  // up state, clear, and then look at the later calls alone.
  void ClearCalls() { calls_.clear(); }

 protected:
  template <typename... A>
  void record(const char* name, const A&... args)
  {
    // The fold runs left to right, so arguments appear in call order, each after one space. A call
    // with mode 2 gives "SetStereoMode 2", and one without arguments gives the bare name.
    std::string line = name;
    ((line += " " + text(args)), ...);
    calls_.push_back(line);
  }

 private:
  static std::string text(bool b) { return b ? "1" : "0"; }
  static std::string text(int v) { return std::to_string(v); }
  static std::string text(unsigned v) { return std::to_string(v); }
  static std::string text(float v);
  // Pass a std::string here, not a string literal: a char pointer converts to bool before it
  // converts to std::string, so a literal would be recorded as "1".
  static std::string text(const std::string& s) { return s; }
  static std::string text(const Ogre::Vector2& v) { return text(v.x) + "," + text(v.y); }
  static std::string text(const Ogre::Vector4& v);
  static std::string text(const Ogre::Matrix4& m);
  static std::string text(const std::pair<int, int>& p) { return text(p.first) + "," + text(p.second); }
  std::vector<std::string> calls_;
};

// One distortion mesh as the manager was given it: parallel per-vertex
// lists and the triangle indices.
struct StereoMesh {
  // StereoManager fills this struct by a brace list in member order, so moving a member means
  // changing both mesh setters too.
  std::vector<Ogre::Vector3> positions;
  std::vector<std::vector<Ogre::Vector2>> uvs;
  std::vector<float> a, b;
  std::vector<unsigned> indices;
  // Tells a mesh that was handed over, even with empty lists, from one that was never given.
  bool set = false;
};

// One window's stereo output: mode 0 and eye spacing 0.06 at start. Until
// the stereo output is built it keeps every value it is given and answers
// its getters from them. A call named by FailCall throws the renderer's
// exception instead, so that callers' failure paths can be seen.
class StereoManager : public SCallRecord {
 public:
  using Size = std::pair<int, int>;
  explicit StereoManager(SWindow* window) : window_(window) {}
  virtual ~StereoManager() = default;

  // The name stays armed until another FailCall replaces it, so a repeated call fails each time.
  // It works only for setters that go through enter; the viewport calls use record directly and do
  // not throw from here.
  void FailCall(const std::string& name) { failing_ = name; }

  void SetStereoMode(int mode) { keep("SetStereoMode", mode_, mode); }
  int GetStereoMode() const { return mode_; }
  void SetEyesSpacing(float s) { keep("SetEyesSpacing", spacing_, s); }
  float GetEyesSpacing() const { return spacing_; }
  void SetRotateView(bool on) { keep("SetRotateView", rotate_, on); }
  bool GetRotateView() const { return rotate_; }
  void SetProjectionOffset(float v) { keep("SetProjectionOffset", offset_, v); }
  float GetProjectionOffset() const { return offset_; }
  void SetAspectRatio(float v) { keep("SetAspectRatio", aspect_, v); }
  float GetAspectRatio() const { return aspect_; }
  void SetFOVy(float v) { keep("SetFOVy", fovy_, v); }
  float GetFOVy() const { return fovy_; }
  void SetDistortion(bool on, const Ogre::Vector4& p)
  {
    enter("SetDistortion", on, p);
    distortionOn_ = on;
    distortion_ = p;
  }
  bool GetDistortion(Ogre::Vector4& p) const
  {
    // The parameters are written out even when the effect is off, so the caller must look at the
    // returned flag. Before any set they are zero.
    p = distortion_;
    return distortionOn_;
  }
  void SetChromaticAbCorrection(bool on, const Ogre::Vector4& p)
  {
    enter("SetChromaticAbCorrection", on, p);
    chromAbOn_ = on;
    chromAb_ = p;
  }
  bool GetChromaticAbCorrection(Ogre::Vector4& p) const
  {
    p = chromAb_;
    return chromAbOn_;
  }
  void SetCustomProjectonMatrix(bool on, const Ogre::Matrix4& left, const Ogre::Matrix4& right)
  {
    enter("SetCustomProjectonMatrix", on, left, right);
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
    enter("SetTimeWarpMatrix", a, b, c, d);
    // The list is empty until the first successful call and holds exactly four matrices, in
    // argument order, from then on. Readers of the getter must allow for the empty case.
    timeWarp_ = {a, b, c, d};
  }
  const std::vector<Ogre::Matrix4>& GetTimeWarpMatrix() const { return timeWarp_; }
  void SetStereoMeshUVConfig(const Ogre::Vector2& a, const Ogre::Vector2& b, const Ogre::Vector2& c,
                             const Ogre::Vector2& d)
  {
    enter("SetStereoMeshUVConfig", a, b, c, d);
    uvConfig_ = {a, b, c, d};
  }
  const std::vector<Ogre::Vector2>& GetStereoMeshUVConfig() const { return uvConfig_; }
  void SetStereoMeshRttSize(const Size& left, const Size& right)
  {
    enter("SetStereoMeshRttSize", left, right);
    rttSize_ = {left, right};
  }
  std::pair<Size, Size> GetStereoMeshRttSize() const { return rttSize_; }
  // Opens (on) or closes the second, full-screen window "STEREO".
  void SetStereoWindow(const Size& position, const Size& size, int monitor, bool on)
  {
    enter("SetStereoWindow", position, size, monitor, on);
    windowPosition_ = position;
    windowSize_ = size;
    monitor_ = monitor;
    windowOn_ = on;
  }
  bool GetStereoWindow(Size& position, Size& size, int& monitor) const
  {
    // All three outputs are overwritten whether the window is on or not. Before any
    // SetStereoWindow they come back as 0,0 and 0,0 and monitor 0, with false returned.
    position = windowPosition_;
    size = windowSize_;
    monitor = monitor_;
    return windowOn_;
  }
  // The eye textures' identifiers: none until the stereo part draws eyes.
  std::pair<unsigned, unsigned> GetStereoTextures() const { return {0, 0}; }
  std::pair<Size, Size> GetStereoViewportSize() const { return {{0, 0}, {0, 0}}; }
  void SetStereoMeshLeft(const std::vector<Ogre::Vector3>& positions, const std::vector<std::vector<Ogre::Vector2>>& uvs,
                         const std::vector<float>& a, const std::vector<float>& b, const std::vector<unsigned>& indices)
  {
    // Only the sizes go into the record: 4 positions and 6 indices give "SetStereoMeshLeft 4 6".
    // The casts are needed because text has no overload for size_t, and the choice between bool,
    // int, unsigned and float would be ambiguous.
    enter("SetStereoMeshLeft", static_cast<int>(positions.size()), static_cast<int>(indices.size()));
    leftMesh_ = {positions, uvs, a, b, indices, true};
  }
  void SetStereoMeshRight(const std::vector<Ogre::Vector3>& positions,
                          const std::vector<std::vector<Ogre::Vector2>>& uvs, const std::vector<float>& a,
                          const std::vector<float>& b, const std::vector<unsigned>& indices)
  {
    enter("SetStereoMeshRight", static_cast<int>(positions.size()), static_cast<int>(indices.size()));
    rightMesh_ = {positions, uvs, a, b, indices, true};
  }
  const StereoMesh& GetStereoMeshLeft() const { return leftMesh_; }
  const StereoMesh& GetStereoMeshRight() const { return rightMesh_; }
  void RegisterViewport(SViewPort* viewport)
  {
    record("RegisterViewport");
    // Duplicates are not filtered. A viewport registered twice is listed twice, and a single
    // UnregisterViewport takes out both entries.
    viewports_.push_back(viewport);
  }
  void UnregisterViewport(SViewPort* viewport)
  {
    record("UnregisterViewport");
    viewports_.erase(std::remove(viewports_.begin(), viewports_.end(), viewport), viewports_.end());
  }
  bool IsViewportRegistered(const SViewPort* viewport) const
  {
    return std::find(viewports_.begin(), viewports_.end(), viewport) != viewports_.end();
  }
  void SynchViewportSetup(SViewPort*, bool overlays, bool shadows) { record("SynchViewportSetup", overlays, shadows); }
  bool UpdateStereoCompositorState(SViewPort*, const std::string& compositor, bool enable)
  {
    record("UpdateStereoCompositorState", compositor, enable);
    // The state is never reported as changed, whatever compositor is named; SWindow hands this
    // false on to its own caller.
    return false;
  }
  void RestoreStereoCamera(SViewPort*) { record("RestoreStereoCamera"); }
  void UpdateStereoCamera(SViewPort*, bool withCamera) { record("UpdateStereoCamera", withCamera); }
  void UpdateStereoCameraMatrix(SViewPort*) { record("UpdateStereoCameraMatrix"); }
  SWindow* GetWindow() const { return window_; }

 private:
  // Common entry of the setters that can be made to fail. It records first and throws second, so
  // callers must assign their fields only after it returns.
  template <typename... A>
  void enter(const char* name, const A&... args)
  {
    record(name, args...);
    if (failing_ == name)
      OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, std::string(name) + " failed", "StereoManager");
  }
  // A setter of one value: recorded, then kept unless the call fails.
  template <typename T>
  void keep(const char* name, T& field, const T& value)
  {
    enter(name, value);
    field = value;
  }

  SWindow* window_;
  std::string failing_;
  // Used for address comparison only, never dereferenced here. A viewport has to be unregistered
  // before it is deleted, or its stale address would remain in the list.
  std::vector<SViewPort*> viewports_;
  int mode_ = 0;
  float spacing_ = 0.06f;
  bool rotate_ = false;
  float offset_ = 0.0f, aspect_ = 0.0f, fovy_ = 0.0f;
  bool distortionOn_ = false, chromAbOn_ = false;
  Ogre::Vector4 distortion_ = Ogre::Vector4::ZERO, chromAb_ = Ogre::Vector4::ZERO;
  bool custom_ = false;
  Ogre::Matrix4 left_ = Ogre::Matrix4::IDENTITY, right_ = Ogre::Matrix4::IDENTITY;
  std::vector<Ogre::Matrix4> timeWarp_;
  std::vector<Ogre::Vector2> uvConfig_;
  std::pair<Size, Size> rttSize_{{0, 0}, {0, 0}};
  Size windowPosition_{0, 0}, windowSize_{0, 0};
  int monitor_ = 0;
  bool windowOn_ = false;
  StereoMesh leftMesh_, rightMesh_;
};

}  // namespace QV7
