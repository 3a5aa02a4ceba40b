// The root's life: construction, the renderer's modules, the render-system
// choice, the renderer start with the first window, and destruction.
#include "plugins/qv7engine/core/qv7_root.h"

#include <OgreMeshLodGenerator.h>
#include <OgreOverlaySystem.h>
#include <OgreShaderGenerator.h>
#include <OgreShaderFFPLighting.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include "plugins/qv7engine/core/qv7_meshes.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_work_queue.h"
#include "plugins/qv7engine/lighting/qv7_csm_constants.h"
#include "plugins/qv7engine/materials/qv7_shader_generator.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"
#include "plugins/qv7engine/posteffects/qv7_hdr.h"
#include "plugins/qv7engine/posteffects/qv7_ssao.h"
#include "support/config.h"

namespace QV7 {

SRoot* SRoot::singleton_ = nullptr;

namespace {

// Indexed by render system code, so the order matters. The null at index 3 is a code without a
// renderer name; QV7renderSystemName returns null for it as it does for a code out of range.
const char* const kRenderSystemNames[] = {"Direct3D9 Rendering Subsystem", "Direct3D11 Rendering Subsystem",
                                          "OpenGL ES 2.x Rendering Subsystem", nullptr,
                                          "Vulkan Rendering Subsystem", "Metal Rendering Subsystem",
                                          "Tiny Rendering Subsystem"};

// Groups the root makes, in creation (and destruction) order, with their
// membership of the global pool.
struct Group {
  const char* name;
  bool globalPool;
};
const Group kGroups[] = {{"QV7/Internal", false},       {"QV7/Internal/DynResource", false},
                         {"QV7/Internal/GlobalPool", true}, {"Hydrax", true},
                         {"SkyX", true},                 {"QV7/Internal/EntitySelector", true}};

struct ArchiveRow {
  const char* path;
  const char* group;  // null for the renderer's internal group
};
// Each group named here also stands in kGroups, which InitRenderer creates first, so that the pool
// membership chosen there applies.
const ArchiveRow kArchives[] = {
    {"ogre_redist/ogrecore.zip", nullptr},  {"ogre_redist/rtshaderlib.zip", nullptr},
    {"ogre_redist/qv7core.zip", "QV7/Internal"}, {"ogre_redist/hydrax.zip", "Hydrax"},
    {"ogre_redist/skyx.zip", "SkyX"},       {"ogre_redist/qv7selectionbuffer.zip", "QV7/Internal/EntitySelector"}};

// Where an archive's path starts: the executable's directory when
// ogre_redist/ lies beside it, as in the install tree; else the working
// directory, where applications made before kept it.
std::string archiveBase()
{
  const std::string beside = GetApplicationResourcesDir("/ogre_redist");
  struct stat st;
  if (stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return GetApplicationResourcesDir("/");
  return "";
}

// Loads one renderer module from OGRE's module directory. Sanitizer builds
// keep every module mapped after OGRE closes it, so that a leak report can
// still name the module it came from.
void loadModule(Ogre::Root* root, const std::string& name)
{
  const std::string path = QV7ogreModuleDir(QV7_OGRE_PLUGIN_DIR, QV7_OGRE_SYSTEM_PLUGIN_DIR) + "/" + name;
#ifdef QV7_PIN_MODULES
  // dlopen needs the file suffix spelled out. Its result is not looked at, since loadPlugin raises
  // the error for a module that cannot be loaded.
  dlopen((path + ".so").c_str(), RTLD_NOW | RTLD_NODELETE);
#endif
  root->loadPlugin(path);
}

}  // namespace

// Returns the built directory if it exists. The system directory is returned without a check, so a
// missing one shows up only when a module is loaded from it.
std::string QV7ogreModuleDir(const std::string& built, const std::string& system)
{
  struct stat st;
  if (stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return built;
  return system;
}

const char* QV7renderSystemName(int code)
{
  // The upper bound is the last index of kRenderSystemNames and must move with that table.
  if (code < 0 || code > 6) return nullptr;
  return kRenderSystemNames[code];
}

// Dereferences the pointer, so a root must exist; getSingletonPtr gives null before the first root
// and after the last.
SRoot& SRoot::getSingleton() { return *singleton_; }
SRoot* SRoot::getSingletonPtr() { return singleton_; }

SRoot::SRoot(const std::string&)
{
  if (singleton_)
    OGRE_EXCEPT(Ogre::Exception::ERR_RT_ASSERTION_FAILED, "!msSingleton failed. There can be only one singleton",
                "SRoot::SRoot");
  // Registered before anything is built, so that code run by the steps below can already reach the
  // root.
  singleton_ = this;
  try {
#ifdef QV7_PIN_MODULES
    // Mesa's driver, loaded and closed by the GL library, likewise; and
    // Mesa's GLX vendor library, which the GL dispatcher closes with the
    // last display, before the leak check runs.
    dlopen(QV7_DRI_DRIVER, RTLD_NOW | RTLD_NODELETE);
    dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
#endif
    // OGRE's lines reach the VM log through messageLogged only: no console
    // echo, no log file.
    logManager_ = new Ogre::LogManager();
    logManager_->createLog("QV7Engine", true, false, true);
    // Every line reaches messageLogged, which sorts them by level.
    logManager_->getDefaultLog()->setLogDetail(Ogre::LL_BOREME);
    ogreRoot_ = new Ogre::Root("", "", "");
    installWorkQueue(ogreRoot_);
    // The limit is in milliseconds: responses still waiting once 4 ms are spent are left for a
    // later frame.
    ogreRoot_->getWorkQueue()->setResponseProcessingTimeLimit(4);

    pluginManager_ = new SPluginManager();
    widgetManager_ = new SWidgetManager();
    bitmapWidgetFactory_ = new SBitmapWidgetFactory();
    widgetManager_->AddWidgetFactory(bitmapWidgetFactory_);
    keyboardHook_ = new SKeyboardHook();

    LoadOgrePlugins();

    logForwarding_ = false;
    // The listener is attached after LoadOgrePlugins, so lines logged while the modules load do
    // not reach messageLogged.
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this);

    resourceLoader_ = new SResourceLoader();
    Ogre::ScriptCompilerManager::getSingleton().setListener(resourceLoader_);

    ParseConfigFile();

    overlaySystem_ = new Ogre::OverlaySystem();
    // No member keeps this object. It registers itself as an OGRE singleton, and both teardown
    // paths find it through getSingletonPtr.
    new Ogre::MeshLodGenerator();
  } catch (...) {
    // A root that could not start gives everything back, OGRE's root (itself
    // one of a kind) included, so that a later start in this process works.
    releaseRenderer();
    // C++ runs no destructor for an object whose constructor threw, so the singleton pointer has
    // to be cleared here before the exception goes on to the caller.
    singleton_ = nullptr;
    throw;
  }
}

// Undoes a constructor that stopped at an arbitrary step. It relies on members not yet made being
// null: deleting null does nothing, and calls through ogreRoot_, renderSystem_ and logManager_ are
// guarded.
void SRoot::releaseRenderer()
{
  delete Ogre::MeshLodGenerator::getSingletonPtr();
  delete overlaySystem_;
  overlaySystem_ = nullptr;
  if (ogreRoot_) {
    if (renderSystem_) renderSystem_->removeListener(this);
    // The script compiler manager lives inside OGRE's root, hence the guard. It must drop its
    // listener before the resource loader is deleted, or it would keep a dangling pointer.
    Ogre::ScriptCompilerManager::getSingleton().setListener(nullptr);
  }
  delete resourceLoader_;
  resourceLoader_ = nullptr;
  delete keyboardHook_;
  keyboardHook_ = nullptr;
  delete pluginManager_;
  pluginManager_ = nullptr;
  // The widget manager goes before the bitmap factory registered with it, so it never holds a
  // deleted factory.
  delete widgetManager_;
  widgetManager_ = nullptr;
  delete bitmapWidgetFactory_;
  bitmapWidgetFactory_ = nullptr;
  // OGRE's log changes its listeners without a lock: its work-queue threads,
  // which log as they start and stop, are joined first.
  if (ogreRoot_) ogreRoot_->getWorkQueue()->shutdown();
  if (logManager_) logManager_->getDefaultLog()->removeListener(this);
  delete ogreRoot_;
  ogreRoot_ = nullptr;
  renderSystem_ = nullptr;
  // The archive factory outlives OGRE's root, whose archive manager holds a pointer to it, and the
  // log manager goes last because the root's teardown still logs.
  UnloadOgrePlugins();
  delete logManager_;
  logManager_ = nullptr;
}

// Each module has its own try block, so one that fails to load does not keep the others out.
// ogrePlugins_ receives a name only after its load succeeded. A missing render system does not
// stop the start here; it surfaces in SetRenderSystem as an empty renderer list.
bool SRoot::LoadOgrePlugins()
{
  try {
    loadModule(ogreRoot_, "RenderSystem_GLES2");
    ogrePlugins_.push_back("RenderSystem_GLES2");
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "Error on OpenGLES2 plugin load: %s\n", e.getDescription().c_str());
  }
  try {
    loadModule(ogreRoot_, "Plugin_ParticleFX");
    ogrePlugins_.push_back("Plugin_ParticleFX");
  } catch (const Ogre::Exception&) {
    QV7ww.MMechostr(2, "Error on Particle FX plugin load\n");
  }
  try {
    loadModule(ogreRoot_, "Codec_STBI");
    ogrePlugins_.push_back("Codec_STBI");
  } catch (const Ogre::Exception&) {
    // Images then load through no codec; the renderer's own log says why.
  }
  try {
    loadModule(ogreRoot_, "Plugin_OctreeSceneManager");
    ogrePlugins_.push_back("Plugin_OctreeSceneManager");
  } catch (const Ogre::Exception&) {
    QV7ww.MMechostr(2, "Error on Octree plugin load\n");
  }
  // The root keeps ownership, since OGRE's archive manager does not delete registered factories.
  // Registration happens in the constructor, well before InitRenderer adds archive locations.
  archiveFactory_ = new QV7KivoFileSystemArchiveFactory();
  Ogre::ArchiveManager::getSingleton().addArchiveFactory(archiveFactory_);
  archiveFactory_->InstallLoadingListener();
  return true;
}

// OGRE's root stops and closes the modules it loaded when it is deleted;
// what is left here is the archive factory.
bool SRoot::UnloadOgrePlugins()
{
  delete archiveFactory_;
  archiveFactory_ = nullptr;
  ogrePlugins_.clear();
  return true;
}

// Chooses the renderer once per root, falls back to QV7_OPENGL when the requested one is
// unavailable or refuses its setup, and then initialises OGRE without a window. InitRenderer
// supplies the window later.
void SRoot::SetRenderSystem(const RenderSystem& code, const bool&)
{
  if (code == QV7_RENDER_NONE)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Cannot set render system to \"none\", invalid render system.",
                "SRoot::SetRenderSystem");
  // renderSystemCode_ doubles as the marker that a choice was made: while it is not
  // QV7_RENDER_NONE, a further call is refused.
  if (renderSystemCode_ != QV7_RENDER_NONE)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                "Render system is still setted, cannot change render system while running.",
                "SRoot::SetRenderSystem");
  const Ogre::RenderSystemList available = ogreRoot_->getAvailableRenderers();
  if (available.empty())
    OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "No supported render system found!", "SRoot::SetRenderSystem");

  Ogre::RenderSystem* chosen = nullptr;
  try {
    if (const char* name = QV7renderSystemName(code)) {
      // Gives null when no loaded module offers that name. The code stored next is then
      // overwritten by the fallback.
      chosen = ogreRoot_->getRenderSystemByName(name);
      renderSystemCode_ = code;
    }
    if (chosen && code == QV7_DIRECTX9) {
      chosen->setConfigOption("Use Multihead", "Auto");
      chosen->setConfigOption("Resource Creation Policy", "Create on all devices");
      chosen->setConfigOption("Auto hardware buffer management", "Yes");
    }
    // Example: a request for Vulkan with only the OpenGL ES module loaded finds no renderer, so
    // renderSystemCode_ becomes QV7_OPENGL and reports what really runs.
    if (!chosen) {
      renderSystemCode_ = QV7_OPENGL;
      chosen = ogreRoot_->getRenderSystemByName(kRenderSystemNames[QV7_OPENGL]);
    }
    ogreRoot_->setRenderSystem(chosen);
  } catch (const Ogre::Exception&) {
    // Reached when a configuration option or the switch itself throws. The fallback runs outside
    // the try block, so a second failure goes to the caller.
    renderSystemCode_ = QV7_OPENGL;
    chosen = ogreRoot_->getRenderSystemByName(kRenderSystemNames[QV7_OPENGL]);
    ogreRoot_->setRenderSystem(chosen);
  }
  renderSystem_ = chosen;
  // The false keeps OGRE from opening a window of its own.
  ogreRoot_->initialise(false, "OGRE Render Window");
  deviceLost_ = false;
  renderSystem_->addListener(this);
}

