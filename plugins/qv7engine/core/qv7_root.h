// QV7::SRoot, the one engine root: owns OGRE's root, chooses and starts the
// GLES2 render system, sets up the engine's resource groups, archives,
// shared shader parameters, base materials and shader system with the first
// render window, and keeps the registries of scenes, render windows, log
// listeners and script-made ("manual") resource groups.
//
// Renderer misuse is reported by throwing OGRE's exceptions with a code
// (2 invalid parameters, 4 item identity, 6 internal, 7 assertion) and the
// raising operation as source. VM thread only; no lock.
#pragma once
#include <Ogre.h>
#include <OgreLog.h>

#include <atomic>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/core/qv7_standins.h"
#include "plugins/qv7engine/core/qv7_window.h"

namespace Ogre {
class OverlaySystem;
namespace RTShader {
class ShaderGenerator;
}
}  // namespace Ogre

namespace QV7 {

// One root at a time: a second construction throws code 7 and leaves the
// first as it was.
class SRoot : public Ogre::LogListener, public Ogre::RenderSystem::Listener {
 public:
  enum RenderSystem {
    QV7_RENDER_NONE = -1,
    QV7_DIRECTX9 = 0,
    QV7_DIRECTX11 = 1,
    QV7_OPENGL = 2,
    QV7_VULKAN = 4,
    QV7_METAL = 5,
    QV7_TINY = 6,
  };

  explicit SRoot(const std::string& unused);
  ~SRoot() override;

  static SRoot& getSingleton();
  static SRoot* getSingletonPtr();

  Ogre::Root* GetOgreRootPointer() const { return ogreRoot_; }
  Ogre::RenderSystem* GetOgreRenderSystem() const { return renderSystem_; }
  SKeyboardHook* GetKeyboardHook() const { return keyboardHook_; }
  RenderSystem GetRenderSystem() const { return static_cast<RenderSystem>(renderSystemCode_); }
  bool IsRenderInitialised() const { return renderInitialised_; }
  bool isDeviceLost() const { return false; }
  int CheckDirectxVersion() const { return 0; }
  bool GetQuadBufferEnable() const { return false; }
  float GetQuadBufferFocalLength() const { return focalLength_; }
  float GetQuadBufferEyesSeparation() const { return eyeSeparation_; }
  bool GetVSyncEnable() const { return vsync_; }
  const std::string& GetMultisamplingText() const { return multisampling_; }
  bool GetDeviceLostFlag() const { return deviceLost_; }
  Ogre::RenderWindow* GetPrimaryRenderWindow() const { return primaryWindow_; }

  // Renderer start.
  void SetRenderSystem(const RenderSystem& code, const bool& quadBuffer);
  bool LoadOgrePlugins();
  bool UnloadOgrePlugins();
  void InitRenderer(SWindow* window);
  bool initialiseRTShaderSystem();
  void destroyRTShaderSystem();
  void CreateBoneHelperMesh();

  // Scenes.
  SScene* CreateScene(const std::string& name);
  void AddScene(SScene* scene);
  SScene* GetScene(const std::string& name);
  const std::unordered_map<std::string, SScene*>& GetSceneList() const { return scenes_; }
  void RemoveScene(const std::string& name);
  void RemoveScene(SScene* scene);
  // Asked while the root updates (a reflex, a render callback), the scene
  // leaves the map at once and is deleted after the frame.
  void DeleteScene(SScene* scene);
  void DeletePendingScenes();
  void ClearSceneManagerPassMaps();

  // Render windows, keyed by name; the first starts the renderer.
  SWindow* CreateRenderWindow(const void*& nativeHandle, const std::string& name, const int& width,
                              const int& height, const std::string& multisampling);
  void AddRenderWindow(SWindow* window);
  SWindow* GetRenderWindow(const std::string& name);
  SWindow* GetRenderWindow(const void* const& nativeHandle);
  const std::unordered_map<std::string, SWindow*>& GetRenderWindowList() const { return windows_; }
  void RemoveRenderWindow(const std::string& name);
  void RemoveRenderWindow(SWindow* window);
  void DeleteRenderWindow(SWindow* window);
  // A window whose buffer died while a frame draws: cut off now, deleted by
  // DeletePendingRenderWindows once no frame draws.
  void DeferRenderWindowDeletion(SWindow* window);
  void DeletePendingRenderWindows();

  // Log listeners and groups.
  void AddLogListener(SLogListener* listener);
  void RemoveLogListener(SLogListener* listener);
  void SetLogEnable(const bool& on) { logForwarding_ = on; }
  bool GetLogEnable() const { return logForwarding_; }
  void SetLogMask(const Ogre::LogMessageLevel& level);
  void AddManualRessourceGroup(const std::string& name);
  void RemoveManualRessourceGroup(const std::string& name);
  void ClearManualRessourceGroups();
  const std::list<std::string>& GetManualRessourceGroups() const { return manualGroups_; }

