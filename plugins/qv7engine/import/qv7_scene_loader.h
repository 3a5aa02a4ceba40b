// QV7::ALSceneLoader, the importer's entry: one model file read through
// Assimp, then loaded into a live scene under a parent node or converted
// into mesh files and a dotScene document in an output directory.
//
// The options word is the script's, kept unchanged; the constructor
// derives Assimp's post-processing flags from it. A loader serves one file
// and one job; the walk and the imported scene live until it is destroyed.
// Exceptions of the walk reach the caller. VM thread only.
#pragma once
#include <assimp/Importer.hpp>
#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>
#include <vector>

namespace QV7 {

class SScene;
class SNode;
class SMaterial;
class ALScene;

class ALSceneLoader {
 public:
  ALSceneLoader(SScene* scene, const std::string& file, const std::string& group, unsigned int options, float scale);
  ALSceneLoader(const std::string& file, const std::string& group, unsigned int options, float scale);
  ~ALSceneLoader();

  // False, with nothing made, when Assimp reads no scene.
  bool loadFile(const std::string& sceneName, SNode* parent, std::vector<SNode*>& nodes,
                std::vector<SMaterial*>& materials);
  // False, with no directory made, when Assimp reads no scene.
  bool convertFile(const boost::filesystem::path& outputDir, const std::string& sceneName);
  // Sets the importer's properties; the flags to read with.
  unsigned int applyImporterSettings(Assimp::Importer& importer, bool generateUVs);
  void createDirectory(const boost::filesystem::path& outputDir);
  // The model path as given; getReadPath the one Assimp reads.
  std::string getFilePath() const { return filePath_; }
  std::string getReadPath() const;
  unsigned int getOptions() const { return options_; }
  unsigned int getPostProcessFlags() const { return flags_; }
  float getGlobalScale() const { return scale_; }
  Assimp::Importer& getImporter() { return importer_; }
  // False for a ".ply" file in any case: Assimp reads it without making
  // texture coordinates.
  static bool generatesUVs(const std::string& path);

 private:
  const aiScene* read();

  Assimp::Importer importer_;
  std::unique_ptr<ALScene> walk_;
  SScene* scene_;
  std::string filePath_;
  std::string group_;
  float scale_;
  unsigned int options_;
  unsigned int flags_;
};

// The path with every byte from 0x80 up as the two bytes of its code point
// in UTF-8 (the bytes taken as Latin-1).
std::string to_utf8(const std::string& path);

}  // namespace QV7
