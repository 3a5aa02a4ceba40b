// The scene's resource scripts re-parsed into its group after what they
// defined before is unloaded, its shadow, ambient and image-based-lighting
// settings, and the ray cast against one entity.
#include <OgreCompositorManager.h>
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreLight.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreMovableObject.h>
#include <OgreMovablePlane.h>
#include <OgreParticleSystemManager.h>
#include <OgreScriptCompiler.h>
#include <OgreShadowCameraSetupPlaneOptimal.h>
#include <OgreSkeletonManager.h>
#include <OgreStringConverter.h>
#include <OgreSubEntity.h>
#include <OgreTextureManager.h>

#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_resource_loader.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"

namespace QV7 {

namespace {

void logNormal(const std::string& text) { Ogre::LogManager::getSingleton().logMessage(text, Ogre::LML_NORMAL); }

// The file as a stream of the group alone; null when the group lacks it.
// Its locations are searched, not only its index: a file written into a
// location after the location was added is the group's too, and the load
// that follows finds it there.
Ogre::DataStreamPtr openInGroup(const std::string& file, const std::string& group)
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(group)) return Ogre::DataStreamPtr();
  return groups.openResource(file, group, nullptr, false);
}

// Compares from the first character, lowering the line's letters but not the word's, so the word
// must be given in lower case: "Material Rock" matches "material". A line shorter than the word
// never matches.
bool startsWithNoCase(const std::string& line, const std::string& word)
{
  if (line.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); i++)
    if (std::tolower(static_cast<unsigned char>(line[i])) != word[i]) return false;
  return true;
}

// The name a definition line gives: the first piece after the keyword, cut
// at blanks, tabs and colons, that is not empty once one pair of
// surrounding quotes is gone.
std::string definedName(const std::string& line)
{
  // The line "material Rock/Wet : Rock" splits into "material", "Rock/Wet" and "Rock"; the loop
  // starts at index 1 and returns "Rock/Wet", so the parent after the colon is never reached. A
  // piece that is only a pair of quotes becomes empty and the next one is tried. A keyword with
  // nothing after it gives an empty name.
  const std::vector<std::string> pieces = Ogre::StringUtil::split(line, " \t:");
  for (size_t i = 1; i < pieces.size(); i++) {
    std::string piece = pieces[i];
    Ogre::StringUtil::trim(piece);
    if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') piece = piece.substr(1, piece.size() - 2);
    if (!piece.empty()) return piece;
  }
  return "";
}

}  // namespace

// ---- unloading ----------------------------------------------------------------------------

bool SScene::UnloadResource(Ogre::ResourceManager* manager, const std::string& name, const std::string& group)
{
  if (!manager) return false;
  Ogre::ResourcePtr resource = manager->getResourceByName(name, group);
  // A name the manager does not know counts as unloaded, so parsing a file for the first time is
  // not a failure.
  if (!resource) return true;
  // The contents are freed first, because remove only takes the resource out of the manager: an
  // object still holding the pointer keeps it alive, but without its data.
  resource->unload();
  manager->remove(name, group);
  // The check searches across groups, not just the one given: the result is true only when the
  // manager finds the name nowhere any more.
  return !manager->getResourceByName(name, Ogre::RGN_AUTODETECT);
}

// Particle templates are kept by name alone, so there is no group to pass. An exception from the
// manager is swallowed, and the result is false only when there is no manager.
bool SScene::UnloadResource(Ogre::ParticleSystemManager* manager, const std::string& name)
{
  if (!manager) return false;
  try {
    if (manager->getTemplate(name)) manager->removeTemplate(name, true);
  } catch (const Ogre::Exception&) {
  }
  return true;
}

// One unloader for the five script kinds: the definitions of the file, each
// removed from its manager.
bool SScene::unloadDefinitions(const std::string& file, const std::string& group, const char* keyword,
                               const char* reference, ScriptKind kind)
{
  if (file.empty()) {
    logNormal("Filename is empty.");
    return false;
  }
  Ogre::DataStreamPtr stream;
  try {
    // Opened inside the try, with the stream declared outside it, so that the catch can still
    // close a stream that fails halfway through.
    stream = openInGroup(file, group);
    if (!stream) return false;
    while (!stream->eof()) {
      // getLine(true) trims both ends, so an indented definition is recognised like one at the
      // start of the line.
      std::string line = stream->getLine(true);
      if (!startsWithNoCase(line, keyword)) continue;
      // The reference keyword begins with the definition keyword, so "vertex_program_ref Sky"
      // passes the test above as well. Without this line a material that merely uses the program
      // Sky would have it removed.
      if (reference && startsWithNoCase(line, reference)) continue;
      const std::string name = definedName(line);
      if (name.empty()) continue;
      // The results of the single removals are dropped: the function's true means that the file
      // was read to its end. Vertex and fragment programs share one manager and so one kind; the
      // keyword alone tells them apart.
      switch (kind) {
        case SK_MATERIAL: UnloadResource(Ogre::MaterialManager::getSingletonPtr(), name, group); break;
        case SK_COMPOSITOR: UnloadResource(Ogre::CompositorManager::getSingletonPtr(), name, group); break;
        case SK_PARTICLE: UnloadResource(Ogre::ParticleSystemManager::getSingletonPtr(), name); break;
        case SK_PROGRAM: UnloadResource(Ogre::GpuProgramManager::getSingletonPtr(), name, group); break;
      }
    }
    stream->close();
    return true;
  } catch (const Ogre::Exception& e) {
    // What was removed before the exception stays removed; only the rest of the file is skipped.
    logNormal(std::string("Exception: FILE: ") + __FILE__ + " LINE: " + std::to_string(__LINE__) +
              " DESC: " + e.getFullDescription() + "\n");
    if (stream) stream->close();
    return false;
  }
}