void SRoot::InitRenderer(SWindow* window)
{
  // Only the first call sets the renderer up; later calls just redraw the primary window.
  if (primaryWindow_) {
    primaryWindow_->update(true);
    return;
  }
  if (window) {
    // Rendering resources need a window and its graphics context, so this comes before everything
    // in the try block. The caller's window serves if there is one, else a hidden window of 1 by 1
    // pixel.
    primaryWindow_ = window->GetOgreRenderWindowPointer();
  } else {
    Ogre::NameValuePairList options;
    options["hidden"] = "Yes";
    options["Resource Creation Policy"] = "Create on all devices";
    options["Multi device memory hint"] = "Auto hardware buffers management";
    options["vsync"] = "No";
    primaryWindow_ = ogreRoot_->createRenderWindow("OgreDummyWindow", 1, 1, false, &options);
    // Taken out of OGRE's automatic updates, so normal frames do not draw into the hidden window;
    // it is drawn only by the explicit update calls in this method.
    primaryWindow_->setAutoUpdated(false);
    primaryWindow_->setDeactivateOnFocusChange(false);
  }
  try {
    CSMGpuConstants::getSingleton();

    Ogre::GpuProgramManager& programs = Ogre::GpuProgramManager::getSingleton();
    // Both shared parameter sets exist before the resource groups are initialised and their
    // scripts parsed, because a program can refer to a shared set only once it has been created.
    slicePlaneParams_ = programs.createSharedParameters("QV7SlicePlaneParams");
    slicePlaneParams_->addConstantDefinition("slicePlane", Ogre::GCT_FLOAT4);
    // Carries over a slice plane chosen before the renderer started; a disabled one is passed as
    // four zeros.
    slicePlaneParams_->setNamedConstant("slicePlane", slicePlaneEnabled_ ? slicePlane_ : Ogre::Vector4::ZERO);
    cameraParams_ = programs.createSharedParameters("QV7CameraParams");
    cameraParams_->addConstantDefinition("cameraProjection", Ogre::GCT_FLOAT4);
    cameraParams_->addConstantDefinition("cameraParams", Ogre::GCT_FLOAT4);
    cameraParams_->setNamedConstant("cameraProjection", Ogre::Vector4::ZERO);
    cameraParams_->setNamedConstant("cameraParams", Ogre::Vector4::ZERO);

    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    for (const Group& g : kGroups) groups.createResourceGroup(g.name, g.globalPool);

    QV7ww.MMechostr(16, ">> Add Ogre ressource locations\n");
    const std::string base = archiveBase();
    for (const ArchiveRow& a : kArchives)
      groups.addResourceLocation(base + a.path, "Zip", a.group ? a.group : Ogre::RGN_INTERNAL, true, true);

    // Placed after the archives are registered, rtshaderlib.zip among them, and before the groups
    // are initialised, so that the shader generator is present when material scripts are parsed.
    initialiseRTShaderSystem();

    QV7ww.MMechostr(16, ">> Initialise Ogre ressource groups\n");
    groups.initialiseAllResourceGroups();
    for (const Ogre::String& syntax : programs.getSupportedSyntax())
      QV7ww.MMechostr(16, ">>> Ogre Supported shader syntax %s\n", syntax.c_str());

    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    // OGRE creates this material itself and gives it to geometry that names no other, so the
    // changes here set the default look of such objects.
    Ogre::MaterialPtr white = materials.getByName("BaseWhite", Ogre::RGN_INTERNAL);
    white->setAmbient(0.5f, 0.5f, 0.5f);
    white->setDiffuse(1, 1, 1, 1);
    white->setSpecular(1, 1, 1, 1);
    white->setShininess(40);
    Ogre::Pass* pass = white->getTechnique(0)->getPass(0);
    pass->setVertexProgram("QV7/Internal/Default_vp", true);
    pass->setFragmentProgram("QV7/Internal/Default_fp", true);
    white->load();

    // The unlit counterpart: ambient is 1 instead of 0.5, shadows are not received, and the vertex
    // program differs while the fragment program is the same.
    Ogre::MaterialPtr plain = materials.getByName("BaseWhiteNoLighting", Ogre::RGN_INTERNAL);
    plain->setAmbient(1, 1, 1);
    plain->setDiffuse(1, 1, 1, 1);
    plain->setSpecular(1, 1, 1, 1);
    plain->setShininess(40);
    plain->setReceiveShadows(false);
    pass = plain->getTechnique(0)->getPass(0);
    pass->setVertexProgram("QV7/Internal/Default_nolight_vp", true);
    pass->setFragmentProgram("QV7/Internal/Default_fp", true);
    plain->load();

    // The helper's material and mesh have fixed names, and OGRE refuses to create a second
    // resource of the same name in a group.
    if (!boneHelperCreated_) {
      CreateBoneHelperMesh();
      boneHelperCreated_ = true;
    }
    // The last step of the try block, so the flag is set only when all the steps above went
    // through.
    renderInitialised_ = true;
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, ">> Ogre Load error %s\n", e.getDescription().c_str());
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
  }
  // Also runs after a caught error, since the window itself was made before the try block.
  if (primaryWindow_) primaryWindow_->update(true);
}

