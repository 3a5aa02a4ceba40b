// The material side of the importer: information, colours, the texture
// slots collected, the transparency rule, the script writer and the load
// into an engine material. The texture side is qv7_import_texture.cpp.
#include "plugins/qv7engine/import/qv7_import_material.h"

#include <OgreLogManager.h>
#include <OgrePass.h>
#include <OgrePixelFormat.h>
#include <OgreResourceGroupManager.h>
#include <OgreTextureUnitState.h>
#include <assimp/material.h>

#include <fstream>
#include <iostream>

#include "kernel/partition.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"
#include "plugins/qv7engine/materials/qv7_texture.h"

namespace QV7 {

namespace {

// The import library's types in the order of the counts.
constexpr aiTextureType kCounted[14] = {
    aiTextureType_DIFFUSE,   aiTextureType_SPECULAR,     aiTextureType_AMBIENT,   aiTextureType_AMBIENT_OCCLUSION,
    aiTextureType_EMISSIVE,  aiTextureType_HEIGHT,       aiTextureType_NORMALS,   aiTextureType_DISPLACEMENT,
    aiTextureType_SHININESS, aiTextureType_OPACITY,      aiTextureType_LIGHTMAP,  aiTextureType_REFLECTION,
    aiTextureType_METALNESS, aiTextureType_DIFFUSE_ROUGHNESS};

// Without a log manager the warning is dropped, so the importer also works where Ogre's log has
// not been created.
void warn(const char* colour, const std::string& material)
{
  if (Ogre::LogManager* log = Ogre::LogManager::getSingletonPtr())
    log->logMessage(std::string("Warning: No ") + colour + " in " + material + " Material.", Ogre::LML_NORMAL);
}

// Reads the colour over its preset; false, the preset kept, when absent.
bool readColour(const aiMaterial* m, const char* key, unsigned int type, unsigned int index, Ogre::ColourValue& c)
{
  // The AI_MATKEY macros expand to key, type and index, which is why callers seem to pass fewer
  // arguments than are declared here.
  aiColor4D value(c.r, c.g, c.b, c.a);
  if (m->Get(key, type, index, value) != AI_SUCCESS) return false;
  c = Ogre::ColourValue(value.r, value.g, value.b, value.a);
  return true;
}

// Must stay in step with addressMode, which makes the same choice for a load; unknown modes wrap
// in both.
const char* addressWord(int mode)
{
  switch (mode) {
    case aiTextureMapMode_Clamp: return "clamp";
    case aiTextureMapMode_Mirror: return "mirror";
    case aiTextureMapMode_Decal: return "border";
    default: return "wrap";
  }
}

Ogre::TextureAddressingMode addressMode(int mode)
{
  switch (mode) {
    case aiTextureMapMode_Clamp: return Ogre::TAM_CLAMP;
    case aiTextureMapMode_Mirror: return Ogre::TAM_MIRROR;
    case aiTextureMapMode_Decal: return Ogre::TAM_BORDER;
    default: return Ogre::TAM_WRAP;
  }
}

// Types that reach a script only when the caller asks for extra units. A collected shininess map
// is neither here nor in isWritten, so the writer passes it over.
bool isExtra(int type)
{
  return type == aiTextureType_SPECULAR || type == aiTextureType_HEIGHT || type == aiTextureType_NORMALS ||
         type == aiTextureType_DISPLACEMENT || type == aiTextureType_METALNESS ||
         type == aiTextureType_DIFFUSE_ROUGHNESS;
}

bool isWritten(int type)
{
  return type == aiTextureType_DIFFUSE || type == aiTextureType_AMBIENT || type == aiTextureType_LIGHTMAP ||
         type == aiTextureType_AMBIENT_OCCLUSION || type == aiTextureType_EMISSIVE || type == aiTextureType_OPACITY ||
         type == aiTextureType_REFLECTION;
}

// The word of a unit's colour operation in a script.
std::string operationWord(const ALTextureData& t)
{
  // Emissive maps are added whatever operation they state. For the other types the stated
  // operation counts, and the type decides only what happens when it is neither multiply nor add.
  switch (t.textureType) {
    case aiTextureType_EMISSIVE: return "add";
    case aiTextureType_OPACITY:
      return t.operation == aiTextureOp_Multiply ? "modulate" : t.operation == aiTextureOp_Add ? "add" : "alpha_blend";
    case aiTextureType_METALNESS:
    case aiTextureType_DIFFUSE_ROUGHNESS: return t.operation == aiTextureOp_Multiply ? "modulate" : "add";
    default: return t.operation == aiTextureOp_Add ? "add" : "modulate";
  }
}

Ogre::LayerBlendOperation loadOperation(const ALTextureData& t)
{
  // A stated multiply or add wins over the type here, for emissive maps too; the switch only
  // supplies the fallback.
  if (t.operation == aiTextureOp_Multiply) return Ogre::LBO_MODULATE;
  if (t.operation == aiTextureOp_Add) return Ogre::LBO_ADD;
  switch (t.textureType) {
    case aiTextureType_EMISSIVE:
    case aiTextureType_METALNESS:
    case aiTextureType_DIFFUSE_ROUGHNESS: return Ogre::LBO_ADD;
    case aiTextureType_OPACITY: return Ogre::LBO_ALPHA_BLEND;
    default: return Ogre::LBO_MODULATE;
  }
}

// Filters the collected slots for a load. Height and shininess maps are collected in some cases
// but get no unit here.
bool loadsUnit(int type)
{
  switch (type) {
    case aiTextureType_DIFFUSE:
    case aiTextureType_SPECULAR:
    case aiTextureType_AMBIENT:
    case aiTextureType_EMISSIVE:
    case aiTextureType_NORMALS:
    case aiTextureType_DISPLACEMENT:
    case aiTextureType_LIGHTMAP:
    case aiTextureType_METALNESS:
    case aiTextureType_DIFFUSE_ROUGHNESS:
    case aiTextureType_AMBIENT_OCCLUSION:
    case aiTextureType_OPACITY:
    case aiTextureType_REFLECTION: return true;
    default: return false;
  }
}

// The directory text of the first partition, in generic form.
std::string firstPartition()
{
  const auto* first = static_cast<const Packdir*>(QV7ww.SCgetExtra("FirstPack"));
  // An empty result tells writeTextureUnit to leave texture paths whole.
  return first ? boost::filesystem::path(first->path).generic_string() : std::string();
}

}  // namespace

// Registers a directory once per group. Several textures often share a directory, and the exact
// name comparison keeps the repeated calls from adding it again.
void ALaddLocation(const std::string& directory, const std::string& group)
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  for (const auto& location : groups.getResourceLocationList(group))
    if (location.archive && location.archive->getName() == directory) return;
  // The two flags mean that subdirectories are not searched and that the location is read only.
  groups.addResourceLocation(directory, "FileSystem", group, false, true);
}