bool SScene::UnloadMaterials(const std::string& file, const std::string& group)
{
  return unloadDefinitions(file, group, "material", nullptr, SK_MATERIAL);
}
bool SScene::UnloadCompositors(const std::string& file, const std::string& group)
{
  return unloadDefinitions(file, group, "compositor", nullptr, SK_COMPOSITOR);
}
bool SScene::UnloadParticles(const std::string& file, const std::string& group)
{
  return unloadDefinitions(file, group, "particle_system", nullptr, SK_PARTICLE);
}
bool SScene::UnloadVertexPrograms(const std::string& file, const std::string& group)
{
  return unloadDefinitions(file, group, "vertex_program", "vertex_program_ref", SK_PROGRAM);
}
bool SScene::UnloadFragmentPrograms(const std::string& file, const std::string& group)
{
  return unloadDefinitions(file, group, "fragment_program", "fragment_program_ref", SK_PROGRAM);
}

// ---- parsing ------------------------------------------------------------------------------

bool SScene::ParseResourceScript(const std::string& group, const std::string& file, int type)
{
  // The order matters: old definitions go first, because the managers do not take a second
  // resource of the same name in a group, then the file is opened and parsed. A failure after the
  // unloading therefore leaves the old definitions gone.
  SResourceLoader* loader = SResourceLoader::getSingletonPtr();
  Ogre::DataStreamPtr stream;
  try {
    switch (type) {
      case SResource::QV7_RESOURCE_MATERIAL:
        // A material script may define programs beside its materials, so the file is read three
        // times, once for each keyword. Materials go before the programs they refer to.
        UnloadMaterials(file, group);
        UnloadVertexPrograms(file, group);
        UnloadFragmentPrograms(file, group);
        break;
      case SResource::QV7_RESOURCE_GPUPROGRAM:
      case SResource::QV7_RESOURCE_HIGHLEVELGPUPROGRAM:
        UnloadResource(Ogre::GpuProgramManager::getSingletonPtr(), file, group);
        break;
      case SResource::QV7_RESOURCE_COMPOSITOR: UnloadCompositors(file, group); break;
      case SResource::QV7_RESOURCE_PARTICLE_SYSTEM: UnloadParticles(file, group); break;
      default: break;  // a mesh, texture or skeleton of that name is kept and used
    }
    // Meshes and textures are found by name through their managers and need no stream. For the
    // other types openResource throws when the file is missing, and the catch below turns that
    // into false.
    if (type != SResource::QV7_RESOURCE_MESH && type != SResource::QV7_RESOURCE_TEXTURE)
      stream = Ogre::ResourceGroupManager::getSingleton().openResource(file, group);
    // The loader knows this scene only while the parse runs. The normal end and the catch both set
    // it back to null, so a new return between them would have to do the same.
    if (loader) loader->SetResourceScene(this);
    switch (type) {
      case SResource::QV7_RESOURCE_MESH:
        Ogre::MeshManager::getSingleton().load(file, group, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                                               Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false, false);
        break;
      case SResource::QV7_RESOURCE_MATERIAL:
        Ogre::MaterialManager::getSingleton().parseScript(stream, group);
        // Runs only after parseScript has returned, when the script's materials exist, and while
        // the loader still has its scene.
        if (loader) loader->SyncParsedMaterials();
        break;
      case SResource::QV7_RESOURCE_TEXTURE:
        // The texture is declared, not loaded, and one that already exists is left as it is.
        if (!Ogre::TextureManager::getSingleton().getByName(file, group))
          Ogre::ResourceGroupManager::getSingleton().declareResource(file, "Texture", group);
        break;
      case SResource::QV7_RESOURCE_SKELETON: {
        Ogre::SkeletonManager& skeletons = Ogre::SkeletonManager::getSingleton();
        Ogre::ResourcePtr skeleton = skeletons.getResourceByName(file, group);
        // Created only when the lookup found none, since a second create under the same name would
        // throw. Loading a skeleton that is already loaded does nothing.
        if (!skeleton) skeleton = skeletons.create(file, group);
        skeleton->load();
        break;
      }
      case SResource::QV7_RESOURCE_GPUPROGRAM:
      case SResource::QV7_RESOURCE_HIGHLEVELGPUPROGRAM:
        // Program definitions are material-script syntax.
        Ogre::MaterialManager::getSingleton().parseScript(stream, group);
        break;
      case SResource::QV7_RESOURCE_COMPOSITOR: Ogre::CompositorManager::getSingleton().parseScript(stream, group); break;
      case SResource::QV7_RESOURCE_PARTICLE_SYSTEM:
        Ogre::ScriptCompilerManager::getSingleton().parseScript(stream, group);
        break;
      default: break;
    }
  } catch (const Ogre::Exception& e) {
    if (loader) loader->SetResourceScene(nullptr);
    // The stream is still null when the exception came from the unloading or from openResource
    // itself.
    if (stream) stream->close();
    QV7ww.MMechostr(2, "QV7 Error while parsing %s : %s\n", file.c_str(), e.getFullDescription().c_str());
    return false;
  }
  if (loader) loader->SetResourceScene(nullptr);
  if (stream) stream->close();
  return true;
}

