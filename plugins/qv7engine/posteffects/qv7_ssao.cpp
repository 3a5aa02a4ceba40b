// The ambient-occlusion handler: support check, chain population, the
// switching of technique, filter and debug view, and the parameters.
#include "plugins/qv7engine/posteffects/qv7_ssao.h"

#include <OgreCompositorChain.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_viewport.h"

namespace QV7 {

// Serves both as the resource group of what is generated here and as the prefix of its names, so
// Name("/Ssao/Input") gives "QV7/Internal/Ssao/Input".
const char* const SSsaoHandler::kGroup = "QV7/Internal";
// Chain order; the geometry-buffer ones are 2, 4, 5, 9, 12, 13 and 14.
const char* const SSsaoHandler::kCompositors[14] = {"/Ssao/Input",
                                                    "/Ssao/GBuffer/NormalPosition",
                                                    "/Ssao/Method/Crytek",
                                                    "/Ssao/Method/Hemispheric",
                                                    "/Ssao/Method/CreaseShading",
                                                    "/Ssao/Output/Merging",
                                                    "/Ssao/Filter/Box",
                                                    "/Ssao/Filter/BoxSmart",
                                                    "/Ssao/Filter/BoxSmart2",
                                                    "/Ssao/Output/Debug",
                                                    "/Ssao/Output/Debug/Depth",
                                                    "/Ssao/Output/Debug/Depth2",
                                                    "/Ssao/Output/Debug/Normal",
                                                    "/Ssao/Output/Debug/Position"};

// Process-wide: once true, later handlers look up the generated materials instead of generating
// again.
bool SSsaoHandler::compositorCreated = false;
bool SSsaoHandler::gbufferCreated = true;
// Shared by all handlers, like the materials the values are written to, so a value set through one
// handler is read back through the others.
std::map<SsaoTechnique, SsaoTechniqueParameters> SSsaoHandler::ssaoTechniquesParameters;
SSsaoHandler::Seam SSsaoHandler::seam_ = SSsaoHandler::Seam::Normal;

namespace {
// Tells whether a compositor belongs to the group that exists only when gbufferCreated is true.
// Loops over the chain skip these names otherwise, so a compositor added to that group must be
// listed here too.
bool isGBufferCompositor(const std::string& suffix)
{
  for (const char* g : {"/Ssao/GBuffer/NormalPosition", "/Ssao/Method/Hemispheric", "/Ssao/Method/CreaseShading",
                        "/Ssao/Filter/BoxSmart2", "/Ssao/Output/Debug/Depth2", "/Ssao/Output/Debug/Normal",
                        "/Ssao/Output/Debug/Position"})
    if (suffix == g) return true;
  return false;
}
// Null for "none" (-1) and other values; switchCompositor ignores null, so callers need no check.
const char* methodCompositor(int technique)
{
  switch (technique) {
    case 0:
      return "/Ssao/Method/Crytek";
    case 1:
      return "/Ssao/Method/Hemispheric";
    case 2:
      return "/Ssao/Method/CreaseShading";
    default:
      return nullptr;
  }
}
// Never returns, which lets callers dereference an iterator or pointer right after the check that
// calls it.
[[noreturn]] void refuse(const std::string& description, const char* source)
{
  throw SExceptionInvalidParameters(description, source, __FILE__, __LINE__, true);
}
const char* const kNoParameters =
    "No such SSAO technique, or no parameters for this SSAO technique, cannot "
    "retrieve parameters!";
}  // namespace

std::string SSsaoHandler::Name(const char* suffix) { return std::string(kGroup) + suffix; }

bool SSsaoHandler::checkSupport()
{
  if (seam_ == Seam::Unsupported) return false;
  Ogre::RenderSystem* system = SRoot::getSingleton().GetOgreRenderSystem();
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  Ogre::PixelFormat format = Ogre::PF_A8R8G8B8;
  // The null test comes first, so capabilities are not touched when there is no render system.
  if (!caps || !SRoot::getSingleton().GetRttPixelFormat(format, false, true)) return false;
  if (!caps->hasCapability(Ogre::RSC_VERTEX_PROGRAM) || !caps->hasCapability(Ogre::RSC_NON_POWER_OF_2_TEXTURES))
    return false;
  // One supported profile from this list is enough.
  for (const char* profile : {"ps_4_0", "ps_3_0", "arbfp1", "glsles", "glsl300es", "glsl150"})
    if (caps->isShaderProfileSupported(profile)) return true;
  return false;
}

SSsaoHandler::SSsaoHandler(SViewPort* viewport) : viewport_(viewport)
{
  // Comes before any other work. The destructor does not run for an object whose constructor
  // throws, so nothing may need undoing here.
  if (seam_ == Seam::Throws)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "SSAO handlers are refused here", "SSsaoHandler::SSsaoHandler");
  viewportScheme_ = viewport_->GetOgreViewPortPointer()->getMaterialScheme();
  compositorManager_ = Ogre::CompositorManager::getSingletonPtr();
  programManager_ = Ogre::GpuProgramManager::getSingletonPtr();
  materialManager_ = Ogre::MaterialManager::getSingletonPtr();
  supported_ = checkSupport();
  if (!supported_) {
    // Leaving here keeps supported_ false, with no compositors added and no listener registered;
    // the destructor relies on that and returns at once.
    layout_ = 0;  // never derived
    return;
  }
  // Generation must come first: populateChain adds the compositors by name and reads the
  // gbufferCreated flag settled here.
  CreateCompositors();
  populateChain();
}