// Reads nothing from the source material yet. Both convert and load must first run getMatInfo,
// getColorInfo, getTexturesCount and getTexturesInfo, in that order.
ALMaterial::ALMaterial(ALScene* walk, aiMaterial* material, bool vertexColours)
    : diffuseColour(0, 0, 0, 0),
      specularColour(0, 0, 0, 0),
      ambientColour(0, 0, 0, 0),
      emissiveColour(0, 0, 0, 0),
      transparentColour(0, 0, 0, 0),
      sourceMaterial(material),
      scene(walk),
      vertexColour(vertexColours)
{
}

// Valid only after getTexturesCount has run. A type missing from the table counts as 0, the same
// as a type without textures.
int ALMaterial::count(aiTextureType type) const
{
  for (int i = 0; i < 14; i++)
    if (kCounted[i] == type) return textureCounts[i];
  return 0;
}

void ALMaterial::getMatInfo()
{
  aiString name;
  const bool named = sourceMaterial->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0;
  const std::string& sceneName = scene->getSceneName();
  // A material "Wall" in the scene "House" starts from "House_Wall" before cleaning; without a
  // name of its own it gets the scene name alone.
  materialName = ALStringCleaner::cleanString(named ? sceneName + "_" + name.C_Str() : sceneName, true, true, true,
                                              true);
  int flag = 0;
  twoSided = sourceMaterial->Get(AI_MATKEY_TWOSIDED, flag) == AI_SUCCESS && flag != 0;
  flag = 0;
  wireframe = sourceMaterial->Get(AI_MATKEY_ENABLE_WIREFRAME, flag) == AI_SUCCESS && flag != 0;
  float value = 0.0f;
  // A quarter of the source value is kept, so 80 becomes 20. The value -1 marks a missing entry,
  // which the writer and the load detect by testing for at least 0.
  shininess = sourceMaterial->Get(AI_MATKEY_SHININESS, value) == AI_SUCCESS ? value * 0.25f : -1.0f;
  value = 0.0f;
  // A stored opacity of 0 is treated like a missing one and gives 1, so the material stays
  // visible; 0.5 is kept.
  opacity = sourceMaterial->Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS && value != 0.0f ? value : 1.0f;
}