bool SRoot::initialiseRTShaderSystem()
{
  if (!Ogre::RTShader::ShaderGenerator::initialize()) return true;
  shaderGenerator_ = Ogre::RTShader::ShaderGenerator::getSingletonPtr();
  QV7addShaderStageFactories(*shaderGenerator_);
  if (!schemeResolver_) {
    schemeResolver_ = new ShaderGeneratorTechniqueResolverListener();
    // The resolver belongs to the root: OGRE stores just the pointer, and destroyRTShaderSystem
    // unregisters it before deleting it.
    Ogre::MaterialManager::getSingleton().addListener(schemeResolver_, "");
  }
  dummyScene_ = ogreRoot_->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "DummyScene");
  Ogre::AxisAlignedBox box(-1, -1, -1, 1, 1, 1);
  int depth = 0;
  dummyScene_->setOption("Size", &box);
  dummyScene_->setOption("Depth", &depth);
  for (Ogre::uint8 group : {Ogre::uint8(25), Ogre::uint8(75), Ogre::uint8(50)})
    dummyScene_->getRenderQueue()->getQueueGroup(group)->setShadowsEnabled(false);
  shaderGenerator_->addSceneManager(dummyScene_);

  const Ogre::String& scheme = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
  Ogre::RTShader::RenderState* state = shaderGenerator_->getRenderState(scheme);
  state->setLightCount(Ogre::Vector3i(0, 0, 0));
  // The zero counts are only a start: with automatic updates the generator follows the lights a
  // scene really has.
  state->setLightCountAutoUpdate(true);
  // Must come before the lighting template is added, because reset drops the templates a render
  // state holds.
  state->reset();
  state->addTemplateSubRenderState(shaderGenerator_->createSubRenderState(Ogre::RTShader::FFPLighting::Type));
  // Discards shaders already generated for the scheme, so that they are built again with the
  // lighting state set here.
  shaderGenerator_->invalidateScheme(scheme);
  Ogre::MaterialManager::getSingleton().setActiveScheme(scheme);
  return true;
}