SSsaoHandler::~SSsaoHandler()
{
  if (!supported_ || !viewport_) return;
  // Unregisters this object as material listener while it still exists; otherwise the material
  // manager would keep a pointer to a destroyed handler.
  SetEnable(false);
  Ogre::Viewport* viewport = viewport_->GetOgreViewPortPointer();
  // The reverse of the chain, the merging output after the filters.
  for (const char* suffix :
       {"/Ssao/Output/Debug/Position", "/Ssao/Output/Debug/Normal", "/Ssao/Output/Debug/Depth2",
        "/Ssao/Output/Debug/Depth", "/Ssao/Output/Debug", "/Ssao/Filter/BoxSmart2", "/Ssao/Filter/BoxSmart",
        "/Ssao/Filter/Box", "/Ssao/Output/Merging", "/Ssao/Method/CreaseShading", "/Ssao/Method/Hemispheric",
        "/Ssao/Method/Crytek", "/Ssao/GBuffer/NormalPosition", "/Ssao/Input"}) {
    // populateChain did not add these, so there is nothing to remove.
    if (isGBufferCompositor(suffix) && !gbufferCreated) continue;
    compositorManager_->removeCompositor(viewport, Name(suffix));
  }
  // The instances belonged to the chain and went with their compositors, so the pointers must not
  // outlive them.
  input_ = gbuffer_ = nullptr;
  // The chain is dropped only when no other compositor is left in it. hasCompositorChain is asked
  // first because getCompositorChain would create a missing chain.
  if (compositorManager_->hasCompositorChain(viewport) &&
      compositorManager_->getCompositorChain(viewport)->getCompositorInstances().empty())
    compositorManager_->removeCompositorChain(viewport);
}

// Clears the shared flags and parameter tables but removes no Ogre resource. The next supported
// handler generates again; until the tables are filled, parameter calls are refused.
void SSsaoHandler::Reset()
{
  compositorCreated = false;
  gbufferCreated = true;
  ssaoTechniquesParameters.clear();
}