void ALMaterial::getColorInfo()
{
  // Presets come first because readColour leaves its target alone when the material has no such
  // entry. The name in the warnings needs getMatInfo to have run.
  diffuseColour = Ogre::ColourValue(1, 1, 1, 1);
  specularColour = Ogre::ColourValue(0, 0, 0, 1);
  ambientColour = Ogre::ColourValue(1, 1, 1, 1);
  emissiveColour = Ogre::ColourValue(0, 0, 0, 1);
  transparentColour = Ogre::ColourValue(0, 0, 0, 1);
  if (!readColour(sourceMaterial, AI_MATKEY_COLOR_DIFFUSE, diffuseColour)) warn("diffuse", materialName);
  // A nearly black diffuse colour is replaced by opaque white: (0.005, 0, 0) is replaced, while
  // (0.02, 0, 0) stays because one channel reaches the limit.
  if (diffuseColour.r < 0.01f && diffuseColour.g < 0.01f && diffuseColour.b < 0.01f)
    diffuseColour = Ogre::ColourValue(1, 1, 1, 1);
  if (!readColour(sourceMaterial, AI_MATKEY_COLOR_SPECULAR, specularColour)) warn("specular", materialName);
  if (!readColour(sourceMaterial, AI_MATKEY_COLOR_AMBIENT, ambientColour)) warn("ambient", materialName);
  // The same rule with a limit ten times higher, so (0.05, 0.05, 0.05) turns white as ambient but
  // would stay as diffuse.
  if (ambientColour.r < 0.1f && ambientColour.g < 0.1f && ambientColour.b < 0.1f)
    ambientColour = Ogre::ColourValue(1, 1, 1, 1);
  if (!readColour(sourceMaterial, AI_MATKEY_COLOR_EMISSIVE, emissiveColour)) warn("emissive", materialName);
  if (!readColour(sourceMaterial, AI_MATKEY_COLOR_TRANSPARENT, transparentColour)) warn("transparent", materialName);
  aiString mode;
  // A stated mode overrides what the textures suggest, as hasAlpha then returns alphaBlend without
  // opening an image. A mode other than BLEND and MASK, such as OPAQUE, sets only alphaModeSet.
  if (sourceMaterial->Get("$mat.gltf.alphaMode", 0, 0, mode) == AI_SUCCESS) {
    alphaModeSet = true;
    const std::string m = mode.C_Str();
    if (m == "BLEND") alphaBlend = true;
    // MASK sets both flags, so the blend rule in writePass and load has to exclude alphaMask
    // explicitly.
    if (m == "MASK") alphaMask = alphaBlend = true;
  }
}

