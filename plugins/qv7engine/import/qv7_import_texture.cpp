// The texture side of the importer: records collected from a material,
// references resolved to embedded images or to files by a fixed search,
// their engine names, their placement into a conversion's "textures" and
// the scene textures of a load.
#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreImage.h>
#include <OgreTexture.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <boost/filesystem/operations.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/import/qv7_import_material.h"
#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"
#include "plugins/qv7engine/materials/qv7_texture.h"

namespace fs = boost::filesystem;

namespace QV7 {

namespace {

// The text after the last '/' or '\', the whole text without either.
std::string fileNameOf(const std::string& ref)
{
  const size_t at = ref.find_last_of("/\\");
  return at == std::string::npos ? ref : ref.substr(at + 1);
}

// The text after the last '/' only.
std::string lastComponent(const std::string& path)
{
  // Unlike fileNameOf, this leaves a backslash path whole: "tex\a.png" stays as it is, while
  // fileNameOf gives "a.png".
  const size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// A path that cannot be examined counts as missing, so the searches go on instead of throwing.
bool existsQuietly(const fs::path& p)
{
  boost::system::error_code error;
  return fs::exists(p, error) && !error;
}

// Null for a type without a word, which getTextureName answers with the bare base name. AMBIENT
// and AMBIENT_OCCLUSION share a word, so both get the same name for one source.
const char* typeWord(int type)
{
  switch (type) {
    case aiTextureType_DIFFUSE: return "Diffuse";
    case aiTextureType_SPECULAR: return "Specular";
    case aiTextureType_AMBIENT: return "Ambient";
    case aiTextureType_EMISSIVE: return "Emissive";
    case aiTextureType_HEIGHT: return "Height";
    case aiTextureType_NORMALS: return "Normal";
    case aiTextureType_SHININESS: return "Shininess";
    case aiTextureType_OPACITY: return "Opacity";
    case aiTextureType_DISPLACEMENT: return "Normal_ddn";
    case aiTextureType_LIGHTMAP: return "Lightmap";
    case aiTextureType_REFLECTION: return "Reflection";
    case aiTextureType_METALNESS: return "Metallic";
    case aiTextureType_DIFFUSE_ROUGHNESS: return "Roughness";
    case aiTextureType_AMBIENT_OCCLUSION: return "Ambient";
    default: return nullptr;
  }
}

// The renderer format of a raw texels hint; PF_UNKNOWN for any other.
Ogre::PixelFormat rawFormat(const aiTexture* t)
{
  const std::string hint = t->achFormatHint;
  if (hint == "argb8888") return Ogre::PF_A8R8G8B8;
  if (hint == "rgba8888") return Ogre::PF_R8G8B8A8;
  if (hint == "rgb888") return Ogre::PF_R8G8B8;
  if (hint == "bgr888") return Ogre::PF_B8G8R8;
  if (hint == "rgba5650") return Ogre::PF_R5G6B5;
  return Ogre::PF_UNKNOWN;
}

// The raw texels as an image that owns a copy of them; the texels hold
// four bytes each whatever the format reads of them.
Ogre::Image rawImage(const aiTexture* t, Ogre::PixelFormat format)
{
  Ogre::Image image(format, t->mWidth, t->mHeight);
  const size_t have = size_t(t->mWidth) * t->mHeight * sizeof(aiTexel);
  // The smaller of the two sizes bounds the copy, so it neither reads past the texels nor writes
  // past the image.
  std::memcpy(image.getData(), t->pcData, std::min(have, image.getSize()));
  return image;
}

// Reads the whole file and decodes it by the given extension, which has no dot. A missing or
// undecodable file ends in an Ogre::Exception, which manageTexturePath catches.
Ogre::Image decodeFile(const std::string& file, const std::string& ext)
{
  std::ifstream in(file, std::ios::binary);
  if (!in) OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open " + file, "ALMaterial::manageTexturePath");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream borrows the buffer read-only and does not free it, so bytes must outlive the load.
  Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream(const_cast<char*>(bytes.data()), bytes.size(), false, true));
  Ogre::Image image;
  image.load(stream, ext);
  return image;
}

std::string extensionOf(const fs::path& p)
{
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return ext;
}

// Shrinks a decoded image above the limit to a limit-sided square saved
// under the valid extension; false when it fits.
bool shrink(Ogre::Image& image, unsigned int limit, fs::path& target, const std::string& ext)
{
  // One side above the limit is enough, and the aspect ratio is not kept: with a limit of 1024,
  // 2048x512 becomes 1024x1024. The target is changed through the reference, so the caller sees
  // the extension the file was saved under.
  if (image.getWidth() <= limit && image.getHeight() <= limit) return false;
  target.replace_extension("." + ConversionTools::GetValidImageExtension(ext));
  image.resize(static_cast<Ogre::ushort>(limit), static_cast<Ogre::ushort>(limit), Ogre::Image::FILTER_LINEAR);
  ConversionTools::SaveOgreImage(image, std::filesystem::path(target.string()));
  return true;
}

// A copy that overwrites, except onto the source itself, which a copy
// would empty.
void copyOver(const fs::path& source, const fs::path& target)
{
  try {
    boost::system::error_code error;
    // If the two paths cannot be shown to be the same file, the copy goes ahead. A failing copy is
    // logged and not passed on.
    if (fs::equivalent(source, target, error) && !error) return;
    fs::copy_file(source, target, fs::copy_option::overwrite_if_exists);
  } catch (const fs::filesystem_error& e) {
    std::cerr << "File already exist : " << e.what() << std::endl;
  }
}

}  // namespace

// The format hint is used only for compressed data, which Assimp marks with a height of 0. Raw
// texels, an empty hint and a null texture all give "jpg".
std::string ALMaterial::embeddedExtension(const aiTexture* texture)
{
  if (texture && texture->mHeight == 0 && texture->achFormatHint[0] != '\0') return texture->achFormatHint;
  return "jpg";
}

// Tries an index reference first, then the file name. "*2" gives mTextures[2] if the model has at
// least three textures; an index out of range falls through to the name comparison. Null means the
// reference is not embedded.
const aiTexture* ALMaterial::findEmbedded(const std::string& ref) const
{
  const aiScene* model = scene->getAiScene();
  if (!model || model->mNumTextures == 0) return nullptr;
  if (!ref.empty() && ref[0] == '*') {
    const std::string digits = ref.substr(1);
    // At most nine digits pass, so stoul sees no more than 999999999 and cannot overflow.
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 10) {
      const unsigned long n = std::stoul(digits);
      if (n < model->mNumTextures) return model->mTextures[n];
    }
  }
  // Only the last components are compared, so "C:\work\skin.png" finds an embedded
  // "textures/skin.png". The first match wins.
  const std::string name = fileNameOf(ref);
  for (unsigned int i = 0; i < model->mNumTextures; i++)
    if (fileNameOf(model->mTextures[i]->mFilename.C_Str()) == name) return model->mTextures[i];
  return nullptr;
}