void SSsaoHandler::CreateCompositors()
{
  // A later handler shares what the first one generated and needs just its own material pointers.
  if (compositorCreated) {
    lookUpMaterials();
    return;
  }
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(kGroup)) groups.createResourceGroup(kGroup, true);
  gbufferCreated = true;
  GenerateRenderQuadVertexShader();
  GenerateSsaoCompositor();
  GenerateDepthDebugCompositor();
  GenerateSsaoCrytekCompositor();
  // The group stands or falls as a whole: one Ogre exception marks all its compositors as absent,
  // even those generated before the failure. The handler then carries on with Crytek and the
  // filters and views that do without the geometry buffer.
  try {
    if (seam_ == Seam::GBufferFails)
      OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no multiple render targets here",
                  "SSsaoHandler::CreateCompositors");
    GenerateNormalPositionCompositor();
    GenerateNormalDebugCompositor();
    GenerateViewPositionDebugCompositor();
    GenerateDepthDebugCompositor2();
    GenerateSsaoHemisphericCompositor();
    GenerateSsaoCreaseShadingCompositor();
    GenerateFilterBoxSmartCompositor2();
  } catch (const Ogre::Exception& e) {
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
    gbufferCreated = false;
  }
  GenerateFilterBoxCompositor();
  GenerateFilterBoxSmartCompositor();
  GenerateSsaoDebugCompositor();
  GenerateMergingCompositor();
  // Set last, so an exception escaping from a generator outside the try leaves it false and the
  // next handler starts generation again.
  compositorCreated = true;
}

void SSsaoHandler::lookUpMaterials()
{
  // getByName gives a null pointer for a missing material, which firstPass later accepts and
  // parameterTarget turns into a refusal.
  const auto find = [this](const char* suffix) { return materialManager_->getByName(Name(suffix), kGroup); };
  gbufferSolid_ = find("/Ssao/GBuffer/NormalPosition/Material/Solid");
  gbufferAlpha_ = find("/Ssao/GBuffer/NormalPosition/Material/Solid/AlphaRejection");
  gbufferTransparent_ = find("/Ssao/GBuffer/NormalPosition/Material/Transparent");
  crytek_ = find("/Ssao/Method/Crytek/Material");
  hemispheric_ = find("/Ssao/Method/Hemispheric/Material");
  crease_ = find("/Ssao/Method/CreaseShading/Material");
}

void SSsaoHandler::populateChain()
{
  Ogre::Viewport* viewport = viewport_->GetOgreViewPortPointer();
  for (const char* suffix : kCompositors) {
    if (isGBufferCompositor(suffix) && !gbufferCreated) continue;
    // Position -1 appends, so the order of kCompositors becomes the order in which the chain runs.
    Ogre::CompositorInstance* instance = compositorManager_->addCompositor(viewport, Name(suffix), -1);
    if (std::string(suffix) == "/Ssao/Input") input_ = instance;
    if (std::string(suffix) == "/Ssao/GBuffer/NormalPosition") gbuffer_ = instance;
  }
  // enabled_ is still false, so the three setters below just record the defaults and switch
  // nothing. layout_ stays -1 until SetEnable(true) derives it.
  forgetSwitched();
  SetTechnique(SSAO_TECHNIQUE_CRYTEK);
  SetFilter(SSAO_FILTER_BOX);
  SetDebugMode(SSAO_DEBUG_NONE);
}

// Nothing switched yet: every setter's value then differs and switches.
void SSsaoHandler::forgetSwitched()
{
  // No technique has layout -1, so the next applyTechnique on an enabled handler is sure to see a
  // change of layout. The -1 values below select no compositor, so nothing is switched off for
  // them.
  layout_ = -1;
  technique_ = SSAO_TECHNIQUE_NONE;
  filter_ = static_cast<SsaoFilter>(-1);
  debugMode_ = static_cast<SsaoDebugMode>(-1);
}

void SSsaoHandler::switchCompositor(const char* suffix, bool on)
{
  if (!suffix) return;
  const std::string name = Name(suffix);
  // The compositor is set on this viewport directly only when the stereo call returns false.
  if (!viewport_->UpdateStereoCompositorState(name, on))
    compositorManager_->setCompositorEnabled(viewport_->GetOgreViewPortPointer(), name, on);
}

// Layout 2 is the one for which applyTechnique switches on the normal and position buffer, layout
// 1 does without it, and 0 means no technique. The layout also picks the variant of the smart
// filter and of the depth view.
int SSsaoHandler::GetGBufferLayout(const SsaoTechnique& technique) const
{
  switch (technique) {
    case SSAO_TECHNIQUE_CRYTEK:
      return 1;
    case SSAO_TECHNIQUE_HEMISPHERIC:
    case SSAO_TECHNIQUE_CREASE_SHADING:
      return 2;
    default:
      return 0;
  }
}