void ALMaterial::getTexturesCount()
{
  // Entry i belongs to kCounted[i]; count relies on this pairing, so a change to the table must be
  // matched in both loops and in the array.
  for (int i = 0; i < 14; i++) textureCounts[i] = static_cast<int>(sourceMaterial->GetTextureCount(kCounted[i]));
}

void ALMaterial::getTexturesInfo()
{
  // Where a map exists, its base colour is reset so that the source colour does not tint the map.
  // This must follow getColorInfo, which would otherwise overwrite the values.
  if (count(aiTextureType_AMBIENT) > 0) ambientColour = Ogre::ColourValue(1, 1, 1, 1);
  if (count(aiTextureType_DIFFUSE) > 0) diffuseColour = Ogre::ColourValue(1, 1, 1, 1);
  if (count(aiTextureType_EMISSIVE) > 0) emissiveColour = Ogre::ColourValue(0, 0, 0, 1);
  const auto collect = [this](aiTextureType type) { buildData(count(type), type, textures); };
  // The order of these calls is the order in the list, and so the order in which units are written
  // and texture indices are given out.
  collect(aiTextureType_AMBIENT);
  collect(aiTextureType_DIFFUSE);
  collect(aiTextureType_SPECULAR);
  collect(aiTextureType_NORMALS);
  const bool normals = count(aiTextureType_NORMALS) > 0;
  // One surface relief source is chosen: normals first, then height, and displacement only when
  // neither exists.
  if (!normals) collect(aiTextureType_HEIGHT);
  if (!normals && count(aiTextureType_HEIGHT) <= 0) collect(aiTextureType_DISPLACEMENT);
  // Shininess maps stand in for missing specular maps, just as metalness maps further down stand
  // in for missing roughness maps.
  if (count(aiTextureType_SPECULAR) <= 0) collect(aiTextureType_SHININESS);
  collect(aiTextureType_REFLECTION);
  collect(aiTextureType_EMISSIVE);
  collect(aiTextureType_DIFFUSE_ROUGHNESS);
  if (count(aiTextureType_DIFFUSE_ROUGHNESS) <= 0) collect(aiTextureType_METALNESS);
  // An ambient map ends the collection, so occlusion, lightmap and opacity maps are all left out
  // with it.
  if (count(aiTextureType_AMBIENT) > 0) return;
  collect(aiTextureType_AMBIENT_OCCLUSION);
  if (count(aiTextureType_AMBIENT_OCCLUSION) <= 0) collect(aiTextureType_LIGHTMAP);
  // Reached only without an ambient map; an opacity map is therefore taken only when there is no
  // diffuse map either.
  if (count(aiTextureType_DIFFUSE) <= 0) collect(aiTextureType_OPACITY);
}

// Loads through the resource group, and lets Ogre's exceptions for missing or unreadable files
// pass to the callers, which catch them.
Ogre::Image ALMaterial::readImage(const std::string& path, const std::string& group)
{
  const boost::filesystem::path p(path);
  Ogre::Image image;
  // Ogre finds files by name within registered locations, so a rooted path is split:
  // "/tex/wall.png" registers "/tex" and loads "wall.png". A relative path has to be resolvable in
  // the group already.
  if (p.has_root_directory()) {
    ALaddLocation(p.parent_path().generic_string(), group);
    image.load(p.filename().generic_string(), group);
  } else {
    image.load(path, group);
  }
  return image;
}

// Decides from the collected slots, so getTexturesInfo must have run. An opacity map is enough by
// itself; a diffuse map counts when its pixel format has alpha and its slot allows the use of it.
bool ALMaterial::hasAlpha(bool skipBmp)
{
  if (alphaModeSet) return alphaBlend;
  bool alpha = false;
  for (const ALTextureData& t : textures) {
    if (t.textureType == aiTextureType_OPACITY) {
      alpha = true;
    } else if (t.textureType == aiTextureType_DIFFUSE) {
      const std::string ext = boost::filesystem::path(t.sourcePath).extension().string();
      // The writer skips bitmaps without opening them, while a load examines them too.
      if (skipBmp && (ext == ".bmp" || ext == ".BMP")) continue;
      // An image that cannot be read leaves the answer as it was, so one bad file does not stop
      // the import.
      try {
        const Ogre::Image image = readImage(t.sourcePath, scene->getRessourceGroup());
        alpha = Ogre::PixelUtil::hasAlpha(image.getFormat()) && t.useAlpha;
      } catch (const Ogre::Exception&) {
      }
    }
  }
  return alpha;
}