// Appends one record for each of the n slots whose reference resolves. Embedded images are tried
// first, then a rooted path, the path relative to the resource directory, and finally the bare
// file name in fixed places. Slots that resolve to nothing are left out, so the list can grow by
// fewer than n.
void ALMaterial::buildData(int n, aiTextureType type, std::vector<ALTextureData>& list)
{
  const fs::path directory(scene->getRessourcePath());
  for (int i = 0; i < n; i++) {
    ALTextureData t;
    t.textureType = type;
    aiString ref;
    aiTextureMapping mapping = aiTextureMapping_UV;
    unsigned int uv = 0;
    ai_real blend = 0;
    aiTextureOp op = aiTextureOp_Multiply;
    aiTextureMapMode modes[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
    if (sourceMaterial->GetTexture(type, i, &ref, &mapping, &uv, &blend, &op, modes) != AI_SUCCESS) continue;
    t.mapping = mapping;
    t.uvIndex = uv;
    t.blendFactor = blend;
    t.operation = op;
    t.mapMode[0] = modes[0];
    t.mapMode[1] = modes[1];
    int flags = 0;
    // Alpha is turned off only when the flags can be read and contain 4 without 2: values 4 and 5
    // turn it off, while 0, 2, 6 or absent flags leave it on.
    t.useAlpha = !(sourceMaterial->Get(AI_MATKEY_TEXFLAGS(type, i), flags) == AI_SUCCESS && (flags & 6) == 4);
    const std::string text = ref.C_Str();
    bool found = false;
    if (const aiTexture* embedded = findEmbedded(text)) {
      t.embedded = true;
      t.embeddedRef = text;
      found = true;
      // An embedded image without a file name gets one made from its index: "*3" becomes
      // "texgen_3.png" for raw texels, or takes the format hint as its extension when compressed.
      t.sourcePath = embedded->mFilename.length > 0
                         ? std::string(embedded->mFilename.C_Str())
                         : "texgen_" + text.substr(1) + "." + (embedded->mHeight ? "png" : embedded->achFormatHint);
    } else {
      fs::path path(text);
      // A rooted path is accepted without checking that the file exists.
      if (path.has_root_directory()) {
        found = true;
      } else {
        try {
          // canonical throws for a missing file before the assignment, so path keeps the original
          // text for the search below.
          path = fs::canonical(path, directory);
        } catch (const fs::filesystem_error& e) {
          std::cerr << "File not found : " << e.what() << std::endl;
        }
        if (existsQuietly(path)) {
          found = true;
        } else {
          // Only the file name is kept for the search: "../art/skin.png" is looked for as
          // "skin.png" in the four subdirectories in the order listed, then in the resource
          // directory itself.
          const std::string file = lastComponent(path.generic_string());
          for (const char* sub : {"texture", "textures", "tex", "maps"}) {
            if (existsQuietly(directory / sub / file)) {
              path = directory / sub / file;
              found = true;
              break;
            }
          }
          if (!found) {
            path = directory / file;
            found = existsQuietly(path);
          }
        }
      }
      t.sourcePath = path.generic_string();
    }
    // A lightmap or occlusion record is dropped when the list already holds a metalness or
    // roughness record. The test sees only records collected so far, so the order in which the
    // types are passed to buildData matters.
    if ((type == aiTextureType_LIGHTMAP || type == aiTextureType_AMBIENT_OCCLUSION) &&
        (count(aiTextureType_METALNESS) > 0 || count(aiTextureType_DIFFUSE_ROUGHNESS) > 0)) {
      bool pbr = false;
      for (const ALTextureData& other : list)
        pbr = pbr || other.textureType == aiTextureType_METALNESS ||
              other.textureType == aiTextureType_DIFFUSE_ROUGHNESS;
      if (pbr) continue;
    }
    if (found) list.push_back(t);
  }
}

// Records with the same source share one base name, registered by the first material that uses it.
// With the base "Skin", a diffuse record gives "Diffuse_Skin" when prefixed and plain "Diffuse"
// otherwise. named is set to true on a new registration but never cleared, so the caller has to
// initialise it.
std::string ALMaterial::getTextureName(const ALTextureData& record, bool prefixed, bool& named)
{
  std::string base = scene->getTextureRef(record.sourcePath);
  if (base.empty()) {
    base = ALStringCleaner::cleanString(materialName, true, true, true, true);
    scene->addTextureRef(base, record.sourcePath);
    named = true;
  }
  const char* word = typeWord(record.textureType);
  if (!word) return base;
  return prefixed ? std::string(word) + "_" + base : std::string(word);
}

// Places the texture in the "textures" directory of the output, which must already exist, and
// points the record at the target. Embedded data is still found through embeddedRef, which stays
// unchanged.
void ALMaterial::manageTexturePath(ALTextureData* record, const fs::path& outputDir)
{
  const std::string cleaned = ALStringCleaner::cleanString(lastComponent(record->sourcePath), false, true, true, true);
  fs::path target = outputDir / "textures" / cleaned;
  const unsigned int options = scene->getOptions();
  // The limit applies only with bit 64 set. The lowest of the bits 128 to 1024 wins, so 128 and
  // 1024 together give 256; bit 2048 counts only when none of those four is set.
  unsigned int limit = (options & 2048) ? 4096 : 1024;
  if (options & 128)
    limit = 256;
  else if (options & 256)
    limit = 512;
  else if (options & 512)
    limit = 1024;
  else if (options & 1024)
    limit = 2048;
  const bool resize = options & 64;
  if (!record->embedded) {
    const fs::path source(record->sourcePath);
    if (!resize) {
      copyOver(source, target);
    } else {
      try {
        const std::string ext = extensionOf(source);
        Ogre::Image image = decodeFile(source.string(), ext);
        // An image within the limit is copied as it is instead of being encoded again.
        if (!shrink(image, limit, target, ext)) copyOver(source, target);
      } catch (const Ogre::Exception& e) {
        std::cerr << "Texture optimization failed! : " << e.getDescription() << std::endl;
      }
    }
  } else {
    const aiTexture* texture = findEmbedded(record->embeddedRef);
    // This has to come before the write, because the extension becomes part of the file name and
    // later selects the decoder.
    if (!target.has_extension()) target.replace_extension("." + embeddedExtension(texture));
    try {
      if (texture && texture->mHeight == 0) {
        {
          // The inner block closes the stream, so all bytes are in the file before decodeFile
          // reads it back. For compressed data mWidth is the size in bytes.
          std::ofstream out(target.string(), std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(texture->pcData), texture->mWidth);
        }
        if (resize) {
          try {
            const std::string ext = extensionOf(target);
            Ogre::Image image = decodeFile(target.string(), ext);
            shrink(image, limit, target, ext);
          } catch (const Ogre::Exception& e) {
            std::cerr << "Texture optimization failed! : " << e.getDescription() << std::endl;
          }
        }
      } else if (texture) {
        const Ogre::PixelFormat format = rawFormat(texture);
        if (format != Ogre::PF_UNKNOWN) {
          Ogre::Image image = rawImage(texture, format);
          if (resize && (image.getWidth() > limit || image.getHeight() > limit))
            image.resize(static_cast<Ogre::ushort>(limit), static_cast<Ogre::ushort>(limit),
                         Ogre::Image::FILTER_LINEAR);
          // Raw texels have no file encoding of their own, so the extension is first turned into a
          // valid image extension for saving.
          target.replace_extension("." + ConversionTools::GetValidImageExtension(extensionOf(target)));
          ConversionTools::SaveOgreImage(image, std::filesystem::path(target.string()));
        }
      }
    } catch (const Ogre::Exception& e) {
      std::cerr << "File format error : " << e.getDescription() << std::endl;
    } catch (const std::exception& e) {
      std::cerr << "File format error : " << e.what() << std::endl;
    }
  }
  // Taken from target only now, since the steps above may have changed its extension.
  record->sourcePath = target.generic_string();
}

// Creates or finds the texture for a record: a file goes by its path, an embedded image is decoded
// from the model's memory. isCubic is written only when an image could be read and is left alone
// for raw texels, so the caller must set it beforehand. Null means no texture was obtained.
STexture* ALMaterial::loadTexture(ALTextureData* record, const std::string& name, bool createFirst, bool& isCubic)
{
  if (!record->embedded) {
    try {
      // The image is read here only to count its faces; if that fails, creation by path is still
      // tried.
      isCubic = readImage(record->sourcePath, scene->getRessourceGroup()).getNumFaces() == 6;
    } catch (const Ogre::Exception&) {
    }
    return createOrRetrieveTexture(name, record->sourcePath, createFirst);
  }
  const aiTexture* texture = findEmbedded(record->embeddedRef);
  if (!texture) return nullptr;
  try {
    if (texture->mHeight == 0) {
      std::string ext = extensionOf(fs::path(record->sourcePath));
      if (ext.empty()) ext = embeddedExtension(texture);
      // The stream borrows the model's memory without freeing it; the image loaded from it holds
      // its own decoded pixels.
      Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream(record->sourcePath, texture->pcData, texture->mWidth,
                                                            false, true));
      Ogre::Image image;
      image.load(stream, ext);
      isCubic = image.getNumFaces() == 6;
      return createOrRetrieveTexture(name, image, createFirst);
    }
    const Ogre::PixelFormat format = rawFormat(texture);
    if (format == Ogre::PF_UNKNOWN) return nullptr;
    return createOrRetrieveTexture(name, rawImage(texture, format), createFirst);
  } catch (const Ogre::Exception& e) {
    std::cerr << "Texture loading failed! : " << e.getDescription() << std::endl;
  }
  return nullptr;
}

