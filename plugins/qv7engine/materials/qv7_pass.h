// QV7::SPass wraps one renderer pass of a wrapped technique, bound on it
// under "SPass". Every setter ends in the pass's refresh: a structural one
// drops the material's generated techniques and rebuilds the programs the
// engine wrote for the pass, a light one only invalidates the shader
// system's copies; both then refresh the technique's shadow passes.
// Colours are engine colour integers. VM thread only.
#pragma once
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/materials/qv7_shader_generator.h"

namespace QV7 {

class STechnique;
class STexture;

class SPass : public SData {
 public:
  // The renderer's own numbering, passed through unchanged; any integer
  // is a value of these types, as scripts may pass any.
  enum SceneBlendFactor : int {
    QV7_SCENE_BLEND_FACTOR_ONE = 0,
    QV7_SCENE_BLEND_FACTOR_ZERO = 1,
    QV7_SCENE_BLEND_FACTOR_DEST_COLOUR = 2,
    QV7_SCENE_BLEND_FACTOR_SOURCE_COLOUR = 3,
    QV7_SCENE_BLEND_FACTOR_ONE_MINUS_DEST_COLOUR = 4,
    QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_COLOUR = 5,
    QV7_SCENE_BLEND_FACTOR_DEST_ALPHA = 6,
    QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA = 7,
    QV7_SCENE_BLEND_FACTOR_ONE_MINUS_DEST_ALPHA = 8,
    QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA = 9,
  };
  enum SceneBlendOperation : int {
    QV7_SCENE_BLEND_OPERATION_ADD = 0,
    QV7_SCENE_BLEND_OPERATION_SUBTRACT = 1,
    QV7_SCENE_BLEND_OPERATION_REVERSE_SUBTRACT = 2,
    QV7_SCENE_BLEND_OPERATION_MIN = 3,
    QV7_SCENE_BLEND_OPERATION_MAX = 4,
  };
  enum CompareFunction : int {
    QV7_COMPARE_FUNCTION_ALWAYS_FAIL = 0,
    QV7_COMPARE_FUNCTION_ALWAYS_PASS = 1,
    QV7_COMPARE_FUNCTION_LESS = 2,
    QV7_COMPARE_FUNCTION_LESS_EQUAL = 3,
    QV7_COMPARE_FUNCTION_EQUAL = 4,
    QV7_COMPARE_FUNCTION_NOT_EQUAL = 5,
    QV7_COMPARE_FUNCTION_GREATER_EQUAL = 6,
    QV7_COMPARE_FUNCTION_GREATER = 7,
  };
  enum PolygonMode : int { QV7_POLYGONMODE_POINTS = 1, QV7_POLYGONMODE_WIREFRAME = 2, QV7_POLYGONMODE_SOLID = 3 };

  SPass();
  // A shininess of 0 becomes 0.01; then the pass's shader decision.
  SPass(STechnique* technique, Ogre::Pass* pass);
  // Erases the binding, then the generated programs.
  ~SPass() override;

  Ogre::Pass* GetOgrePassPointer() const { return ogrePass_; }
  STechnique* GetTechnique() const { return technique_; }
  bool IsShaderGenerated() const { return shaderGenerated_; }
  // The programs the engine last wrote for the pass are attached and were
  // taken by the renderer. Only the engine removes them again, so until
  // then an unforced build of the pass changes nothing and is skipped.
  bool KeepsItsPrograms() const { return keepsPrograms_; }
  unsigned int GetNumTextureUnitStates() const;

  bool GetLightingEnabled() const;
  void SetLightingEnabled(bool on);
  int GetAmbientColor() const;
  int GetDiffuseColor() const;
  int GetSpecularColor() const;
  int GetSelfIlluminationColor() const;
  void SetAmbientColor(const int& colour);
  void SetAmbientColor(const Ogre::ColourValue& colour);
  void SetDiffuseColor(const int& colour);
  void SetDiffuseColor(const Ogre::ColourValue& colour);
  void SetSpecularColor(const int& colour);
  void SetSpecularColor(const Ogre::ColourValue& colour);
  void SetSelfIlluminationColor(const int& colour);
  void SetSelfIlluminationColor(const Ogre::ColourValue& colour);
  float GetShininess() const;
  void SetShininess(float value);
  bool GetUseVertexColor() const;
  void SetUseVertexColor(bool on);

