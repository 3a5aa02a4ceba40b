// Material scripts written by the renderer's serializer. While a material
// is queued and written it holds what a hand-written script would: no
// engine techniques, no engine programs, default schemes, no shadow
// passes. The export's record puts the generated parts back afterwards,
// also when the serializer throws, so nothing is drawn stripped.
#include <OgreMaterialManager.h>
#include <OgreMaterialSerializer.h>
#include <OgrePass.h>
#include <OgreRTShaderSystem.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "kernel/partition.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace fs = std::filesystem;

namespace QV7 {

namespace {
const char* const kLegacyScheme = "QV7_LEGACY";

std::string generic(std::string path)
{
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Every loaded renderer material, in handle order (creation order).
std::vector<Ogre::MaterialPtr> loadedMaterials()
{
  std::vector<Ogre::MaterialPtr> all;
  auto it = Ogre::MaterialManager::getSingleton().getResourceIterator();
  while (it.hasMoreElements()) all.push_back(Ogre::static_pointer_cast<Ogre::Material>(it.getNext()));
  return all;
}

void dropShaderSystemTechniques(const Ogre::MaterialPtr& material)
{
  if (SRoot* root = SRoot::getSingletonPtr()) root->RemoveGeneratedMaterial(material.get());
}

SShadowManager* shadowsOf(const STechnique* technique)
{
  SScene* scene = technique->GetParentMaterial() ? technique->GetParentMaterial()->GetScene() : nullptr;
  return scene ? scene->GetShadowManager() : nullptr;
}

// One export: the queue and what was taken off the queued materials.
// The lists point into wrappers that live through the export: nothing
// but the preparation removes a technique meanwhile.
class ScriptExport {
 public:
  // A throw on the way restores what was prepared so far.
  void queue(const Ogre::MaterialPtr& material)
  {
    try {
      prepare(material.get());
      serializer_.queueForExport(material, false, false, "");
    } catch (...) {
      restore();
      throw;
    }
  }

  // Writes the queue, then restores; a throw restores before going on.
  void write(const std::string& file)
  {
    try {
      serializer_.exportQueued(file, false, "");
    } catch (...) {
      restore();
      throw;
    }
    restore();
  }

 private:
  // Walks a copy of the list; k is the live index, which a removal leaves
  // on the next technique.
  void prepare(Ogre::Material* material)
  {
    const Ogre::Material::Techniques techniques = material->getTechniques();
    unsigned short k = 0;
    for (Ogre::Technique* technique : techniques) {
      if (technique->getSchemeName().find("QV7/Internal") != std::string::npos) {
        // The wrapper first: it must not outlive its technique.
        STechnique* wrapper = QV7boundTechnique(technique);
        if (wrapper && wrapper->GetOgreTechniquePointer() == technique) delete wrapper;
        material->removeTechnique(k);
        continue;
      }
      if (STechnique* wrapper = QV7boundTechnique(technique)) {
        if (technique->getSchemeName() == Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME) {
          technique->setSchemeName(Ogre::MaterialManager::DEFAULT_SCHEME_NAME);
          shaderSystemSchemes_.push_back(wrapper);
        }
        if (technique->getSchemeName() == kLegacyScheme) {
          technique->setSchemeName(Ogre::MaterialManager::DEFAULT_SCHEME_NAME);
          legacySchemes_.push_back(wrapper);
        }
        if (SShadowManager* shadows = shadowsOf(wrapper)) {
          shadows->CleanShadowMaterial(technique);
          shadowed_.push_back(wrapper);
        }
      }
      const Ogre::Technique::Passes passes = technique->getPasses();
      for (Ogre::Pass* pass : passes)
        if (SPass* wrapper = QV7boundPass(pass); wrapper && wrapper->IsShaderGenerated()) {
          wrapper->CleanGeneratedShader();
          rebuild_.push_back(wrapper);
        }
      k++;
    }
  }

  void restore()
  {
    for (SPass* pass : rebuild_) pass->BuildShader(true);
    for (STechnique* technique : shaderSystemSchemes_)
      technique->SetSchemeName(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
    for (STechnique* technique : legacySchemes_) technique->SetSchemeName(kLegacyScheme);
    for (STechnique* technique : shadowed_)
      if (SShadowManager* shadows = shadowsOf(technique)) shadows->UpdateShadowMaterial(technique->GetOgreTechniquePointer());
    rebuild_.clear();
    shaderSystemSchemes_.clear();
    legacySchemes_.clear();
    shadowed_.clear();
  }

  Ogre::MaterialSerializer serializer_;
  std::vector<SPass*> rebuild_;
  std::vector<STechnique*> shaderSystemSchemes_;
  std::vector<STechnique*> legacySchemes_;
  std::vector<STechnique*> shadowed_;
};
}  // namespace

std::string SMaterial::ScriptOutputPath(const std::string& path)
{
  const auto* first = static_cast<const Packdir*>(QV7ww.SCgetExtra("FirstPack"));
  if (!first) return path;
  const std::string target = generic(path);
  const std::string base = generic(first->path);
  for (const Packdir* p = first; p; p = p->next) {
    std::string dir = generic(p->path);
    if (dir.empty()) continue;
    if (dir.back() != '/') dir += '/';
    // Only a path that begins with the directory lies in the partition.
    if (target.compare(0, dir.size(), dir) != 0) continue;
    // Extra separators are dropped: a rooted remainder would replace the base.
    const size_t from = std::min(target.find_first_not_of('/', dir.size()), target.size());
    const fs::path out = fs::path(base) / target.substr(from);
    std::error_code ec;
    // Creation errors are the serializer's to report, when it opens the file.
    if (!fs::exists(out, ec) || ec) fs::create_directories(out.parent_path(), ec);
    return out.generic_string();
  }
  return path;
}

int SMaterial::CountMaterialsInScript(std::string path)
{
  int n = 0;
  for (const Ogre::MaterialPtr& material : loadedMaterials()) n += material->getOrigin() == path;
  return n;
}

void SMaterial::UpdateMaterialScript(std::string path)
{
  if (path.empty()) return;
  const std::string out = ScriptOutputPath(path);
  ScriptExport script;
  for (const Ogre::MaterialPtr& material : loadedMaterials()) {
    dropShaderSystemTechniques(material);
    if (material->getOrigin() == path) script.queue(material);
  }
  script.write(out);
}

void SMaterial::WriteMaterialFile(std::string path)
{
  if (path.empty()) path = ogreMaterial_->getOrigin();
  if (path.empty()) return;
  const std::string out = ScriptOutputPath(path);
  ScriptExport script;
  bool met = false;
  for (const Ogre::MaterialPtr& material : loadedMaterials()) {
    dropShaderSystemTechniques(material);
    if (material->getGroup() != ogreMaterial_->getGroup() || material->getOrigin() != path) continue;
    script.queue(material);
    met = met || material == ogreMaterial_;
  }
  const std::string origin = ogreMaterial_->getOrigin();
  if (!met) {
    dropShaderSystemTechniques(ogreMaterial_);
    // From now on this material belongs to that script.
    ogreMaterial_->_notifyOrigin(path);
    script.queue(ogreMaterial_);
  }
  try {
    script.write(out);
  } catch (...) {
    // A script that was not written is no origin.
    ogreMaterial_->_notifyOrigin(origin);
    throw;
  }
}

}  // namespace QV7
