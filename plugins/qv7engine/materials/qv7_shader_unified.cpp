// The unified writer's vertex program, its two definition texts, the
// language table and ApplyShader. The fragment program is in
// qv7_shader_fragment.cpp.
#include "plugins/qv7engine/materials/qv7_shader_unified.h"

#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreTechnique.h>

#include <sstream>

#include "plugins/qv7engine/core/qv7_root.h"

namespace QV7 {

namespace {
// Name of the shared parameter set that carries the slice plane. Binding it, testing for it and
// copying it all go through this one constant, so the three places cannot drift apart.
const char* const kSlicePlaneSet = "QV7SlicePlaneParams";

// Adding a shared set by a name the manager does not know throws, so bindDefaults asks here first.
// A program made before the set exists is simply bound without it.
bool slicePlaneSetExists()
{
  const Ogre::GpuProgramManager::SharedParametersMap& sets =
      Ogre::GpuProgramManager::getSingleton().getAvailableSharedParameters();
  return sets.find(kSlicePlaneSet) != sets.end();
}
}  // namespace

// The flag is a function-local static returned by reference, so a caller sets it by assignment and
// it stays set until it is assigned again.
bool& QV7shaderWriteFault()
{
  static bool on = false;
  return on;
}

// The match is on the exact render system name. Anything unknown, including the empty name
// ApplyShader passes when there is no root or render system, ends as plain GLSL with sampler
// constants and no target profile.
SShaderGeneratorUnified::Language SShaderGeneratorUnified::LanguageOf(const std::string& renderSystemName)
{
  if (renderSystemName == "OpenGL ES 2.x Rendering Subsystem" || renderSystemName == "Metal Rendering Subsystem")
    return {"glsles", true, false};
  if (renderSystemName == "Vulkan Rendering Subsystem") return {"glslang", false, false};
  if (renderSystemName == "Direct3D9 Rendering Subsystem" || renderSystemName == "Direct3D11 Rendering Subsystem")
    return {"hlsl", false, true};
  return {"glsl", true, false};
}

SShaderGeneratorUnified::SShaderGeneratorUnified(SScene* scene, Ogre::Technique* technique, Ogre::Pass* pass,
                                                 ShaderType type, bool noSlicePlane)
    : SShaderGenerator(scene, technique, pass, type, noSlicePlane)
{
}

// The index in mapTypes is the texture unit. If a kind occurs twice the first unit wins, and -1
// must be ruled out before the result is handed to sample(), which indexes with it unchecked.
int SShaderGeneratorUnified::unitOf(ShaderMapType kind) const
{
  for (size_t j = 0; j < mapTypes.size(); j++)
    if (mapTypes[j] == kind) return static_cast<int>(j);
  return -1;
}

// These names are part of the contract between the program text, the sampler constants in
// GetProgram and those set in ApplyShader. A null makes both of those loops skip the unit.
const char* SShaderGeneratorUnified::samplerOf(ShaderMapType kind)
{
  switch (kind) {
    case QV7_MAP_AMBIENT: return "ambMap";
    case QV7_MAP_DIFFUSE: return "diffuseMap";
    case QV7_MAP_NORMAL: return "normalMap";
    case QV7_MAP_SPECULAR: return "specMap";
    case QV7_MAP_EMISSIVE: return "illMap";
    case QV7_MAP_REFLECTION: return "reflectMap";
    case QV7_MAP_REFMASK: return "reflectMskMap";
    default: return nullptr;
  }
}

// The unit must be a valid index into mapUvSets and mapIsCube. A flat diffuse map reading
// coordinate set 1 gives "texture2D(diffuseMap, oUv1.xy"; a cube map keeps all three components,
// as its interpolator is a vec3.
std::string SShaderGeneratorUnified::sample(const char* sampler, int unit) const
{
  const std::string set = std::to_string(mapUvSets[unit]);
  if (mapIsCube[unit]) return std::string("textureCube(") + sampler + ", oUv" + set;
  return std::string("texture2D(") + sampler + ", oUv" + set + ".xy";
}

// Appends to codeStream; tabs must not be negative, since the cast to size_t would turn -1 into an
// enormous count.
void SShaderGeneratorUnified::line(const std::string& text, int tabs)
{
  codeStream.append(static_cast<size_t>(tabs), '\t');
  codeStream += text;
  codeStream += '\n';
}

// Leaves the OGRE_UNIFORMS( macro open: the caller writes its uniforms next and must close the
// parenthesis itself. The define has to stand before the include for the header to see it.
void SShaderGeneratorUnified::writeHead()
{
  codeStream +=
      "\n#ifdef GL_ES\n    precision mediump int;\n    precision highp float;\n#endif\n\n"
      "#define USE_OGRE_FROM_FUTURE\n#include <OgreUnifiedShader.h>\nOGRE_UNIFORMS(\n";
}

// The vertex branch appends to codeStream without clearing it, so a second call on the same
// generator would put a second program behind the first.
void SShaderGeneratorUnified::ComputeShaderCode()
{
  if (shaderType == SHADER_VERTEX)
    BuildVertexShader();
  else
    BuildFragmentShader();
}

// Writes the text in the order the unified header's macros need: uniforms, then MAIN_PARAMETERS
// with inputs and outputs, then the body after MAIN_DECLARATION. The conditions on uniforms here
// must match those in bindDefaults, setPassValues and GetProgram, because binding a constant the
// program does not declare is an error.
void SShaderGeneratorUnified::BuildVertexShader()
{
  writeHead();
  line("uniform mat4 wMat;", 0);
  if (worldNormal()) line("uniform mat4 witMat;", 0);
  line("uniform mat4 wvpMat;", 0);
  // A texture matrix is declared for animated sets alone; setPassValues and GetUniformParams
  // repeat the same test before they bind it.
  for (unsigned int s : uvSets)
    if (IsUvAnimated(s)) line("uniform mat4 texMat" + std::to_string(s) + ";", 0);
  line(")", 0);
  line("", 0);

  line("MAIN_PARAMETERS", 0);
  line("IN(vec4 vertex, POSITION)", 0);
  if (vertexColour) line("IN(vec4 colour, COLOR)", 0);
  // Lit or reflective covers exactly the two branches below that read the normal: normalMapped()
  // implies lit, and worldNormal() is either lit without a normal map or unlit with a reflection.
  if (lit() || reflective()) line("IN(vec3 normal, NORMAL)", 0);
  if (normalMapped()) line("IN(vec4 tangent, TANGENT)", 0);
  for (size_t i = 0; i < uvSets.size(); i++) {
    const std::string s = std::to_string(uvSets[i]);
    line(std::string("IN(") + (uvSetIsCube[i] ? "vec3" : "vec2") + " uv" + s + ", TEXCOORD" + s + ")", 0);
  }
  // Interpolator slots are handed out by counting up, so their order is an interface with the
  // fragment program. With a normal map and vertex colours, oNorm takes 0, oTang 1, oBinormal 2,
  // oWp 3 and oColor 4, which leaves 5 to 7 for three coordinate sets; with neither, oWp takes 1
  // and six sets fit from 2.
  int n = 0;
  line("OUT(vec4 oNorm, TEXCOORD" + std::to_string(n++) + ")", 0);
  if (normalMapped()) {
    line("OUT(vec3 oTang, TEXCOORD" + std::to_string(n++) + ")", 0);
    line("OUT(vec3 oBinormal, TEXCOORD" + std::to_string(n++) + ")", 0);
  }
  line("OUT(vec4 oWp, TEXCOORD" + std::to_string(n++) + ")", 0);
  if (vertexColour) line("OUT(vec4 oColor, TEXCOORD" + std::to_string(n++) + ")", 0);
  // Declared outside the loop because it ends as the number of sets that got a slot, and the body
  // may assign no others. Sets past the limit keep their input but get no output.
  size_t outputs = 0;
  for (; outputs < uvSets.size() && n <= 7; outputs++) {
    const std::string s = std::to_string(uvSets[outputs]);
    line(std::string("OUT(") + (uvSetIsCube[outputs] ? "vec3" : "vec2") + " oUv" + s + ", TEXCOORD" +
             std::to_string(n++) + ")",
         0);
  }

  line("MAIN_DECLARATION", 0);
  line("{", 0);
  // Gives oWp a w of the world transform, which the line with vPos.z replaces, so the full
  // assignment has to come first.
  line("oWp = mul(wMat, vertex);");
  // The clip position goes through a local variable, as its z and w are needed again for the spare
  // components of oWp and oNorm.
  line("vec4 vPos = mul(wvpMat, vertex);");
  line("gl_Position = vPos;");
  line("oWp.w = vPos.z;");
  line("oNorm.w = vPos.w;");
  for (size_t i = 0; i < outputs; i++) {
    const std::string s = std::to_string(uvSets[i]);
    // A set without animation is copied unchanged. An animated one is widened to a vec4 with w 1.0
    // so that the matrix's translation applies, then cut back to three components for a cube map
    // or two for a flat one.
    if (!IsUvAnimated(uvSets[i]))
      line("oUv" + s + " = uv" + s + ";");
    else if (uvSetIsCube[i])
      line("oUv" + s + " = mul(texMat" + s + ", vec4(uv" + s + ", 1.0)).xyz;");
    else
      line("oUv" + s + " = mul(texMat" + s + ", vec4(uv" + s + ", 0.0, 1.0)).xy;");
  }
  // With a normal map the tangent frame leaves in object space; the world matrix for it, iTWMat,
  // is bound to the fragment program instead.
  if (normalMapped()) {
    line("oTang = tangent.xyz;");
    line("oBinormal = cross(tangent.xyz, normal);");
    line("oNorm.xyz = normal;");
  } else if (worldNormal()) {
    // The w of 1.0 does no harm here: the inverse transpose of an affine matrix has zeros in the
    // upper three rows of its last column, so no translation reaches xyz. Normalizing removes the
    // scale.
    line("oNorm.xyz = normalize(mul(witMat, vec4(normal, 1.0)).xyz);");
  } else {
    // Neither lighting nor reflection needs a normal, and no normal input was declared, but oNorm
    // still exists for its w, so xyz gets a fixed value.
    line("oNorm.xyz = vec3(0.0, 1.0, 0.0);");
  }
  if (vertexColour) line("oColor = colour;");
  line("}", 0);
}

// Builds the material script block that references the program, keeps it in uniformText and
// returns a copy. It holds what varies by pass; the constants common to all users of the program
// are in the default_params that GetProgram writes.
std::string SShaderGeneratorUnified::GetUniformParams()
{
  std::ostringstream out;
  const std::string& name = shaderName;
  if (shaderType == SHADER_VERTEX) {
    out << "\t\t\tvertex_program_ref " << name << "\n\t\t\t{\n";
    // The number of the coordinate set also serves as the index of the texture matrix, as it does
    // in setPassValues.
    for (unsigned int s : uvSets)
      if (IsUvAnimated(s)) out << "\t\t\t\tparam_named_auto texMat" << s << " texture_matrix " << s << "\n";
  } else {
    out << "\t\t\tfragment_program_ref " << name << "\n\t\t\t{\n";
    if (normalMapped()) out << "\t\t\t\tparam_named normalMul float " << 1 << "\n";
    if (reflective()) out << "\t\t\t\tparam_named reflectivity float " << 0.8 << "\n";
    if (reflective() && fresnel()) {
      out << "\t\t\t\tparam_named fresnelMul float " << 0.8 << "\n";
      out << "\t\t\t\tparam_named fresnelPow float " << ogrePass->getShininess() * 0.0078431377f << "\n";
    }
  }
  out << "\t\t\t}\n";
  uniformText = out.str();
  return uniformText;
}

// Writes three script definitions: an HLSL program, a GLSL-family program and a unified program
// that delegates to whichever of the two the renderer supports. The first two share one source
// file name, such as "nameVP.glsl" for a vertex program.
std::string SShaderGeneratorUnified::GetProgram()
{
  const bool vertex = shaderType == SHADER_VERTEX;
  const std::string keyword = vertex ? "vertex_program " : "fragment_program ";
  const std::string& name = shaderName;
  const std::string source = "\tsource " + name + (vertex ? "VP.glsl" : "FP.glsl") + "\n";
  std::string out;
  out += keyword + name + "_HLSL hlsl\n{\n" + source + (vertex ? "\ttarget vs_3_0\n" : "\ttarget ps_3_0\n") + "}\n";
  out += keyword + name + "_GL glsl glsles glslang\n{\n" + source;
  // Sampler units are given in the GLSL-family definition alone, not in the unified one, since its
  // defaults would then reach the HLSL delegate as well. The value is the position in mapTypes, so
  // a kind without a sampler leaves a gap: with one at unit 1, the map after it still gets 2.
  if (!vertex) {
    out += "\tdefault_params\n\t{\n";
    for (size_t j = 0; j < mapTypes.size(); j++)
      if (const char* sampler = samplerOf(mapTypes[j]))
        out += std::string("\t\tparam_named ") + sampler + " int " + std::to_string(j) + "\n";
    out += "\t}\n";
  }
  out += "}\n";
  out += keyword + name + " unified\n{\n\tdelegate " + name + "_HLSL\n\tdelegate " + name +
         "_GL\n\tdefault_params\n\t{\n";
  // Adds one line to the default_params block of the unified definition. The conditions around the
  // calls follow those in bindDefaults, which does the same binding in code, so a change to one
  // belongs in the other.
  const auto param = [&out](const std::string& text) { out += "\t\t" + text + "\n"; };
  if (vertex) {
    param("param_named_auto wMat world_matrix");
    if (worldNormal()) param("param_named_auto witMat inverse_transpose_world_matrix");
    param("param_named_auto wvpMat worldviewproj_matrix");
  } else {
    const std::string n = std::to_string(lightCount);
    param("param_named_auto fogParams fog_params");
    param("param_named_auto fogColor fog_colour");
    if (lit()) {
      param("param_named_auto ambient ambient_light_colour");
      param("param_named_auto lightDif light_diffuse_colour_power_scaled_array " + n);
      param("param_named_auto lightPos light_position_array " + n);
      param("param_named_auto lightAtt light_attenuation_array " + n);
      param("param_named_auto spotlightParams spotlight_params_array " + n);
      param("param_named_auto spotlightDir light_direction_array " + n);
      param("param_named_auto camPos camera_position");
      // With vertex colours the material's ambient and diffuse colours are not bound.
      if (!vertexColour) {
        param("param_named_auto matAmb surface_ambient_colour");
        param("param_named_auto matDif surface_diffuse_colour");
      }
      param("param_named_auto matEmissive surface_emissive_colour");
      param("param_named_auto matSpec surface_specular_colour");
      param("param_named_auto matShininess surface_shininess");
    } else if (reflective()) {
      param("param_named_auto camPos camera_position");
    }
    if (normalMapped()) {
      param("param_named_auto iTWMat inverse_transpose_world_matrix");
      param("param_named normalMul float 1");
    }
    if (reflective()) {
      param("param_named reflectivity float 1.0");
      if (fresnel()) {
        param("param_named fresnelMul float 1.0");
        param("param_named fresnelPow float 1.0");
      }
    }
  }
  out += "\t}\n}\n";
  programText = out;
  return programText;
}

// Sets the defaults on the program itself, once, right after it compiled. Passes attached later
// start from them, so nothing that depends on a particular pass belongs here.
void SShaderGeneratorUnified::bindDefaults(const Ogre::GpuProgramParametersSharedPtr& params) const
{
  using P = Ogre::GpuProgramParameters;
  if (shaderType == SHADER_VERTEX) {
    params->setNamedAutoConstant("wMat", P::ACT_WORLD_MATRIX);
    if (worldNormal()) params->setNamedAutoConstant("witMat", P::ACT_INVERSE_TRANSPOSE_WORLD_MATRIX);
    params->setNamedAutoConstant("wvpMat", P::ACT_WORLDVIEWPROJ_MATRIX);
    return;
  }
  // The light arrays are bound with this many entries, the extra argument of the auto constants.
  const size_t n = static_cast<size_t>(lightCount);
  params->setNamedAutoConstant("fogParams", P::ACT_FOG_PARAMS);
  params->setNamedAutoConstant("fogColor", P::ACT_FOG_COLOUR);
  if (!noSlicePlane && slicePlaneSetExists()) params->addSharedParameters(kSlicePlaneSet);
  // The camera position serves both specular light and reflection, so it is bound if either is in
  // use.
  if (lit() || reflective()) params->setNamedAutoConstant("camPos", P::ACT_CAMERA_POSITION);
  if (lit()) {
    params->setNamedAutoConstant("ambient", P::ACT_AMBIENT_LIGHT_COLOUR);
    if (!vertexColour) {
      params->setNamedAutoConstant("matAmb", P::ACT_SURFACE_AMBIENT_COLOUR);
      params->setNamedAutoConstant("matDif", P::ACT_SURFACE_DIFFUSE_COLOUR);
    }
    params->setNamedAutoConstant("matEmissive", P::ACT_SURFACE_EMISSIVE_COLOUR);
    params->setNamedAutoConstant("matSpec", P::ACT_SURFACE_SPECULAR_COLOUR);
    params->setNamedAutoConstant("matShininess", P::ACT_SURFACE_SHININESS);
    params->setNamedAutoConstant("lightDif", P::ACT_LIGHT_DIFFUSE_COLOUR_POWER_SCALED_ARRAY, n);
    params->setNamedAutoConstant("lightPos", P::ACT_LIGHT_POSITION_ARRAY, n);
    params->setNamedAutoConstant("lightAtt", P::ACT_LIGHT_ATTENUATION_ARRAY, n);
    params->setNamedAutoConstant("spotlightParams", P::ACT_SPOTLIGHT_PARAMS_ARRAY, n);
    params->setNamedAutoConstant("spotlightDir", P::ACT_LIGHT_DIRECTION_ARRAY, n);
  }
  if (normalMapped()) {
    params->setNamedAutoConstant("iTWMat", P::ACT_INVERSE_TRANSPOSE_WORLD_MATRIX);
    params->setNamedConstant("normalMul", 1.0f);
  }
  if (reflective()) {
    params->setNamedConstant("reflectivity", 1.0f);
    if (fresnel()) {
      params->setNamedConstant("fresnelMul", 1.0f);
      params->setNamedConstant("fresnelPow", 1.0f);
    }
  }
}

// Overrides the defaults on the parameters of this pass. Passes that share a program by name can
// still differ here, in reflectivity for example.
void SShaderGeneratorUnified::setPassValues(const Ogre::GpuProgramParametersSharedPtr& params) const
{
  if (shaderType == SHADER_VERTEX) {
    for (unsigned int s : uvSets)
      if (IsUvAnimated(s))
        params->setNamedAutoConstant("texMat" + std::to_string(s), Ogre::GpuProgramParameters::ACT_TEXTURE_MATRIX, s);
    return;
  }
  if (normalMapped()) params->setNamedConstant("normalMul", 1.0f);
  if (reflective()) {
    params->setNamedConstant("reflectivity", reflectionFactor);
    // With a reflectionFactor of 0.5 and a shininess of 51, fresnelMul becomes 0.75 and fresnelPow
    // about 1.0.
    if (fresnel()) {
      params->setNamedConstant("fresnelMul", reflectionFactor * 1.5f);
      params->setNamedConstant("fresnelPow", reflectionFactor * ogrePass->getShininess() * 0.039215688f);
    }
  }
  // The shared plane now, not at the next draw.
  if (params->isUsingSharedParameters(kSlicePlaneSet)) params->_copySharedParams();
}

// Order matters throughout: source and target are set before the load, defaults are bound after
// it, the program is attached next, and the pass's values come last.
void SShaderGeneratorUnified::ApplyShader()
{
  const bool vertex = shaderType == SHADER_VERTEX;
  const Ogre::GpuProgramType type = vertex ? Ogre::GPT_VERTEX_PROGRAM : Ogre::GPT_FRAGMENT_PROGRAM;
  const std::string& group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
  if (QV7shaderWriteFault())
    OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "writer made to fail", "SShaderGeneratorUnified::ApplyShader");
  // The name is the whole key: if it is found, no text is written and the description of this
  // generator is not compared. Two descriptions that need different text must therefore have
  // different names.
  Ogre::GpuProgramPtr program = Ogre::GpuProgramManager::getSingleton().getByName(shaderName, group);
  if (!program) {
    SRoot* root = SRoot::getSingletonPtr();
    Ogre::RenderSystem* system = root ? root->GetOgreRenderSystem() : nullptr;
    const Language language = LanguageOf(system ? system->getName() : "");
    ComputeShaderCode();
    Ogre::HighLevelGpuProgramPtr made =
        Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(shaderName, group, language.name, type);
    made->setSource(codeStream);
    if (language.target) made->setParameter("target", vertex ? "vs_3_0" : "ps_3_0");
    // Recorded before the load, so a program that fails to compile is in the list too.
    mGeneratedShaders.push_back(made);
    // Compiled before its parameters are bound: the renderer knows the
    // program's constants (samplers among them) only from the compiled
    // text, and a program that does not compile has none to bind.
    made->load();
    if (!made->hasCompileError()) {
      const Ogre::GpuProgramParametersSharedPtr defaults = made->getDefaultParameters();
      bindDefaults(defaults);
      // Of the two kinds, only fragment programs get sampler constants, and only in the languages
      // that take units as integers.
      if (!vertex && language.samplerConstants)
        for (size_t j = 0; j < mapTypes.size(); j++)
          if (const char* sampler = samplerOf(mapTypes[j])) defaults->setNamedConstant(sampler, static_cast<int>(j));
    }
    program = made;
  }
  // Reached for a program just made and for one found by name, so an earlier failure is handled
  // the same way. The empty name detaches the program of this kind from the pass.
  if (program->hasCompileError()) {
    if (vertex)
      ogrePass->setVertexProgram("");
    else
      ogrePass->setFragmentProgram("");
    return;
  }
  // The last argument resets the pass's parameters to the program's defaults, which would wipe
  // values set earlier; setPassValues has to follow.
  ogrePass->setGpuProgram(type, program, true);
  setPassValues(ogrePass->getGpuProgramParameters(type));
}

// Walks every material of the manager, not just generated ones, and picks out the fragment
// parameters that use the shared set. It does nothing when there is no material manager.
void SShaderGeneratorUnified::PassOnSlicePlane()
{
  Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr();
  if (!materials) return;
  for (auto it = materials->getResourceIterator(); it.hasMoreElements(); it.moveNext()) {
    Ogre::Material* material = static_cast<Ogre::Material*>(it.peekNextValue().get());
    for (Ogre::Technique* technique : material->getTechniques())
      for (Ogre::Pass* pass : technique->getPasses()) {
        // Asking for fragment parameters is valid only on a pass that has a fragment program.
        if (!pass->hasFragmentProgram()) continue;
        const Ogre::GpuProgramParametersSharedPtr& params = pass->getFragmentProgramParameters();
        if (params && params->isUsingSharedParameters(kSlicePlaneSet)) params->_copySharedParams();
      }
  }
}

}  // namespace QV7
