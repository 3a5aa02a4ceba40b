// Screen-space ambient occlusion of a viewport: fourteen compositors
// generated once per process and appended, switched off, to every chain;
// the handler switches on those of its technique, filter and debug view,
// keeps the techniques' tunable uniforms and, while enabled, gives every
// material drawn into the geometry buffer a technique of that scheme.
// VM thread only; the renderer calls the listener inside the frame.
#pragma once
#include <OgreCompositorInstance.h>
#include <OgreCompositorManager.h>
#include <OgreGpuProgram.h>
#include <OgreMaterialManager.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QV7 {

class SViewPort;
struct SsaoOutput;

enum SsaoTechnique : int {
  SSAO_TECHNIQUE_NONE = -1,
  SSAO_TECHNIQUE_CRYTEK = 0,
  SSAO_TECHNIQUE_HEMISPHERIC = 1,
  SSAO_TECHNIQUE_CREASE_SHADING = 2
};
enum SsaoFilter : int { SSAO_FILTER_NONE = 0, SSAO_FILTER_BOX = 1, SSAO_FILTER_BOX_SMART = 2 };
enum SsaoDebugMode : int {
  SSAO_DEBUG_NONE = 0,
  SSAO_DEBUG_DEPTH = 1,
  SSAO_DEBUG_NORMAL = 2,
  SSAO_DEBUG_POSITION = 3,
  SSAO_DEBUG_SSAO_ONLY = 4
};

struct SsaoTechniqueParameter {
  std::string name;  // display name
  float min = 0;
  float max = 0;
  float value = 0;
};
// Keyed by uniform name, in byte order.
typedef std::map<std::string, SsaoTechniqueParameter> SsaoTechniqueParameters;

class SSsaoHandler : public Ogre::MaterialManager::Listener {
 public:
  // How construction goes: tests that expect viewports without a handler
  // make it throw; the support check and the geometry-buffer group can be
  // made to fail as on a renderer without them.
  enum class Seam { Normal, Unsupported, Throws, GBufferFails };

  explicit SSsaoHandler(SViewPort* viewport);
  ~SSsaoHandler() override;
  SSsaoHandler(const SSsaoHandler&) = delete;
  SSsaoHandler& operator=(const SSsaoHandler&) = delete;

  Ogre::Technique* handleSchemeNotFound(unsigned short schemeIndex, const Ogre::String& schemeName,
                                        Ogre::Material* originalMaterial, unsigned short lodIndex,
                                        const Ogre::Renderable* rend) override;

  static void Reset();
  static void SetSeam(Seam seam) { seam_ = seam; }
  static bool GetGBufferFlag() { return gbufferCreated; }
  static bool GetCompositorCreated() { return compositorCreated; }

  bool GetEnable() const { return enabled_; }
  bool IsSupported() const { return supported_; }
  SsaoTechnique GetTechnique() const { return technique_; }
  SsaoFilter GetFilter() const { return filter_; }
  SsaoDebugMode GetDebugMode() const { return debugMode_; }
  int GetLayout() const { return layout_; }
  int GetGBufferLayout(const SsaoTechnique& technique) const;

  void SetEnable(bool state);
  void SetTechnique(SsaoTechnique technique);
  void SetFilter(const SsaoFilter& filter);
  void SetDebugMode(const SsaoDebugMode& mode);

  SsaoTechniqueParameters GetTechniqueParameters(const SsaoTechnique& technique) const;
  float GetTechniqueParameterValue(const SsaoTechnique& technique, const std::string& name) const;
  void SetTechniqueParameterValue(const SsaoTechnique& technique, const std::string& name, const float& value);
  void SetTechniqueParameters(const SsaoTechnique& technique, const SsaoTechniqueParameters& params);

  void CreateCompositors();

  // Full names of the generated resources.
  static std::string Name(const char* suffix);
  static const char* const kGroup;
  static const char* const kCompositors[14];

 private:
  static bool checkSupport();
  void populateChain();
  void applyTechnique(int technique);
  void forgetSwitched();
  void switchCompositor(const char* suffix, bool on);
  const char* filterCompositor(int filter) const;
  const char* debugCompositor(int mode) const;
  Ogre::MaterialPtr techniqueMaterial(int technique) const;
  std::pair<Ogre::Pass*, SsaoTechniqueParameters*> parameterTarget(const SsaoTechnique& technique,
                                                                   const char* source) const;
  void lookUpMaterials();
  Ogre::GpuProgramPtr createGpuProgram(const std::string& name, bool fragment, const std::string& source);
  void keep(const Ogre::GpuProgramPtr& program);
  void output(const SsaoOutput& o);

  // Generators, in generation order.
  void GenerateRenderQuadVertexShader();
  void GenerateSsaoCompositor();
  void GenerateDepthDebugCompositor();
  void GenerateSsaoCrytekCompositor();
  void GenerateNormalPositionCompositor();
  void GenerateNormalDebugCompositor();
  void GenerateViewPositionDebugCompositor();
  void GenerateDepthDebugCompositor2();
  void GenerateSsaoHemisphericCompositor();
  void GenerateSsaoCreaseShadingCompositor();
  void GenerateFilterBoxSmartCompositor2();
  void GenerateFilterBoxCompositor();
  void GenerateFilterBoxSmartCompositor();
  void GenerateSsaoDebugCompositor();
  void GenerateMergingCompositor();

  bool enabled_ = false;
  bool supported_ = false;
  SViewPort* viewport_ = nullptr;
  std::string viewportScheme_;
  Ogre::CompositorManager* compositorManager_ = nullptr;
  Ogre::GpuProgramManager* programManager_ = nullptr;
  Ogre::MaterialManager* materialManager_ = nullptr;
  Ogre::CompositorInstance* input_ = nullptr;
  Ogre::CompositorInstance* gbuffer_ = nullptr;
  Ogre::MaterialPtr gbufferSolid_, gbufferAlpha_, gbufferTransparent_;
  Ogre::MaterialPtr crytek_, hemispheric_, crease_;
  std::vector<Ogre::GpuProgramPtr> programs_;  // only kept alive
  int layout_ = -1;
  SsaoTechnique technique_ = SSAO_TECHNIQUE_NONE;
  SsaoFilter filter_ = SSAO_FILTER_NONE;
  SsaoDebugMode debugMode_ = SSAO_DEBUG_NONE;

  static bool compositorCreated;
  static bool gbufferCreated;  // what generation decided, shared like compositorCreated
  static std::map<SsaoTechnique, SsaoTechniqueParameters> ssaoTechniquesParameters;
  static Seam seam_;
};

}  // namespace QV7