// Takes the parts down in dependency order. The active scheme goes back to OGRE's default first,
// so materials stop choosing generated techniques, and the generator goes last. Each part is
// tested, so the method also works when the shader system was never set up.
void SRoot::destroyRTShaderSystem()
{
  Ogre::MaterialManager::getSingleton().setActiveScheme(Ogre::MaterialManager::DEFAULT_SCHEME_NAME);
  if (shaderGenerator_ && dummyScene_) {
    // The generator must let go of the scene manager while it still exists; destroying it first
    // would leave the generator with a dangling pointer.
    shaderGenerator_->removeSceneManager(dummyScene_);
    ogreRoot_->destroySceneManager(dummyScene_);
  }
  dummyScene_ = nullptr;
  if (schemeResolver_) {
    Ogre::MaterialManager::getSingleton().removeListener(schemeResolver_, "");
    delete schemeResolver_;
    schemeResolver_ = nullptr;
  }
  if (shaderGenerator_) {
    // The factories are taken out while the generator they are registered with is still there.
    QV7removeShaderStageFactories(*shaderGenerator_);
    Ogre::RTShader::ShaderGenerator::destroy();
  }
  shaderGenerator_ = nullptr;
}

// A bone's helper: an octahedron 0.2 wide, 0.1 above its widest point and
// 1 below it, drawn red over everything.
void SRoot::CreateBoneHelperMesh()
{
  // The material is created before the mesh because the sub-mesh refers to it by name. Both live
  // in QV7/Internal, so the group must exist by now, and destroying it in the root's destructor
  // removes them.
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("QV7/Bone/Helper/Material", "QV7/Internal");
  material->setReceiveShadows(false);
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  pass->setLightingEnabled(true);
  pass->setAmbient(1, 0, 0);
  pass->setDiffuse(1, 0, 0, 1);
  pass->setSelfIllumination(1, 0, 0);
  pass->setDepthCheckEnabled(false);
  Ogre::MeshPtr mesh = SBaseMeshsTools::CreateOctahedron("QV7/Bone/Helper/Mesh", 0.2f, 0.1f, 1.0f, "QV7/Internal");
  mesh->getSubMesh(0)->setMaterialName("QV7/Bone/Helper/Material", "QV7/Internal");
}