std::string ALMaterial::convert(const boost::filesystem::path& outputDir, bool first)
{
  getMatInfo();
  getColorInfo();
  getTexturesCount();
  getTexturesInfo();
  for (ALTextureData& t : textures) manageTexturePath(&t, outputDir);
  std::string file = outputDir.generic_string();
  if (file.empty() || file.back() != '/') file += '/';
  file += "materials/" + scene->getSceneName() + ".material";
  // All materials of a scene share one file: the first call empties it and later ones append.
  // Passing first for a later material would erase those already written.
  std::ofstream out(file, first ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::app);
  // Fixed notation with eight places keeps exponents out of the script; 0.5 is written as
  // 0.50000000.
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(8);
  // If the file cannot be opened, nothing is written, but the material name is still returned.
  if (out) writeOgreScript(out, outputDir);
  return materialName;
}

// Each level writes its own braces and calls the next one inside them: material, technique, pass,
// then texture units. Extra units are always requested from here.
void ALMaterial::writeOgreScript(std::ostream& out, const boost::filesystem::path& path)
{
  out << "material \"" << materialName << "\"\n{\n";
  writeTechnique(out, path, true);
  out << "}\n";
}

void ALMaterial::writeTechnique(std::ostream& out, const boost::filesystem::path& path, bool extraUnits)
{
  out << "\ttechnique " << materialName << "_technique\n\t{\n";
  writePass(out, path, extraUnits);
  out << "\t}\n";
}

void ALMaterial::writePass(std::ostream& out, const boost::filesystem::path& path, bool extraUnits)
{
  // Numbers are the single-precision values widened.
  const auto colour = [&out](const Ogre::ColourValue& c, float a) {
    // Opacity scales only the alpha channel. An alpha of 0.8 at opacity 0.5 is written as
    // 0.40000001, because the single-precision product is widened before printing.
    out << double(c.r) << " " << double(c.g) << " " << double(c.b) << " " << double(c.a * a);
  };
  const bool alpha = hasAlpha(true);
  // A masked material with full opacity is not blended and gets only the rejection test below;
  // with opacity 0.5 it gets both. The same rule stands in load and must match.
  const bool blend = opacity < 1.0f || (alpha && !alphaMask);
  out << "\t\tpass " << materialName << "_standard\n\t\t{\n";
  // Culling is switched off only when the material is both two-sided and blended.
  if (twoSided && blend) out << "\t\t\tcull_hardware none\n";
  if (wireframe)
    out << "\t\t\tpolygon_mode points\n\t\t\tpolygon_mode_overrideable false\n\t\t\tpoint_size 1.5\n";
  if (vertexColour) {
    out << "\t\t\tambient vertexcolour\n\t\t\tdiffuse vertexcolour\n";
  } else {
    out << "\t\t\tambient ";
    colour(ambientColour, opacity);
    out << "\n\t\t\tdiffuse ";
    colour(diffuseColour, opacity);
    out << "\n";
  }
  // A negative value marks missing shininess, and then the specular line is left out altogether.
  if (shininess >= 0.0f) {
    out << "\t\t\tspecular ";
    colour(specularColour, opacity);
    out << " " << double(shininess) << "\n";
  }
  out << "\t\t\temissive ";
  colour(emissiveColour, opacity);
  if (blend) out << "\n\t\t\tscene_blend alpha_blend\n\t\t\tdepth_write off\n";
  if (alphaMask) out << "\n\t\t\talpha_rejection greater 128\n";
  writeTextureUnit(out, path, extraUnits);
  out << "\t\t}\n";
}