  SceneBlendFactor GetSourceBlendFactor() const;
  SceneBlendFactor GetDestBlendFactor() const;
  SceneBlendFactor GetSourceBlendFactorAlpha() const;
  SceneBlendFactor GetDestBlendFactorAlpha() const;
  void SetSceneBlending(SceneBlendFactor source, SceneBlendFactor dest);
  void SetSceneBlending(SceneBlendFactor source, SceneBlendFactor dest, SceneBlendFactor sourceAlpha,
                        SceneBlendFactor destAlpha);
  SceneBlendOperation GetSceneBlendingOperation() const;
  SceneBlendOperation GetSceneBlendingOperationAlpha() const;
  void SetSceneBlendingOperation(SceneBlendOperation colour, SceneBlendOperation alpha);

  bool GetDepthCheckEnabled() const;
  void SetDepthCheckEnabled(bool on);
  bool GetDepthWriteEnabled() const;
  // The material's transparency-casts-shadows setting becomes the opposite.
  void SetDepthWriteEnabled(bool on);
  CompareFunction GetDepthFunction() const;
  void SetDepthFunction(CompareFunction function);
  CompareFunction GetAlphaRejectionFunction() const;
  unsigned char GetAlphaRejectionValue() const;
  bool GetAlphaToCoverage() const;
  void SetAlphaRejection(CompareFunction function, unsigned char value, bool alphaToCoverage);
  bool GetColourWriteEnabled() const;
  void SetColourWriteEnabled(bool on);
  // On: clockwise culling. Off: none, and the material's transparency
  // casts shadows exactly when the pass writes no depth.
  bool GetCullingMode() const;
  void SetCullingMode(bool on);

  // The renderer pass's current size, not the one asked for.
  float GetPointSize() const;
  // Kept, and applied while the pass draws points.
  void SetPointSize(float size);
  PolygonMode GetPolygonMode() const;
  void SetPolygonMode(PolygonMode mode);
  bool IsPointCloud() const;

  // Map kinds of texture units. The typed name is what recognition reads:
  // the unit's name when it holds a kind's word, else its texture's name,
  // lowercased. GetTextureUnitType gives none for an unrecognised unit
  // (ordering and the shader generator); GetTextureUnitByType counts such
  // a unit as diffuse and reads no diffuse words, and gives -1 when no
  // unit is of the kind.
  static std::string GetTextureUnitTypedName(const Ogre::TextureUnitState* unit);
  static SShaderGenerator::ShaderMapType GetTextureUnitType(const Ogre::TextureUnitState* unit);
  int GetTextureUnitByType(SShaderGenerator::ShaderMapType kind) const;
  // Empty for none and for a value of no kind.
  static std::string GetTextureUnitNameByType(SShaderGenerator::ShaderMapType kind);

  // Texture units by index. Out-of-range indices give the neutral value
  // (null, empty, 1.0, -1) and change nothing.
  Ogre::TextureUnitState* GetTextureUnitState(unsigned int index) const;
  // -1 for a name no unit bears.
  int GetTextureUnitIndexByName(const std::string& name) const;
  // The unit's name, or its index in decimal when it has none.
  std::string GetTextureUnitName(unsigned int index) const;
  std::string GetTextureName(unsigned int index) const;
  // The first file the resource system lists for the unit's texture name
  // in the group holding it, empty for a unit without texture; a name no
  // group holds raises the renderer's exception.
  std::string GetTextureFileName(unsigned int index) const;
  // The scene's wrapper of the unit's texture in the material's group,
  // made and registered on first use; null for a unit without texture name.
  STexture* GetTexture(unsigned int index) const;
  float GetTextureUnitColorBlendModeFactor(unsigned int index) const;
  // A manual blend of texture over current by the factor.
  void SetTextureUnitColorBlendModeFactor(unsigned int index, float factor);
  // With a texture: units are appended up to the index (never past the
  // renderer's limit per pass) and reordered, and the unit takes the
  // texture, or a blank when the wrapper has none, and the name when not
  // empty. Without: the last unit is removed, any other kept. A renderer
  // exception is logged and leaves the unit blank.
  void SetTexture(unsigned int index, STexture* texture, const std::string& name);
  // The first unit of the kind, or a new one named after it, takes the
  // texture and the kind's blending.
  void SetTextureByType(STexture* texture, SShaderGenerator::ShaderMapType kind);
  void RemoveTexture(unsigned int index);
  // Ambient, diffuse, normal, the rest in order, reflection, emissive,
  // roughness, opacity: the first unit of each named kind takes its place.
  // Units are replaced by copies: pointers taken before are invalid.
  void OrderTexturesUnitsByType();