SRoot::~SRoot()
{
  // Windows whose buffers outlived the kernel's objects (a root deleted
  // with the process) go before the renderer.
  DeletePendingRenderWindows();
  // The loops walk copies, so the delete calls can take entries out of windows_ and scenes_
  // without invalidating the iteration.
  const auto windows = windows_;
  for (const auto& [name, window] : windows) DeleteRenderWindow(window);
  const auto scenes = scenes_;
  for (const auto& [name, scene] : scenes) DeleteScene(scene);
  DeletePendingScenes();
  // The engine's programs go while their manager is there; a later root
  // writes them again.
  SShaderGenerator::Reset();
  // Every viewport is gone: the HDR logic and its listeners go too, and a
  // later root generates the ambient occlusion's resources again.
  SSsaoHandler::Reset();
  SHdrHandler::Reset();
  delete Ogre::MeshLodGenerator::getSingletonPtr();
  // These are shared pointers into OGRE's parameter sets and are released while OGRE's root is
  // still alive.
  slicePlaneParams_.reset();
  cameraParams_.reset();
  destroyRTShaderSystem();
  // The pointer is null when InitRenderer never ran, and deleting null does nothing.
  delete Ogre::Singleton<CSMGpuConstants>::getSingletonPtr();
  if (renderSystem_) renderSystem_->removeListener(this);
  delete overlaySystem_;
  overlaySystem_ = nullptr;

  // Names each step just before it runs, so after a crash the last line tells which one was under
  // way. It writes to the engine's own log and keeps working once OGRE's listener is gone.
  const auto trace = [](const char* step) { QV7ww.MMechostr(16, "QV7Root cleanup : %s\n", step); };
  trace("keyboardHook");
  delete keyboardHook_;
  keyboardHook_ = nullptr;
  trace("pluginManager");
  delete pluginManager_;
  pluginManager_ = nullptr;
  trace("widgetManager");
  delete widgetManager_;
  widgetManager_ = nullptr;
  trace("bitmapWidgetFactory");
  delete bitmapWidgetFactory_;
  bitmapWidgetFactory_ = nullptr;
  trace("LogListener");
  ogreRoot_->getWorkQueue()->shutdown();  // its threads log: joined before the listener goes
  logManager_->getDefaultLog()->removeListener(this);
  trace("dummyWindow");
  if (primaryWindow_ && renderSystem_) renderSystem_->destroyRenderWindow(primaryWindow_->getName());
  primaryWindow_ = nullptr;

  ClearManualRessourceGroups();
  try {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // The groups exist only if InitRenderer got as far as making them, hence the test for each.
    for (const Group& g : kGroups)
      if (groups.resourceGroupExists(g.name)) groups.destroyResourceGroup(g.name);
  } catch (const Ogre::Exception& e) {
    // Logged and not passed on: an exception leaving a destructor would end the process.
    QV7ww.MMechostr(2, "QV7Root error: %s\n", e.getFullDescription().c_str());
  }

  trace("resourceLoader");
  // The loader has stayed until here so that materials destroyed along with their scenes could
  // still be taken off its list.
  Ogre::ScriptCompilerManager::getSingleton().setListener(nullptr);
  delete resourceLoader_;
  resourceLoader_ = nullptr;
  trace("ogreRoot");
  delete ogreRoot_;
  ogreRoot_ = nullptr;
  renderSystem_ = nullptr;
  trace("UnloadOgrePlugins");
  UnloadOgrePlugins();
  delete logManager_;
  logManager_ = nullptr;
  trace("Done");
  // Cleared last, so code running during the teardown can still reach the root, and a new root can
  // be made only once this one has finished.
  singleton_ = nullptr;
}

}  // namespace QV7
