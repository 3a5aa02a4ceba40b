// QV7::SShaderGenerator describes one renderer pass for shader generation.
// A description is computed whole by its constructor, used once and
// destroyed by its builder, always as the type it built (the destructor
// is not virtual). Vertex and fragment descriptions carry the program name
// the writer registers its program under, so passes whose descriptions
// give one name share one program. Every program the writer makes is kept
// in the class-wide list until Reset, at the root's end.
#pragma once
#include <OgreGpuProgram.h>
#include <OgrePrerequisites.h>

#include <string>
#include <vector>

namespace QV7 {

class SScene;

class SShaderGenerator {
 public:
  enum ShaderType { SHADER_VERTEX = 0, SHADER_FRAGMENT = 1, SHADER_RTSS = 2 };
  // One bit each; 512 is no kind (it is the Fresnel bit of a description).
  enum ShaderMapType : int {
    QV7_MAP_NONE = 1,
    QV7_MAP_AMBIENT = 2,
    QV7_MAP_DIFFUSE = 4,
    QV7_MAP_BUMP = 8,
    QV7_MAP_NORMAL = 16,
    QV7_MAP_SPECULAR = 32,
    QV7_MAP_SHININESS = 64,
    QV7_MAP_EMISSIVE = 128,
    QV7_MAP_REFLECTION = 256,
    QV7_MAP_REFMASK = 1024,
    QV7_MAP_OPACITY = 2048,
    QV7_MAP_ROUGHNESS = 4096,
  };
  static constexpr unsigned int QV7_CONFIG_FRESNEL = 512;

  SShaderGenerator();
  SShaderGenerator(SScene* scene, Ogre::Technique* technique, Ogre::Pass* pass, ShaderType type, bool noSlicePlane);
  ~SShaderGenerator();

  unsigned int GetConfig() const { return config; }
  std::string GetShaderName() const { return shaderName; }
  bool IsAlphaRejected() const { return alphaRejected; }
  // Some map on the set moves or transforms its coordinates (vertex
  // descriptions only record it).
  bool IsUvAnimated(unsigned int uvSet) const;

  virtual void ComputeShaderCode() {}
  virtual std::string GetUniformParams() { return ""; }
  virtual std::string GetProgram() { return ""; }
  // Vertex and fragment: nothing. Shader system: the technique's material
  // is invalidated in the shader system.
  virtual void ApplyShader();

  // Removes every program the writer made from the program manager.
  static void Reset();
  static std::vector<Ogre::GpuProgramPtr> mGeneratedShaders;

 protected:
  ShaderType shaderType = SHADER_VERTEX;
  Ogre::Pass* ogrePass = nullptr;
  Ogre::Technique* ogreTechnique = nullptr;
  SScene* scene = nullptr;
  unsigned int config = 0;
  std::string shaderName;
  std::vector<ShaderMapType> mapTypes;
  std::vector<unsigned int> mapUvSets;
  std::vector<unsigned int> uvSets;
  std::vector<bool> mapUvAnimated;
  std::vector<bool> mapIsCube;
  std::vector<bool> uvSetIsCube;
  // The writer's buffers: the program text, the last texts made.
  std::string codeStream;
  std::string uniformText;
  std::string programText;
  float reflectionFactor = 1.0f;
  bool lightingOff = false;
  bool vertexColour = false;
  bool noSlicePlane = false;
  bool alphaRejected = false;
  int lightCount = 6;

 private:
  void ComputePass();
  void recordMaps();
  void nameFragment(std::string& name);
  void nameVertex(std::string& name);
  // The shader-system kind: the pass's render state, not a name.
  void describeForShaderSystem();
};

}  // namespace QV7