const char* SSsaoHandler::filterCompositor(int filter) const
{
  switch (filter) {
    case 0:
      // Filter "none" still needs a compositor: Merging takes the place that a box filter has
      // otherwise.
      return "/Ssao/Output/Merging";
    case 1:
      return "/Ssao/Filter/Box";
    case 2:
      // Depends on layout_, so the filter must be switched off before layout_ changes, or the
      // wrong variant would be addressed. Layout 0 has no variant and yields null.
      return layout_ == 1 ? "/Ssao/Filter/BoxSmart" : layout_ == 2 ? "/Ssao/Filter/BoxSmart2" : nullptr;
    default:
      return nullptr;
  }
}

const char* SSsaoHandler::debugCompositor(int mode) const
{
  switch (mode) {
    case 1:
      // Like the smart filter, the depth view has one variant per layout; the other views do not
      // depend on it.
      return layout_ == 1 ? "/Ssao/Output/Debug/Depth" : layout_ == 2 ? "/Ssao/Output/Debug/Depth2" : nullptr;
    case 2:
      return "/Ssao/Output/Debug/Normal";
    case 3:
      return "/Ssao/Output/Debug/Position";
    case 4:
      return "/Ssao/Output/Debug";
    default:
      return nullptr;
  }
}

void SSsaoHandler::SetTechnique(SsaoTechnique technique)
{
  if (!supported_) return;
  int t = technique;
  if (t != -1) {
    // Without the geometry buffer, both techniques that need it fall back to Crytek. A request for
    // 1 becomes 0, and GetTechnique then reports 0; if Crytek was already set, the call ends at
    // the comparison below.
    if (!gbufferCreated && (t == 1 || t == 2)) t = 0;
    if (t > 2) return;
  }
  if (t == technique_) return;
  applyTechnique(t);
}

// Skips the checks of SetTechnique, so it also runs when t equals technique_, which SetEnable
// needs. While disabled it just records the choice.
void SSsaoHandler::applyTechnique(int t)
{
  if (enabled_) {
    switchCompositor(methodCompositor(technique_), false);
    const int layout = GetGBufferLayout(static_cast<SsaoTechnique>(t));
    // Filter and debug view are taken down under the old layout and put back under the new one.
    // From Crytek to Hemispheric with the smart filter: BoxSmart goes off and Merging on, the
    // geometry buffer goes on, layout_ turns from 1 to 2, Merging goes off and BoxSmart2 on, and
    // last the Hemispheric method goes on.
    if (layout != layout_) {
      const SsaoDebugMode mode = debugMode_;
      const SsaoFilter filter = filter_;
      SetDebugMode(SSAO_DEBUG_NONE);
      SetFilter(SSAO_FILTER_NONE);
      if (layout_ == 2) switchCompositor("/Ssao/GBuffer/NormalPosition", false);
      if (layout == 2) switchCompositor("/Ssao/GBuffer/NormalPosition", true);
      layout_ = layout;
      SetDebugMode(mode);
      SetFilter(filter);
    }
    switchCompositor(methodCompositor(t), true);
  }
  technique_ = static_cast<SsaoTechnique>(t);
}

void SSsaoHandler::SetFilter(const SsaoFilter& filter)
{
  if (!supported_ || filter > 2 || filter == filter_) return;
  if (enabled_) {
    // Both names are worked out with the current layout_, and filter_ is updated afterwards
    // because the first call needs the old value.
    switchCompositor(filterCompositor(filter_), false);
    switchCompositor(filterCompositor(filter), true);
  }
  filter_ = filter;
}

void SSsaoHandler::SetDebugMode(const SsaoDebugMode& mode)
{
  if (mode > 4 || mode == debugMode_) return;
  if (enabled_) {
    switchCompositor(debugCompositor(debugMode_), false);
    switchCompositor(debugCompositor(mode), true);
  }
  debugMode_ = mode;
}