  // A unit's transforms. An index without unit raises the renderer's
  // invalid-parameters exception and changes nothing.
  float GetTextureUScroll(unsigned int index) const;
  void SetTextureUScroll(unsigned int index, float value);
  float GetTextureVScroll(unsigned int index) const;
  void SetTextureVScroll(unsigned int index, float value);
  float GetTextureUScale(unsigned int index) const;
  void SetTextureUScale(unsigned int index, float value);
  float GetTextureVScale(unsigned int index) const;
  void SetTextureVScale(unsigned int index, float value);
  // Radians.
  float GetTextureRotate(unsigned int index) const;
  void SetTextureRotate(unsigned int index, float radians);
  void SetTextureScrollAnimation(unsigned int index, float uSpeed, float vSpeed);
  void SetTextureRotateAnimation(unsigned int index, float speed);

  // Program constants. Setters change nothing when the pass has no such
  // program or it declares no constant of the name; a text is read by
  // the constant's declared type. The lists leave out the "[0]" entries
  // of arrays, and are empty without a program.
  void SetVertexProgramAutoParameter(const std::string& name, Ogre::GpuProgramParameters::AutoConstantType constant,
                                     unsigned int extra);
  void SetFragmentProgramAutoParameter(const std::string& name, Ogre::GpuProgramParameters::AutoConstantType constant,
                                       unsigned int extra);
  void SetVertexProgramParameter(const std::string& name, const std::string& value);
  void SetFragmentProgramParameter(const std::string& name, const std::string& value);
  Ogre::GpuNamedConstants GetVertexProgramParameters() const;
  Ogre::GpuNamedConstants GetFragmentProgramParameters() const;

  // Decides whether the engine writes the pass's programs: a pass
  // without working programs of its own gets them (outside the schemes
  // "basic" and "basic_mat" and additive illumination only when forced),
  // and one written before is written again when forced. Every call is
  // recorded in QV7shaderBuilds() while recording is on.
  void BuildShader(bool force);
  void UpdateGeneratedPass(bool structural);
  // Removes programs the engine wrote; the pass stays shader-generated.
  void CleanGeneratedShader();
  // Marks the pass as served by engine-written programs, as a first
  // generation would.
  void _MarkShaderGenerated();

 private:
  // Both descriptions, their programs attached; a renderer exception
  // leaves the pass without programs.
  void writePrograms();
  // Tells the material when an engine-served pass loses or regains them.
  void setKeepsPrograms(bool on);

  Ogre::Pass* ogrePass_ = nullptr;
  STechnique* technique_ = nullptr;
  bool shaderGenerated_ = false;
  bool keepsPrograms_ = false;
  float pointSize_ = 1.0f;
};

// The key of a pass's wrapper in its user bindings ("SPass").
extern const std::string QV7_PASS_BINDING;
// The wrapper bound on a renderer pass, null for none.
SPass* QV7boundPass(const Ogre::Pass* pass);

// Test seam: when set, it runs as SetTexture applies a texture to a unit,
// so that a test can make the apply throw.
std::function<void()>& QV7textureApplyFault();

// Every BuildShader call, with its force, in order, while recording is
// on: tests turn it on, and nothing else reads the list.
std::vector<std::pair<const SPass*, bool>>& QV7shaderBuilds();
bool& QV7recordShaderBuilds();

}  // namespace QV7