void ALMaterial::writeTextureUnit(std::ostream& out, const boost::filesystem::path&, bool extraUnits)
{
  // The partition prefix is cut from texture paths: with "/data" as the partition,
  // "/data/tex/a.png" is written as "/tex/a.png".
  const std::string partition = firstPartition();
  for (const ALTextureData& t : textures) {
    if (!isWritten(t.textureType) && !(extraUnits && isExtra(t.textureType))) continue;
    bool named = false;
    // The flag is required by the call but not used here. The same arguments in load give the unit
    // its name there.
    const std::string unit = getTextureName(t, false, named);
    // A path outside the partition is written as it stands.
    const std::string texture = !partition.empty() && t.sourcePath.compare(0, partition.size(), partition) == 0
                                    ? t.sourcePath.substr(partition.size())
                                    : t.sourcePath;
    bool cubic = false;
    if (t.textureType == aiTextureType_REFLECTION) {
      // An unreadable image counts as not cubic: the conversion goes on.
      try {
        // Six faces identify a cube map, which can only be known by opening the image.
        cubic = readImage(t.sourcePath, scene->getRessourceGroup()).getNumFaces() == 6;
      } catch (const Ogre::Exception& e) {
        std::cerr << "Texture loading failed! : " << e.getDescription() << std::endl;
      }
    }
    out << "\n\t\t\ttexture_unit " << unit << (cubic ? " cubic\n" : "\n") << "\t\t\t{\n";
    out << "\t\t\t\ttexture " << texture << (cubic ? " cubic\n" : "\n");
    out << "\t\t\t\ttex_coord_set " << t.uvIndex << "\n";
    // Only the mode of the first axis is used, and it is repeated for all three.
    const char* address = addressWord(t.mapMode[0]);
    out << "\t\t\t\ttex_address_mode " << address << " " << address << " " << address << "\n";
    out << "\t\t\t\tcolour_op " << operationWord(t) << "\n";
    // A reflection that is not a cube map follows its mapping: sphere and cylinder become
    // spherical, and the rest planar.
    if (t.textureType == aiTextureType_REFLECTION) {
      if (cubic)
        out << "\t\t\t\tenv_map cubic_reflection\n";
      else if (t.mapping == aiTextureMapping_SPHERE || t.mapping == aiTextureMapping_CYLINDER)
        out << "\t\t\t\tenv_map spherical\n";
      else
        out << "\t\t\t\tenv_map planar\n";
    }
    out << "\t\t\t}\n";
  }
}