void SSsaoHandler::SetEnable(bool state)
{
  if (!supported_ || state == enabled_) return;
  // Set before the replay below, since the setters switch compositors only while enabled_ is true.
  enabled_ = state;
  const std::string scheme = Name("/Ssao/GBuffer/NormalPosition");
  if (state) {
    // Registered for the geometry-buffer scheme alone, so materials missing other schemes do not
    // reach this listener.
    if (gbufferCreated) materialManager_->addListener(this, scheme);
    switchCompositor("/Ssao/Input", true);
    // Copies are needed because forgetSwitched overwrites all three members.
    const SsaoTechnique technique = technique_;
    const SsaoFilter filter = filter_;
    const SsaoDebugMode mode = debugMode_;
    forgetSwitched();
    // Replayed as it was accepted: "none" too derives its layout.
    applyTechnique(technique);
    SetDebugMode(mode);
    SetFilter(filter);
    return;
  }
  if (gbufferCreated) materialManager_->removeListener(this, scheme);
  // Everything is switched off whatever is selected. The recorded technique, filter and debug mode
  // are left alone, so the next SetEnable(true) restores them.
  for (const char* suffix :
       {"/Ssao/Output/Merging", "/Ssao/Output/Debug/Position", "/Ssao/Output/Debug/Normal", "/Ssao/Output/Debug/Depth2",
        "/Ssao/Output/Debug/Depth", "/Ssao/Output/Debug", "/Ssao/Filter/BoxSmart2", "/Ssao/Filter/BoxSmart",
        "/Ssao/Filter/Box", "/Ssao/Method/CreaseShading", "/Ssao/Method/Hemispheric", "/Ssao/Method/Crytek",
        "/Ssao/GBuffer/NormalPosition", "/Ssao/Input"}) {
    if (isGBufferCompositor(suffix) && !gbufferCreated) continue;
    switchCompositor(suffix, false);
  }
}

// Returns a copy; changing it has no effect until it is passed to SetTechniqueParameters.
SsaoTechniqueParameters SSsaoHandler::GetTechniqueParameters(const SsaoTechnique& technique) const
{
  const auto it = ssaoTechniquesParameters.find(technique);
  if (it == ssaoTechniquesParameters.end()) refuse(kNoParameters, "SSsaoHandler::GetTechniqueParameters");
  return it->second;
}

float SSsaoHandler::GetTechniqueParameterValue(const SsaoTechnique& technique, const std::string& name) const
{
  const char* source = "SSsaoHandler::GetTechniqueParameterValue";
  const auto it = ssaoTechniquesParameters.find(technique);
  if (it == ssaoTechniquesParameters.end()) refuse(kNoParameters, source);
  const auto entry = it->second.find(name);
  if (entry == it->second.end())
    refuse("No parameter named " + name + " for this SSAO technique, cannot retrieve parameter!", source);
  return entry->second.value;
}

Ogre::MaterialPtr SSsaoHandler::techniqueMaterial(int technique) const
{
  if (technique == 0) return crytek_;
  if (technique == 1 && gbufferCreated) return hemispheric_;
  if (technique == 2 && gbufferCreated) return crease_;
  return Ogre::MaterialPtr();
}

namespace {
// Null for a missing material, one without techniques or one without passes, so the caller has a
// single case to test.
Ogre::Pass* firstPass(const Ogre::MaterialPtr& material)
{
  if (!material || material->getNumTechniques() == 0) return nullptr;
  Ogre::Technique* technique = material->getTechnique(0);
  return technique->getNumPasses() ? technique->getPass(0) : nullptr;
}
}  // namespace

// The first pass of the technique's occlusion material and its stored
// table, or the refusal of the operation named by source.
std::pair<Ogre::Pass*, SsaoTechniqueParameters*> SSsaoHandler::parameterTarget(const SsaoTechnique& technique,
                                                                               const char* source) const
{
  if (!supported_) refuse("SSAO technique, not supported by the graphic card!", source);
  Ogre::Pass* pass = firstPass(techniqueMaterial(technique));
  if (!pass) refuse("No such SSAO technique, cannot set parameters!", source);
  const auto it = ssaoTechniquesParameters.find(technique);
  if (it == ssaoTechniquesParameters.end())
    refuse("No parameters for this SSAO technique, cannot set parameters!", source);
  // The table pointer leads into the shared map, so it is good only until Reset clears that map.
  return {pass, &it->second};
}

