/*
 * Turns the option bits into Assimp flags, reads one model file and hands the imported scene to an
 * ALScene walk, which either fills a live scene or writes into an output directory. Both jobs take
 * the same route: read() sets the importer's properties, chooses the path and reads, then a walk
 * is made and run, and the name counter goes back to zero. The imported scene belongs to importer_
 * and the walk refers into it, so both stay members after the job returns.
 */
#include "plugins/qv7engine/import/qv7_scene_loader.h"

#include <assimp/postprocess.h>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/operations.hpp>

#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

namespace QV7 {

namespace {

// Every loader asks for normals: smooth ones with the file's own dropped
// (0x2), else plain ones.
unsigned int flagsOf(unsigned int options)
{
  // Options 0x6, for example, give GenSmoothNormals, OptimizeMeshes and RemoveComponent, while
  // options 0 give GenNormals alone. Assimp rejects a read that asks for GenNormals and
  // GenSmoothNormals together, so exactly one of them is set. Option bits above 0x8 add no flag
  // here.
  unsigned int flags = 0;
  if (options & 0x1) flags |= aiProcess_SplitLargeMeshes;
  if (options & 0x2) flags |= aiProcess_GenSmoothNormals;
  if (options & 0x4) flags |= aiProcess_OptimizeMeshes;
  if (options & 0x8) flags |= aiProcess_OptimizeGraph;
  flags |= (flags & aiProcess_GenSmoothNormals) ? aiProcess_RemoveComponent : aiProcess_GenNormals;
  return flags;
}

constexpr unsigned int kFixedFlags = 0x08139A09;
constexpr unsigned int kUVFlags = aiProcess_GenUVCoords | aiProcess_TransformUVCoords;

}  // namespace

bool ALSceneLoader::generatesUVs(const std::string& path)
{
  // The extension keeps its dot: "Head.PLY" gives ".ply" and so false, while a name without an
  // extension gives an empty string and so true.
  return boost::algorithm::to_lower_copy(boost::filesystem::path(path).extension().string()) != ".ply";
}

std::string to_utf8(const std::string& path)
{
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // Two bytes are enough because the highest value, 0xFF, has eight bits: the top two go into
      // the first byte and the low six into the second. 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

ALSceneLoader::ALSceneLoader(SScene* scene, const std::string& file, const std::string& group, unsigned int options,
                             float scale)
    : scene_(scene), filePath_(file), group_(group), scale_(scale), options_(options), flags_(flagsOf(options))
{
}

ALSceneLoader::ALSceneLoader(const std::string& file, const std::string& group, unsigned int options, float scale)
    : ALSceneLoader(nullptr, file, group, options, scale)
{
}

// The walk goes first: its skeletons and meshes point into the imported
// scene that the importer frees.
ALSceneLoader::~ALSceneLoader() { walk_.reset(); }

// The kernel finds files by their bytes: a path that names a file is read
// as given, and only one that names none is taken as Latin-1.
std::string ALSceneLoader::getReadPath() const
{
  // With the error code, a failed lookup does not throw but counts as "no such file", and the path
  // is then converted. Testing the raw path first keeps a UTF-8 name from being encoded twice.
  boost::system::error_code error;
  if (boost::filesystem::exists(filePath_, error)) return filePath_;
  return to_utf8(filePath_);
}

unsigned int ALSceneLoader::applyImporterSettings(Assimp::Importer& importer, bool generateUVs)
{
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_LINE);
  importer.SetPropertyInteger(AI_CONFIG_IMPORT_IFC_SKIP_SPACE_REPRESENTATIONS, 1);
  importer.SetPropertyInteger(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, 0);
  // A local copy: flags added below serve this read only, and getPostProcessFlags() still returns
  // what the options gave.
  unsigned int flags = flags_;
  if (flags & aiProcess_OptimizeMeshes) flags |= aiProcess_JoinIdenticalVertices;
  if (flags & aiProcess_SplitLargeMeshes) {
    // 21845 triangles have 65535 indices, and 65535 vertices can be numbered with 16 bits, so each
    // part of a split mesh stays within both limits.
    importer.SetPropertyInteger(AI_CONFIG_PP_SLM_TRIANGLE_LIMIT, 21845);
    importer.SetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, 65535);
  }
  // Assimp's smoothing step leaves a mesh alone that already has normals, so the file's own must
  // be removed for the 45 degree limit to have an effect. RVC_FLAGS names what RemoveComponent
  // drops.
  if ((flags & aiProcess_GenSmoothNormals) && (flags & aiProcess_RemoveComponent)) {
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 45.0f);
    importer.SetPropertyFloat(AI_CONFIG_PP_CT_MAX_SMOOTHING_ANGLE, 30.0f);
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS);
  }
  importer.SetPropertyFloat(AI_CONFIG_GLOBAL_SCALE_FACTOR_KEY, scale_);
  return flags | kFixedFlags | (generateUVs ? kUVFlags : 0u);
}

const aiScene* ALSceneLoader::read()
{
  // The settings have to be in the importer before ReadFile, which runs the post-processing with
  // them.
  const unsigned int flags = applyImporterSettings(importer_, generatesUVs(filePath_));
  return importer_.ReadFile(getReadPath(), flags);
}

bool ALSceneLoader::loadFile(const std::string& sceneName, SNode* parent, std::vector<SNode*>& nodes,
                             std::vector<SMaterial*>& materials)
{
  const aiScene* imported = read();
  if (!imported) return false;
  walk_ = std::make_unique<ALScene>(this, scene_, group_, imported, parent, sceneName, true);
  walk_->load(nodes, materials);
  ALStringCleaner::resetUID();
  return true;
}

bool ALSceneLoader::convertFile(const boost::filesystem::path& outputDir, const std::string& sceneName)
{
  const aiScene* imported = read();
  if (!imported) return false;
  createDirectory(outputDir);
  walk_ = std::make_unique<ALScene>(this, nullptr, group_, imported, nullptr, sceneName, false);
  walk_->convert(outputDir);
  ALStringCleaner::resetUID();
  return true;
}

void ALSceneLoader::createDirectory(const boost::filesystem::path& outputDir)
{
  // create_directory makes one level only, so the output directory must exist before its three
  // children. Children that are already there are no error, and a conversion can run again into
  // the same place.
  if (!boost::filesystem::exists(outputDir)) boost::filesystem::create_directories(outputDir);
  for (const char* sub : {"textures", "meshes", "materials"}) boost::filesystem::create_directory(outputDir / sub);
}

}  // namespace QV7
