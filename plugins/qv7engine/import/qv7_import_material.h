// QV7::ALMaterial: one material of an imported model, either loaded into
// an engine material of the import's scene (its passes filled directly)
// or converted into a block of the model's ".material" script with its
// textures placed under "textures". QV7::ALTextureData: one texture of it,
// resolved to an image embedded in the model or to a file on disk.
//
// getMatInfo, getColorInfo, getTexturesCount and getTexturesInfo run in
// that order before anything else (load and convert call them). Texture
// base names are shared through the walk's map from source path to name,
// so an image is named once per import, after the first material using it.
// File and texture problems go to standard error, one line each, and the
// work goes on with the next texture. VM thread only.
#pragma once
#include <OgreColourValue.h>
#include <OgreImage.h>
#include <assimp/material.h>
#include <assimp/texture.h>
#include <boost/filesystem/path.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace QV7 {

class ALScene;
class SMaterial;
class STexture;

struct ALTextureData {
  std::string sourcePath;   // generic path of a file, an embedded texture's name, or the placed file
  std::string embeddedRef;  // the material's reference text of an embedded texture
  bool embedded = false;
  int textureType = 0;
  int mapping = 0;
  unsigned int uvIndex = 0;
  float blendFactor = 0.0f;
  bool useAlpha = false;
  int operation = 0;
  int mapMode[3] = {0, 0, 0};
};

class ALMaterial {
 public:
  ALMaterial(ALScene* scene, aiMaterial* material, bool vertexColour);
  ~ALMaterial() = default;
  ALMaterial(const ALMaterial&) = delete;
  ALMaterial& operator=(const ALMaterial&) = delete;

  void getMatInfo();
  void getColorInfo();
  void getTexturesCount();
  void getTexturesInfo();

  // Places the textures and appends the block (truncating when first).
  std::string convert(const boost::filesystem::path& outputDir, bool first);
  void writeOgreScript(std::ostream& out, const boost::filesystem::path& path);
  void writeTechnique(std::ostream& out, const boost::filesystem::path& path, bool extraUnits);
  void writePass(std::ostream& out, const boost::filesystem::path& path, bool extraUnits);
  void writeTextureUnit(std::ostream& out, const boost::filesystem::path& path, bool extraUnits);
  // The material of the name in any group unchanged, else a new one filled.
  SMaterial* load();

  void buildData(int count, aiTextureType type, std::vector<ALTextureData>& list);
  // Word + "_" + base when prefixed (the engine texture's name), else the
  // word (the unit's name); named is set when this call named the path.
  std::string getTextureName(const ALTextureData& record, bool prefixed, bool& named);
  void manageTexturePath(ALTextureData* record, const boost::filesystem::path& outputDir);
  STexture* loadTexture(ALTextureData* record, const std::string& name, bool createFirst, bool& isCubic);
  STexture* createOrRetrieveTexture(const std::string& name, const std::string& path, bool createFirst);
  STexture* createOrRetrieveTexture(const std::string& name, const Ogre::Image& image, bool createFirst);

  // The last diffuse or opacity record decides, unless the alpha mode is
  // set; skipBmp: the writer's scan, which reads no ".bmp" diffuse.
  bool hasAlpha(bool skipBmp);

  const std::string& getMaterialName() const { return materialName; }
  const std::vector<ALTextureData>& getTextures() const { return textures; }
  float getOpacity() const { return opacity; }
  float getShininess() const { return shininess; }
  const Ogre::ColourValue& getDiffuse() const { return diffuseColour; }
  const Ogre::ColourValue& getAmbient() const { return ambientColour; }
  const Ogre::ColourValue& getEmissive() const { return emissiveColour; }
  const Ogre::ColourValue& getSpecular() const { return specularColour; }

  // The extension an embedded texture of no extension takes: its format
  // hint for compressed data that has one, else "jpg" (without the dot).
  static std::string embeddedExtension(const aiTexture* texture);
  // The image of a file, read through the renderer from the group; an
  // absolute path's directory is added to the group first.
  static Ogre::Image readImage(const std::string& path, const std::string& group);

 private:
  // The embedded texture a reference names, or null.
  const aiTexture* findEmbedded(const std::string& ref) const;
  int count(aiTextureType type) const;
  Ogre::ColourValue faded(const Ogre::ColourValue& c) const { return Ogre::ColourValue(c.r, c.g, c.b, c.a * opacity); }

  Ogre::ColourValue diffuseColour, specularColour, ambientColour, emissiveColour, transparentColour;
  aiMaterial* sourceMaterial;
  ALScene* scene;
  bool vertexColour;
  bool alphaMask = false, alphaBlend = false, alphaModeSet = false;
  std::vector<ALTextureData> textures;
  int textureCounts[14] = {};
  std::string materialName;
  float opacity = 1.0f;
  float shininess = -1.0f;
  bool twoSided = false, wireframe = false;
};

// Adds the directory to the group as a read-only, flat "FileSystem"
// location unless the group has it already.
void ALaddLocation(const std::string& directory, const std::string& group);

}  // namespace QV7