// Reads the material in the same order as convert, then applies it to each pass of a new engine
// material instead of writing text.
SMaterial* ALMaterial::load()
{
  getMatInfo();
  getColorInfo();
  getTexturesCount();
  getTexturesInfo();
  SScene* s = scene->getSScene();
  const std::string& group = scene->getRessourceGroup();
  // The name must be known by now, hence the reading above. A material found under it is returned
  // unchanged, and none of the settings below are applied.
  if (SMaterial* found = s->GetMaterial(group, materialName, true)) return found;
  SMaterial* material = s->CreateMaterial(group, materialName, false);
  if (!scene->getRessourcePath().empty()) ALaddLocation(scene->getRessourcePath(), group);
  const bool alpha = hasAlpha(false);
  const bool blend = opacity < 1.0f || (alpha && !alphaMask);
  for (unsigned int ti = 0; ti < material->GetNumTechniques(); ti++) {
    STechnique* technique = material->GetTechnique(ti);
    if (!technique) continue;
    for (unsigned int pi = 0; pi < technique->GetNumPasses(); pi++) {
      SPass* pass = technique->GetPass(pi);
      if (!pass) continue;
      if (wireframe) {
        pass->SetPolygonMode(SPass::QV7_POLYGONMODE_POINTS);
        pass->SetPointSize(1.5f);
      }
      if (!vertexColour) {
        pass->SetAmbientColor(faded(ambientColour));
        pass->SetDiffuseColor(faded(diffuseColour));
      } else {
        pass->SetUseVertexColor(true);
      }
      pass->SetSelfIlluminationColor(faded(emissiveColour));
      if (shininess >= 0.0f) {
        pass->SetShininess(shininess);
        pass->SetSpecularColor(faded(specularColour));
      } else {
        // Without a source value the pass gets a fixed shininess, and its specular colour is not
        // touched.
        pass->SetShininess(2.0f);
      }
      if (blend) {
        // The source alpha weights the new pixel and its complement the existing one, for the
        // colour and the alpha channel alike.
        pass->SetSceneBlending(SPass::QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA,
                               SPass::QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA,
                               SPass::QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA,
                               SPass::QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA);
        // Blended surfaces do not write depth, so they do not hide what is drawn behind them
        // later.
        pass->SetDepthWriteEnabled(false);
      }
      if (alphaMask) pass->SetAlphaRejection(SPass::QV7_COMPARE_FUNCTION_GREATER, 128, false);
      // Advances only at the end of a successful round, so slots that are filtered out or fail to
      // load leave no gap in the texture indices.
      unsigned int index = 0;
      bool named = false;
      for (ALTextureData& t : textures) {
        if (!loadsUnit(t.textureType)) continue;
        // Caught per texture: an Ogre error skips this slot, and the remaining ones are still
        // loaded.
        try {
          const std::string name = getTextureName(t, true, named);
          bool unused = false;
          const std::string unitName = getTextureName(t, false, unused);
          const boost::filesystem::path p(t.sourcePath);
          // The directory has to be registered before loadTexture runs; embedded textures have no
          // directory to add.
          if (!t.embedded && p.has_root_directory()) ALaddLocation(p.parent_path().generic_string(), group);
          bool cubic = false;
          STexture* texture = loadTexture(&t, name, named, cubic);
          if (!texture) continue;
          pass->SetTexture(index, texture, unitName);
          Ogre::Pass* ogre = pass->GetOgrePassPointer();
          // The units are reordered: the one just set is found again.
          Ogre::TextureUnitState* unit = nullptr;
          const Ogre::TexturePtr& tex = texture->getOgreTexturePointer();
          for (unsigned short u = 0; u < ogre->getNumTextureUnitStates(); u++) {
            Ogre::TextureUnitState* candidate = ogre->getTextureUnitState(u);
            // The unit name alone may occur more than once, so the texture is compared as well
            // when there is one. The loop does not stop at a match, so the last one counts.
            if (candidate->getName() == unitName && (!tex || candidate->_getTexturePtr() == tex)) unit = candidate;
          }
          if (unit) {
            // These settings go straight to the Ogre unit, so they are skipped when no unit
            // matches; the texture still keeps its index.
            unit->setTextureCoordSet(t.uvIndex);
            unit->setTextureAddressingMode(addressMode(t.mapMode[0]));
            unit->setColourOperation(loadOperation(t));
            if (t.textureType == aiTextureType_REFLECTION) {
              // The texture type and the environment mode must agree, so both follow the same
              // cubic flag; any other reflection is mapped as planar.
              if (cubic && tex) tex->setTextureType(Ogre::TEX_TYPE_CUBE_MAP);
              unit->setEnvironmentMap(true, cubic ? Ogre::TextureUnitState::ENV_REFLECTION
                                                  : Ogre::TextureUnitState::ENV_PLANAR);
            }
          }
          index++;
        } catch (const Ogre::Exception&) {
        }
      }
      // Sorting waits until all textures are set, since the loop addresses them by index, and the
      // shader is built last, once the units are final.
      pass->OrderTexturesUnitsByType();
      pass->BuildShader(true);
    }
  }
  return material;
}

}  // namespace QV7