void SSsaoHandler::SetTechniqueParameterValue(const SsaoTechnique& technique, const std::string& name,
                                              const float& value)
{
  const char* source = "SSsaoHandler::SeTechniqueParameterValue";
  const auto [pass, table] = parameterTarget(technique, source);
  const auto entry = table->find(name);
  if (entry == table->end())
    refuse("No parameter named " + name + " for this SSAO technique, cannot set parameter!", source);
  // Both limits are allowed values.
  if (value < entry->second.min || value > entry->second.max)
    refuse("New value for parameter " + name + " is out of range, cannot set parameter!", source);
  // The uniform is written before the table: if Ogre throws for an unknown constant, the stored
  // value stays as it was.
  pass->getFragmentProgramParameters()->setNamedConstant(name, value);
  entry->second.value = value;
  // Compositor instances draw with their own copies of the material, made when the chain is
  // compiled. Marking the chain dirty makes it compile again and pick up the new value; this
  // matters only while the technique is in use.
  if (enabled_ && technique == technique_) {
    Ogre::Viewport* viewport = viewport_->GetOgreViewPortPointer();
    if (compositorManager_->hasCompositorChain(viewport))
      compositorManager_->getCompositorChain(viewport)->_markDirty();
  }
}

void SSsaoHandler::SetTechniqueParameters(const SsaoTechnique& technique, const SsaoTechniqueParameters& params)
{
  const char* source = "SSsaoHandler::SeTechniqueParameters";
  const auto [pass, table] = parameterTarget(technique, source);
  // Walks the stored table, so unknown names in params are ignored. Missing or out-of-range
  // entries are skipped without a refusal, and the stored limits count, not those passed in.
  for (auto& [name, entry] : *table) {
    const auto given = params.find(name);
    if (given == params.end()) continue;
    const float v = given->second.value;
    if (v < entry.min || v > entry.max) continue;
    pass->getFragmentProgramParameters()->setNamedConstant(name, v);
    entry.value = v;
  }
}

void SSsaoHandler::keep(const Ogre::GpuProgramPtr& program)
{
  if (program) programs_.push_back(program);
}

Ogre::GpuProgramPtr SSsaoHandler::createGpuProgram(const std::string& name, bool fragment, const std::string& source)
{
  Ogre::RenderSystem* system = SRoot::getSingleton().GetOgreRenderSystem();
  const std::string rs = system ? system->getName() : "";
  // Stays in force for render systems not named below and when there is none.
  std::string language = "glsl";
  bool direct3d = false;
  if (rs == "OpenGL ES 2.x Rendering Subsystem" || rs == "Metal Rendering Subsystem")
    language = "glsles";
  else if (rs == "Vulkan Rendering Subsystem")
    language = "glslang";
  else if (rs == "Direct3D9 Rendering Subsystem" || rs == "Direct3D11 Rendering Subsystem") {
    language = "hlsl";
    direct3d = true;
  }
  // A name already taken yields null, not the existing program, and avoids the exception Ogre
  // raises for duplicates. Callers must be ready for null.
  if (Ogre::HighLevelGpuProgramManager::getSingleton().resourceExists(name, kGroup)) return Ogre::GpuProgramPtr();
  Ogre::HighLevelGpuProgramPtr program = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
      name, kGroup, language, fragment ? Ogre::GPT_FRAGMENT_PROGRAM : Ogre::GPT_VERTEX_PROGRAM);
  program->setSource(source);
  // Only HLSL programs get a target, with separate profiles for fragment and vertex programs.
  if (direct3d) program->setParameter("target", fragment ? "ps_3_0 ps_2_a" : "vs_3_0 vs_2_a");
  keep(program);
  return program;
}

}  // namespace QV7