namespace {
// With createFirst, make runs first and an existing texture is the fallback; otherwise the lookup
// comes first and make runs only if it finds nothing. Either way make runs at most once. An
// SException counts as a failed creation, while other exceptions pass to the caller.
template <class Source>
STexture* createOrRetrieve(SScene* s, const std::string& group, const std::string& name, bool createFirst,
                           const Source& make)
{
  if (createFirst) {
    try {
      if (STexture* made = make()) return made;
    } catch (const SException&) {
    }
  }
  if (STexture* found = s->GetTexture(group, name)) return found;
  // Creation has already failed at this point, so it is not tried again.
  if (createFirst) return nullptr;
  try {
    return make();
  } catch (const SException&) {
    return nullptr;
  }
}
}  // namespace

STexture* ALMaterial::createOrRetrieveTexture(const std::string& name, const std::string& path, bool createFirst)
{
  SScene* s = scene->getSScene();
  const std::string& group = scene->getRessourceGroup();
  // The lambda delays the creation, so nothing is created when the lookup succeeds first. It
  // captures by reference, which holds because it runs only within this call.
  return createOrRetrieve(s, group, name, createFirst, [&] { return s->CreateTexture(group, name, path, 0, 0); });
}

STexture* ALMaterial::createOrRetrieveTexture(const std::string& name, const Ogre::Image& image, bool createFirst)
{
  SScene* s = scene->getSScene();
  const std::string& group = scene->getRessourceGroup();
  return createOrRetrieve(s, group, name, createFirst, [&] { return s->CreateTexture(group, name, image); });
}

}  // namespace QV7