void SScene::ReloadEntities()
{
  // The node type is what makes the static_cast valid. Reload runs inside the loop over nodes_, so
  // it must not add or remove nodes of the scene.
  for (const auto& [name, node] : nodes_)
    if (node->GetNodeType() == SNode::SO_ENTITY) static_cast<SEntity*>(node)->Reload();
}

// ---- shadows and lights -------------------------------------------------------------------

int32_t SScene::GetShadowType() const
{
  const SShadowManager* shadows = GetShadowManager();
  // Without a shadow manager the type reads as 0 and the quality below as 512, while setting a
  // quality does nothing.
  return shadows ? shadows->GetShadowType() : 0;
}

int32_t SScene::GetShadowQuality() const
{
  const SShadowManager* shadows = GetShadowManager();
  return shadows ? shadows->GetShadowQuality() : 512;
}

void SScene::SetShadowQuality(int32_t quality)
{
  if (SShadowManager* shadows = GetShadowManager()) shadows->SetShadowQuality(quality);
}

// Copies the scene manager's two distances to the lights, so it has to run again after either of
// them changes or a light is added.
void SScene::UpdateLightsShadowParameters()
{
  const float far = sceneManager_->getShadowFarDistance();
  const float extrusion = sceneManager_->getShadowDirectionalLightExtrusionDistance();
  for (const auto& [name, node] : nodes_) {
    if (node->GetNodeType() != SNode::SO_LIGHT) continue;
    SLight* light = static_cast<SLight*>(node);
    light->UpdateShadowFarDistance(far);
    // With a far distance of 1000 and an extrusion of 5000, a directional light gets 1000 and then
    // 5000, and a light of another type gets 1000 for both.
    light->UpdateShadowFarClipDistance(light->GetType() == SLight::SL_DIRECTIONAL ? extrusion : far);
  }
  if (!environment_) return;
  // Sun and moon are treated as directional lights. Both pointers are used unchecked, so an
  // environment has to have both.
  for (SSkyLight* light : {environment_->GetSun(), environment_->GetMoon()}) {
    light->UpdateShadowFarDistance(far);
    light->UpdateShadowFarClipDistance(extrusion);
  }
}

// The scene owns the plane, and the returned pointer is good until the next call replaces it. The
// camera setup only points to the plane and does not delete it.
Ogre::MovablePlane* SScene::SetShadowCameraPlane(const Ogre::Vector3& normal, Ogre::Real d)
{
  auto* plane = new Ogre::MovablePlane("PlaneShadowCamera");
  plane->normal = normal;
  plane->d = d;
  try {
    sceneManager_->setShadowCameraSetup(Ogre::PlaneOptimalShadowCameraSetup::create(plane));
  } catch (...) {
    // No setup took the new plane, so it is freed here; shadowCameraPlane_ still holds the
    // previous one.
    delete plane;
    throw;
  }
  // The old plane goes only after the new setup is in place, because the previous setup reads it
  // through a raw pointer.
  delete shadowCameraPlane_;
  shadowCameraPlane_ = plane;
  return plane;
}

// An empty name clears the texture, and so does a failed load: the previous texture is not kept
// after an error.
void SScene::SetDefaultIBL(const std::string& name)
{
  if (name.empty()) {
    defaultIBL_.reset();
  } else {
    try {
      defaultIBL_ = Ogre::TextureManager::getSingleton().load(name, GetGroupName(), Ogre::TEX_TYPE_2D,
                                                              Ogre::MIP_DEFAULT, 1.0f);
    } catch (const Ogre::Exception& e) {
      QV7ww.MMechostr(2, "SScene::SetDefaultIBL error: %s\n", e.getFullDescription().c_str());
      defaultIBL_.reset();
    }
  }
  // Reached on all three paths, set, cleared or failed, since shaders may have been built for the
  // former texture. A call with an unchanged name rebuilds them too.
  parent_->RebuildAllShaders();
}

}  // namespace QV7