  // Fan-out to every scene.
  void RegisterViewport(SViewPort* viewport);
  void UnregisterViewport(SViewPort* viewport);
  void UpdateCamera(SViewPort* viewport);
  void SetDebugEnable(const bool& on);
  // The debug overlay's panel (colour, pixels) and caption in every scene.
  void SetDebugDisplay(int colour, int x, int y, int width, int height, int charHeight);
  void SetDebugText(const std::string& text);
  bool GetDebugEnable() const { return debugEnabled_; }

  // Shaders, formats and shared parameters.
  void RemoveGeneratedMaterial(Ogre::Material* material);
  void InvalidateGeneratedMaterial(Ogre::Material* material);
  void RebuildAllShaders();
  bool GetRttPixelFormat(Ogre::PixelFormat& out, bool alpha, bool floatingPoint);
  bool checkFSAA(const std::string& text);
  std::vector<std::string> GetMultisamplingMode(const RenderSystem& code);
  void SetSlicePlane(const Ogre::Vector4& plane);
  Ogre::Vector4 GetSlicePlane() const { return slicePlane_; }
  void SetSlicePlaneState(bool on);
  bool GetSlicePlaneState() const { return slicePlaneEnabled_; }
  void SetProgramCameraParameter(float fovY, float nearDistance, float farDistance, float focalLength);
  Ogre::GpuSharedParametersPtr GetSlicePlaneParameters() const { return slicePlaneParams_; }
  Ogre::GpuSharedParametersPtr GetCameraParameters() const { return cameraParams_; }

  // Frame.
  bool Update();
  void Pause() { paused_ = true; }
  void Resume();
  bool IsUpdating() const { return updating_; }
  bool IsRendering() const { return rendering_; }
  void DestroyInternalRessources();
  void ReloadInternalRessources();
  // After a frame that an exception left: the flags cleared, the windows'
  // viewports and the doomed windows cleaned as after any frame.
  void AbortFrame();

  // Renderer notifications.
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool maskDebug,
                     const Ogre::String& logName, bool& skipThisMessage) override;
  void eventOccurred(const Ogre::String& eventName, const Ogre::NameValuePairList* parameters) override;

  // Configuration keys.
  void ParseConfigFile();
  void WriteConfigFile(const std::string& path);

 private:
  void releaseRenderer();
  static SRoot* singleton_;

  ShaderGeneratorTechniqueResolverListener* schemeResolver_ = nullptr;
  bool deviceLost_ = true;
  bool renderInitialised_ = false;
  int32_t windowCounter_ = 0;
  int32_t renderSystemCode_ = QV7_RENDER_NONE;
  std::string multisampling_ = "2";
  Ogre::RenderSystem* renderSystem_ = nullptr;
  Ogre::LogManager* logManager_ = nullptr;  // made before OGRE's root, so OGRE makes no console log
  Ogre::Root* ogreRoot_ = nullptr;
  Ogre::RTShader::ShaderGenerator* shaderGenerator_ = nullptr;
  std::list<std::string> manualGroups_;
  QV7KivoFileSystemArchiveFactory* archiveFactory_ = nullptr;
  std::unordered_map<std::string, SScene*> scenes_;
  std::unordered_map<std::string, SWindow*> windows_;
  std::vector<SWindow*> doomedWindows_;
  std::vector<SScene*> doomedScenes_;
  SPluginManager* pluginManager_ = nullptr;
  std::vector<std::string> ogrePlugins_;  // modules loaded, in load order
  Ogre::SceneManager* dummyScene_ = nullptr;
  Ogre::OverlaySystem* overlaySystem_ = nullptr;
  SWidgetManager* widgetManager_ = nullptr;
  SBitmapWidgetFactory* bitmapWidgetFactory_ = nullptr;
  SKeyboardHook* keyboardHook_ = nullptr;
  SWindow* fullScreenWindow_ = nullptr;
  // OGRE's work-queue threads log too (its log takes no lock in this build):
  // the listeners change and are told under logLock_.
  std::recursive_mutex logLock_;
  std::set<SLogListener*> logListeners_;
  std::atomic<bool> logForwarding_ = false;
  bool debugEnabled_ = false;
  bool boneHelperCreated_ = false;
  bool paused_ = false;
  Ogre::RenderWindow* primaryWindow_ = nullptr;
  SResourceLoader* resourceLoader_ = nullptr;
  float focalLength_ = 1.0f;
  float eyeSeparation_ = 0.06f;
  bool vsync_ = false;
  bool internalDestroyed_ = false;
  Ogre::GpuSharedParametersPtr slicePlaneParams_;
  Ogre::GpuSharedParametersPtr cameraParams_;
  bool slicePlaneEnabled_ = false;
  Ogre::Vector4 slicePlane_{1, 0, 0, 0};
  bool updating_ = false;
  bool rendering_ = false;
};

// Render-system names, by code; null for a code without one.
const char* QV7renderSystemName(int code);

// OGRE's module folder: the one the build linked against while it is there,
// else the target's own Debian folder. A cross build links the OGRE that
// setup unpacked on the build machine, and its package then runs on a
// board, where Debian's OGRE packages put their modules in the system folder.
std::string QV7ogreModuleDir(const std::string& built, const std::string& system);

}  // namespace QV7
