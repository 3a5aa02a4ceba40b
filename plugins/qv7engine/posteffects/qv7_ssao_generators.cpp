// The generated programs, materials and compositors of the ambient
// occlusion: made once per process by the first supported handler.
#include <OgreCompositionPass.h>
#include <OgreCompositionTargetPass.h>
#include <OgreCompositionTechnique.h>
#include <OgreCompositor.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <stb/stb_image.h>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/posteffects/qv7_ssao.h"

namespace QV7 {

namespace {

// Builds the shader sources as strings, compiles them, and wraps each in a material and a
// compositor that Ogre later finds by name. The input compositor keeps the picture, the scene
// depth and an occlusion texture. A method compositor draws its term into that texture, and a
// filter, merging or debug compositor reads it or another input and draws to the output. The
// hemispheric and crease methods also read normals and positions from the geometry buffer
// compositor. Parts refer to each other by name, so a program has to exist before its material,
// and the quad vertex program before any quad material.
const char* const kPreamble =
    "#ifdef GL_ES\n"
    "    precision highp int;\n"
    "    precision highp float;\n"
    "#endif\n"
    "#define USE_OGRE_FROM_FUTURE\n#include <OgreUnifiedShader.h>\n";
// Before the preamble of the programs that write two targets.
const char* const kDrawBuffers =
    "#if defined(OGRE_GLSL) || defined(OGRE_GLSLES)\n"
    "#extension GL_ARB_draw_buffers : enable\n"
    "#endif\n";

// Without a render system the name stays empty and matches neither string, so the answer is false
// and finish() binds samplers by name as it does for GL.
bool direct3d()
{
  Ogre::RenderSystem* system = SRoot::getSingleton().GetOgreRenderSystem();
  const std::string name = system ? system->getName() : "";
  return name == "Direct3D9 Rendering Subsystem" || name == "Direct3D11 Rendering Subsystem";
}

using Acp = Ogre::GpuProgramParameters::AutoConstantType;
// Pairs a uniform of the generated source with the renderer value Ogre keeps it filled with. The
// name has to match the declaration in the source text exactly, as nothing but the string links
// the two.
struct AutoUniform {
  const char* name;
  Acp type;
};
// One texture input of a program. It holds no unit number: the position in the list decides the
// unit, and samplerLines(), finish() and quadMaterial() all count from the same list.
struct Sampler {
  const char* name;
  // A compositor texture (compositor suffix, texture suffix, target), or an
  // image file when compositor is null.
  const char* compositor;
  // For a compositor texture this is a suffix that quadMaterial() passes through Name(); for an
  // image it is the file name, used as it is.
  const char* texture;
  // Picks one surface of a texture with several targets: in the geometry buffer 0 holds the
  // normals and 1 the positions. It has no effect for an image file.
  size_t target;
};

// The uniforms block, declared one per line.
std::string uniforms(std::initializer_list<std::string> lines)
{
  std::string out = "OGRE_UNIFORMS(\n";
  for (const std::string& l : lines) out += l + "\n";
  return out + ")\n";
}

// Loads a generated program after its defaults are set, samplers bound by
// name to their units except on Direct3D.
void finish(const Ogre::GpuProgramPtr& program, const std::vector<AutoUniform>& autos,
            const std::vector<Sampler>& samplers, std::initializer_list<std::pair<const char*, float>> defaults = {},
            bool slicePlane = false)
{
  // A missing program, or one that fails to compile, is left without defaults and no error is
  // raised here. The callers don't look at the result and go on to build their materials.
  if (!program) return;
  // The load comes first because the named constants are known from the compiled source; setting a
  // name before that would find nothing to set.
  program->load();
  if (program->hasCompileError()) return;
  Ogre::GpuProgramParametersSharedPtr params = program->getDefaultParameters();
  for (const AutoUniform& a : autos) params->setNamedAutoConstant(a.name, a.type);
  for (const auto& [name, value] : defaults) params->setNamedConstant(name, value);
  // The slice plane is shared between programs through this parameter set, which must already be
  // registered with Ogre's program manager under the same name.
  if (slicePlane) params->addSharedParameters("QV7SlicePlaneParams");
  // A GL sampler is a uniform holding a unit number, so list index i is written to it. On Direct3D
  // the register number that samplerLines() puts in the declaration does this job.
  if (!direct3d())
    for (size_t i = 0; i < samplers.size(); i++) params->setNamedConstant(samplers[i].name, static_cast<int>(i));
}

// Numbers the declarations by list position. The list kPrevious, kOcclusion gives
// sSceneSolidSampler unit 0 and sSceneOcclusion unit 1, the same order in which quadMaterial()
// creates its texture units. Reordering a list is fine as long as all three users get that one
// list.
std::string samplerLines(const std::vector<Sampler>& samplers)
{
  std::string out;
  for (size_t i = 0; i < samplers.size(); i++)
    out += std::string("SAMPLER2D(") + samplers[i].name + ", " + std::to_string(i) + ");\n";
  return out;
}

// The renderer's image codec frees what it decoded with a deallocator that
// does not match: the noise images are decoded here and handed over as
// pixels.
void loadImageTexture(const std::string& name)
{
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  // An image already known to the texture manager is kept, so asking for the same name again
  // neither decodes it twice nor collides with the existing texture.
  if (textures.resourceExists(name, SSsaoHandler::kGroup)) return;
  const std::string bytes =
      Ogre::ResourceGroupManager::getSingleton().openResource(name, SSsaoHandler::kGroup)->getAsString();
  int width = 0, height = 0, channels = 0;
  // The last argument makes the decoder deliver four channels whatever the file holds, which is
  // what the RGBA format below relies on. The file's own channel count lands in channels and isn't
  // needed.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (!pixels)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Cannot decode the image " + name,
                "SSsaoHandler::loadImageTexture");
  Ogre::Image image;
  // The image only points at the decoded pixels and doesn't take them over, so they must stay
  // alive until loadImage has returned and be freed here.
  image.loadDynamicImage(pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, Ogre::PF_BYTE_RGBA);
  // The upload can throw; the pixels are then freed before the exception goes on to the caller, as
  // no destructor would do it.
  try {
    // No mipmaps are made: the units that read these images have filtering switched off, and
    // averaged noise would lose its spread of directions.
    textures.loadImage(name, SSsaoHandler::kGroup, image, Ogre::TEX_TYPE_2D, 0);
  } catch (...) {
    stbi_image_free(pixels);
    throw;
  }
  stbi_image_free(pixels);
}

// A full-screen material: one pass without depth check over the render
// quad's vertex program, one unfiltered unit per sampler.
Ogre::MaterialPtr quadMaterial(const std::string& name, const std::string& fragment,
                               const std::vector<Sampler>& samplers)
{
  // A new material starts from Ogre's defaults with one technique holding one pass, so index 0 is
  // there to be filled in. The name must not be taken yet.
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, SSsaoHandler::kGroup);
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  pass->setDepthCheckEnabled(false);
  pass->setLightingEnabled(false);
  for (const Sampler& s : samplers) {
    Ogre::TextureUnitState* unit = pass->createTextureUnitState();
    // Depths, normals and positions are data, not colours. Blending two neighbours across an
    // outline would give a surface point that exists nowhere in the scene.
    unit->setTextureFiltering(Ogre::TFO_NONE);
    if (s.compositor) {
      // The programs sample around a pixel and step past the picture's border near its edges.
      // Clamping repeats the edge texel there instead of fetching from the opposite side.
      unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_CLAMP);
      unit->setContentType(Ogre::TextureUnitState::CONTENT_COMPOSITOR);
      unit->setCompositorReference(SSsaoHandler::Name(s.compositor), SSsaoHandler::Name(s.texture), s.target);
    } else {
      // The noise coordinates run far beyond 1: a viewport 800 pixels wide divided by 4 gives 200,
      // so the image has to repeat across the screen, one tile for four pixels.
      unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_WRAP);
      loadImageTexture(s.texture);
      unit->setTextureName(s.texture);
    }
  }
  // Both programs are looked up by name, so GenerateRenderQuadVertexShader() has to run before the
  // first quad material is made, and the fragment program must have been created by the caller.
  pass->setVertexProgram(SSsaoHandler::Name("/Ssao/RenderQuad_VP"));
  pass->setFragmentProgram(fragment);
  return material;
}

// A compositor whose one target pass draws the material over a quad: into
// the shared occlusion texture, or the output.
void quadCompositor(const std::string& name, const std::string& material, bool intoOcclusion, bool readsOcclusion)
{
  Ogre::CompositorPtr compositor = Ogre::CompositorManager::getSingleton().create(name, SSsaoHandler::kGroup);
  Ogre::CompositionTechnique* technique = compositor->createTechnique();
  const std::string occlusion = SSsaoHandler::Name("/Ssao/Input/Texture/Occlusion");
  if (intoOcclusion || readsOcclusion) {
    // The definition refers to the texture owned by the input compositor and allocates none of its
    // own. The input compositor therefore has to stand earlier in the same chain, or the reference
    // can't be resolved.
    Ogre::CompositionTechnique::TextureDefinition* def = technique->createTextureDefinition(occlusion);
    def->refCompName = SSsaoHandler::Name("/Ssao/Input");
    def->refTexName = occlusion;
  }
  Ogre::CompositionTargetPass* target = technique->getOutputTargetPass();
  // A method gets a target pass of its own that writes the shared texture. The other compositors
  // keep the technique's output target and so draw into the chain's result.
  if (intoOcclusion) {
    target = technique->createTargetPass();
    target->setOutputName(occlusion);
  }
  target->setShadowsEnabled(false);
  // The quad covers the whole target, so the previous picture isn't drawn into it first; a program
  // that needs the picture samples it through kPrevious.
  target->setInputMode(Ogre::CompositionTargetPass::IM_NONE);
  Ogre::CompositionPass* pass = target->createPass(Ogre::CompositionPass::PT_RENDERQUAD);
  pass->setMaterialName(material);
}

// These inputs are shared by several programs. The sampler names are spelled out again inside the
// shader bodies, so renaming one means changing the bodies as well.
const Sampler kPrevious{"sSceneSolidSampler", "/Ssao/Input", "/Ssao/Input/Texture/Previous", 0};
const Sampler kOcclusion{"sSceneOcclusion", "/Ssao/Input", "/Ssao/Input/Texture/Occlusion", 0};
const Sampler kDepth{"sSceneDepthSampler", "/Ssao/Input", "/Ssao/Input/Texture/Depth", 0};
// The same string names the compositor and, after Name(), the material scheme of its scene pass.
// SSsaoHandler::handleSchemeNotFound() compares the requested scheme with it, so it can't be
// changed in one place alone.
const char* const kGBuffer = "/Ssao/GBuffer/NormalPosition";
const char* const kGBufferTexture = "/Ssao/GBuffer/NormalPosition/Texture";

// Opens the entry point of the quad fragment programs but leaves the braces to the code that
// appends the body. The oUv input has to match the output of RenderQuad_VP in name, type and
// semantic.
const char* const kQuadIn = "MAIN_PARAMETERS\nIN(vec2 oUv, TEXCOORD0)\nMAIN_DECLARATION\n";

}  // namespace

// Makes the vertex program that quadMaterial() attaches by name. It transforms the quad and hands
// its texture coordinates on unchanged, so at a fragment oUv is the position on the screen from 0
// to 1.
void SSsaoHandler::GenerateRenderQuadVertexShader()
{
  const std::string source = std::string(kPreamble) + uniforms({"uniform mat4 cWorldViewProj;"}) +
                             "MAIN_PARAMETERS\nIN(vec4 vertex, POSITION)\nIN(vec2 uv0, TEXCOORD0)\n"
                             "OUT(vec2 oUv, TEXCOORD0)\nMAIN_DECLARATION\n{\n"
                             "  gl_Position = mul(cWorldViewProj, vertex);\n  oUv = uv0;\n}\n";
  finish(createGpuProgram(Name("/Ssao/RenderQuad_VP"), false, source),
         {{"cWorldViewProj", Acp::ACT_WORLDVIEWPROJ_MATRIX}}, {});
}

// The picture, its depth (a texture of its own: an 8-bit target with a
// depth target beside it is no complete framebuffer here) and the cleared
// occlusion term.
void SSsaoHandler::GenerateSsaoCompositor()
{
  Ogre::CompositorPtr compositor = compositorManager_->create(Name("/Ssao/Input"), kGroup);
  Ogre::CompositionTechnique* technique = compositor->createTechnique();
  Ogre::PixelFormat colour = Ogre::PF_A8B8G8R8;
  SRoot::getSingleton().GetRttPixelFormat(colour, true, false);
  const struct {
    const char* suffix;
    Ogre::PixelFormat format;
  } textures[] = {{"/Ssao/Input/Texture/Previous", colour},
                  {"/Ssao/Input/Texture/Occlusion", colour},
                  {"/Ssao/Input/Texture/Depth", Ogre::PF_DEPTH16}};
  for (const auto& t : textures) {
    Ogre::CompositionTechnique::TextureDefinition* def = technique->createTextureDefinition(Name(t.suffix));
    // Zero stands for the size of the viewport, so these textures follow it and match the screen
    // pixel for pixel.
    def->width = def->height = 0;
    def->formatList.assign(1, t.format);
    // Chain scope lets later compositors refer to these textures; with the local default, the
    // references in quadMaterial() and quadCompositor() would have nothing to find.
    def->scope = Ogre::CompositionTechnique::TS_CHAIN;
  }
  Ogre::CompositionTargetPass* previous = technique->createTargetPass();
  previous->setShadowsEnabled(false);
  // Captures what the chain has drawn so far. The filters and the merging multiply this copy by
  // the occlusion term.
  previous->setInputMode(Ogre::CompositionTargetPass::IM_PREVIOUS);
  previous->setOutputName(Name("/Ssao/Input/Texture/Previous"));

  Ogre::CompositionTargetPass* occlusion = technique->createTargetPass();
  occlusion->setShadowsEnabled(false);
  occlusion->setInputMode(Ogre::CompositionTargetPass::IM_NONE);
  occlusion->setOutputName(Name("/Ssao/Input/Texture/Occlusion"));
  Ogre::CompositionPass* clear = occlusion->createPass(Ogre::CompositionPass::PT_CLEAR);
  // Zero means fully occluded: merging computes scene.rgb * occ, so the picture is black unless a
  // method compositor has drawn its term between this one and the output.
  clear->setClearColour(Ogre::ColourValue(0, 0, 0, 0));
  clear->setClearDepth(1.0f);

  Ogre::CompositionTargetPass* depth = technique->createTargetPass();
  depth->setShadowsEnabled(false);
  depth->setInputMode(Ogre::CompositionTargetPass::IM_NONE);
  depth->setOutputName(Name("/Ssao/Input/Texture/Depth"));
  Ogre::CompositionPass* clearDepth = depth->createPass(Ogre::CompositionPass::PT_CLEAR);
  // This target has no colour surface, so the clear is limited to depth. 1.0 is the far plane,
  // which is what pixels without geometry keep.
  clearDepth->setClearBuffers(Ogre::FBT_DEPTH);
  clearDepth->setClearDepth(1.0f);
  // Draws the scene a second time, just to fill the depth texture. The Crytek method, the first
  // smart filter and the first depth view read it.
  depth->createPass(Ogre::CompositionPass::PT_RENDERSCENE);
}

// Estimates occlusion from the depth texture alone, so it needs no geometry buffer. Around each
// pixel it takes 32 samples, 4 rounds over the 8 corners of a cube, mirrored by a noise vector
// that varies over a 4 by 4 pixel tile, and averages how many lie in front of the stored depth.
void SSsaoHandler::GenerateSsaoCrytekCompositor()
{
  const std::vector<Sampler> samplers = {kDepth, {"sRotSampler4x4", nullptr, "regularSphereJittered4.png", 0}};
  // The sample length grows by a constant factor. From 0.001 to 0.25 over 32 steps it is 250 to
  // the power 0.03125, about 1.19 each time, so NSAMPLES, NSAMPLESDIV and NSAMPLESINV must change
  // together. A stored depth nearer than the fragment by r or more is too far away to judge, and
  // the default accessibility replaces it fully. If half of the samples are open, the result is
  // 0.5 * (2.0 - 0.05) = 0.975.
  const std::string source = std::string(kPreamble) +
                             "#define NSAMPLES 32\n#define NSAMPLESDIV 4\n#define NSAMPLESINV "
                             "0.03125\n" +
                             samplerLines(samplers) +
                             uniforms({"uniform vec4 cViewportSize;", "uniform float cFov;",
                                       "uniform float farClipDistance;", "uniform float nearClipDistance;",
                                       "uniform float cSampleInScreenspace;", "uniform float cSampleLengthScreenSpace;",
                                       "uniform float cSampleLengthWorldSpace;", "uniform float cOffsetScale;",
                                       "uniform float cDefaultAccessibility;", "uniform float cEdgeHighlight;"}) +
                             // The depth attachment holds window depth: distances from the near
                             // plane come from the projection.
                             "float sceneDepth(vec2 uv)\n{\n"
                             "  float z = texture2D(sSceneDepthSampler, uv).r;\n"
                             "  return nearClipDistance * farClipDistance / (farClipDistance - z * "
                             "(farClipDistance - nearClipDistance))"
                             " - nearClipDistance;\n}\n" +
                             kQuadIn +
                             "{\n"
                             "  float d = sceneDepth(oUv);\n"
                             "  vec3 v = 2.0 * texture2D(sRotSampler4x4, oUv * cViewportSize.xy / "
                             "4.0).xyz - 1.0;\n"
                             "  float rUV = 0.0;\n  float r = 0.0;\n"
                             "  if (cSampleInScreenspace == 1.0) {\n"
                             "    rUV = cSampleLengthScreenSpace;\n    r = tan(rUV * cFov) * d;\n"
                             "  } else {\n"
                             "    rUV = atan(cSampleLengthWorldSpace / d) / cFov;\n    r = "
                             "cSampleLengthWorldSpace;\n  }\n"
                             "  float sampleLength = cOffsetScale;\n"
                             "  float sampleLengthStep = pow(rUV / sampleLength, NSAMPLESINV);\n"
                             "  float accessibility = 0.0;\n"
                             "  for (int i = 0; i < NSAMPLESDIV; i++) {\n"
                             "    for (int x = -1; x <= 1; x += 2)\n"
                             "    for (int y = -1; y <= 1; y += 2)\n"
                             "    for (int z = -1; z <= 1; z += 2) {\n"
                             "      vec3 offset = normalize(vec3(float(x), float(y), float(z))) * "
                             "sampleLength;\n"
                             "      sampleLength *= sampleLengthStep;\n"
                             "      vec3 o = reflect(offset, v);\n"
                             "      float ds = sceneDepth(oUv + o.xy * rUV);\n"
                             "      float invalid = saturate((d - ds) / r);\n"
                             "      float inFront = ds > d + o.z * r ? 1.0 : 0.0;\n"
                             "      accessibility += mix(inFront, cDefaultAccessibility, invalid);\n"
                             "    }\n  }\n"
                             "  accessibility = accessibility / float(NSAMPLES) * (2.0 - "
                             "cEdgeHighlight);\n"
                             "  gl_FragColor = vec4(accessibility, accessibility, accessibility, "
                             "1.0);\n}\n";
  const std::string name = Name("/Ssao/Method/Crytek/Compositor_FP");
  // cSampleInScreenspace works as a switch and is compared with exactly 1.0; any other value
  // selects the world space length. With that length 2, a fragment 20 away and cFov 0.8, rUV is
  // atan(0.1) / 0.8, about 0.125.
  finish(createGpuProgram(name, true, source),
         {{"cViewportSize", Acp::ACT_VIEWPORT_SIZE},
          {"cFov", Acp::ACT_FOV},
          {"farClipDistance", Acp::ACT_FAR_CLIP_DISTANCE},
          {"nearClipDistance", Acp::ACT_NEAR_CLIP_DISTANCE}},
         samplers,
         {{"cSampleInScreenspace", 1.0f},
          {"cSampleLengthScreenSpace", 0.25f},
          {"cSampleLengthWorldSpace", 2.0f},
          {"cOffsetScale", 0.001f},
          {"cDefaultAccessibility", 0.5f},
          {"cEdgeHighlight", 0.05f}});
  crytek_ = quadMaterial(Name("/Ssao/Method/Crytek/Material"), name, samplers);
  // The keys are the uniform names of the program above. The last number of each row repeats the
  // default given to finish(), so a new default has to be entered in both places.
  const SsaoTechniqueParameters table = {
      {"cSampleInScreenspace", {"Sample in screen space", 0.0f, 1.0f, 1.0f}},
      {"cSampleLengthScreenSpace", {"Screen space length (%)", 0.00001f, 1.0f, 0.25f}},
      {"cSampleLengthWorldSpace", {"World space length (units)", 0.00001f, 10.0f, 2.0f}},
      {"cOffsetScale", {"Offset scale (% of sample length)", 0.00001f, 1.0f, 0.001f}},
      {"cDefaultAccessibility", {"Default accessibility", 0.0f, 1.0f, 0.5f}},
      {"cEdgeHighlight", {"Edge highlight factor", 0.0f, 1.0f, 0.05f}}};
  // emplace leaves an entry that already exists untouched, while the call after it passes on the
  // fresh table in either case.
  ssaoTechniquesParameters.emplace(SSAO_TECHNIQUE_CRYTEK, table);
  SetTechniqueParameters(SSAO_TECHNIQUE_CRYTEK, table);
  quadCompositor(Name("/Ssao/Method/Crytek"), crytek_->getName(), true, false);
}

// Makes three materials whose technique 0 handleSchemeNotFound() copies into scene materials, and
// the compositor that draws the scene with them into two float targets. The solid and the alpha
// variant share their source builders, the flag adding the texture coordinates and the alpha test.
void SSsaoHandler::GenerateNormalPositionCompositor()
{
  // Both programs write the view-space depth (-z) into the positions'
  // fourth channel: the second depth view and the second smart filter
  // read it there. The point size is the pass's: a points pass kept as
  // points draws at its own size (GLSL ES has no fixed-function size).
  const auto vertex = [](bool uv) {
    // With texture coordinates the world position moves from TEXCOORD2 to TEXCOORD3; the fragment
    // builder makes the same shift, and the two have to stay in step. The normal is transformed
    // with a fourth component of 0 so that the translation of the matrix doesn't touch it.
    return std::string(kPreamble) +
           uniforms({"uniform mat4 cWorldViewProj;", "uniform mat4 cWorldView;", "uniform mat4 cWorldPos;",
                     "uniform vec4 cPointParams;"}) +
           "MAIN_PARAMETERS\nIN(vec4 vertex, POSITION)\nIN(vec3 normal, "
           "NORMAL)\n" +
           (uv ? "IN(vec2 uv0, TEXCOORD0)\n" : "") + "OUT(vec3 oViewPos, TEXCOORD0)\nOUT(vec3 oNormal, TEXCOORD1)\n" +
           (uv ? "OUT(vec2 oUv, TEXCOORD2)\nOUT(vec4 oWp, TEXCOORD3)\n" : "OUT(vec4 oWp, TEXCOORD2)\n") +
           "MAIN_DECLARATION\n{\n"
           "  gl_Position = mul(cWorldViewProj, vertex);\n"
           "  gl_PointSize = cPointParams.x;\n"
           "  oViewPos = mul(cWorldView, vertex).xyz;\n"
           "  oWp = mul(cWorldPos, vertex);\n"
           "  oNormal = mul(cWorldView, vec4(normal, 0.0)).xyz;\n" +
           (uv ? "  oUv = uv0;\n" : "") + "}\n";
  };
  const auto fragment = [](bool alpha) {
    // The extension lines go before the preamble because GLSL wants them ahead of ordinary
    // statements such as precision. The slice test works in world space: for the plane (0, 0, 1,
    // -5) a point at z 7 gives 2 and is discarded, one at z 3 gives -2 and stays. The alpha limit
    // of 0.47 drops an 8-bit value of 119 (0.467) and keeps 120 (0.471). Interpolation shortens
    // normals, hence the normalize.
    return std::string(kDrawBuffers) + kPreamble + (alpha ? "SAMPLER2D(sAlpha, 0);\n" : "") +
           uniforms({"uniform vec4 slicePlane;"}) +
           "MAIN_PARAMETERS\nIN(vec3 oViewPos, TEXCOORD0)\nIN(vec3 oNormal, "
           "TEXCOORD1)\n" +
           (alpha ? "IN(vec2 oUv, TEXCOORD2)\nIN(vec4 oWp, TEXCOORD3)\n" : "IN(vec4 oWp, TEXCOORD2)\n") +
           "MAIN_DECLARATION_DATA\n{\n"
           "  if (slicePlane.x + slicePlane.y + slicePlane.z != 0.0 &&\n"
           "      dot(slicePlane.xyz, oWp.xyz) + slicePlane.w > 0.0)\n"
           "    discard;\n" +
           (alpha ? "  float alpha = texture2D(sAlpha, oUv).a;\n  if (alpha < "
                    "0.47)\n    discard;\n"
                  : "") +
           "  gl_FragColor0 = vec4(normalize(oNormal), 0.0);\n"
           "  gl_FragColor1 = vec4(oViewPos, -oViewPos.z);\n}\n";
  };
  const std::vector<AutoUniform> matrices = {{"cWorldViewProj", Acp::ACT_WORLDVIEWPROJ_MATRIX},
                                             {"cWorldView", Acp::ACT_WORLDVIEW_MATRIX},
                                             {"cWorldPos", Acp::ACT_WORLD_MATRIX},
                                             {"cPointParams", Acp::ACT_POINT_PARAMS}};
  const std::string vp = Name("/NormalPositionGenerator_VP"), fp = Name("NormalPositionGenerator_FP");
  finish(createGpuProgram(vp, false, vertex(false)), matrices, {});
  // No automatic uniforms are passed: slicePlane arrives through the shared parameter set that the
  // last argument attaches.
  finish(createGpuProgram(fp, true, fragment(false)), {}, {}, {}, true);

  const std::string scheme = Name(kGBuffer);
  gbufferSolid_ = materialManager_->create(Name("/Ssao/GBuffer/NormalPosition/Material/Solid"), kGroup);
  Ogre::Technique* solid = gbufferSolid_->getTechnique(0);
  // The scheme name must equal the one set on the compositor's scene pass, since that is how Ogre
  // picks a technique while this target is drawn.
  solid->setSchemeName(scheme);
  solid->setLightingEnabled(false);
  Ogre::Pass* pass = solid->getPass(0);
  pass->setName("QV7/SSAO/NORMAPPASS");
  pass->setVertexProgram(vp);
  pass->setFragmentProgram(fp);
  gbufferSolid_->load();

  gbufferTransparent_ = materialManager_->create(Name("/Ssao/GBuffer/NormalPosition/Material/Transparent"), kGroup);
  Ogre::Technique* transparent = gbufferTransparent_->getTechnique(0);
  transparent->setSchemeName(scheme);
  // Drawing with this technique leaves no trace in either target or in the depth buffer, so what
  // lies behind such an object still reaches the geometry buffer.
  transparent->setColourWriteEnabled(false);
  transparent->setDepthCheckEnabled(false);
  transparent->setDepthWriteEnabled(false);
  pass = transparent->getPass(0);
  pass->setName("QV7/SSAO/TRANSPARENT/NORMALPASS");
  // These two programs are found by name and are not made by the generators here, so they must be
  // available before this method runs.
  pass->setVertexProgram("QV7/Internal/Default_nolight_vp");
  pass->setFragmentProgram("QV7/Internal/Default_fp");
  gbufferTransparent_->load();

  const std::string avp = Name("/normalPositionAlphaRejectionGenerator_VP"),
                    afp = Name("NormalPositionAlphaGenerator_FP");
  finish(createGpuProgram(avp, false, vertex(true)), matrices, {});
  // The sampler entry has neither compositor nor image because it serves finish() alone, which
  // ties sAlpha to unit 0. It must not be given to quadMaterial(), which would take the null
  // texture for a file name.
  finish(createGpuProgram(afp, true, fragment(true)), {}, {{"sAlpha", nullptr, nullptr, 0}}, {}, true);
  gbufferAlpha_ = materialManager_->create(Name("/Ssao/GBuffer/NormalPosition/Material/Solid/AlphaRejection"), kGroup);
  Ogre::Technique* alpha = gbufferAlpha_->getTechnique(0);
  alpha->setSchemeName(scheme);
  alpha->setLightingEnabled(false);
  pass = alpha->getPass(0);
  pass->setVertexProgram(avp);
  pass->setFragmentProgram(afp);
  // The unit stays empty in the template. handleSchemeNotFound() puts the scene material's own
  // alpha texture into unit 0 of its copy, and without this line there would be no unit 0 to fill.
  pass->createTextureUnitState();

  Ogre::PixelFormat format = Ogre::PF_FLOAT32_RGB;
  SRoot::getSingleton().GetRttPixelFormat(format, false, true);
  Ogre::CompositorPtr compositor = compositorManager_->create(Name(kGBuffer), kGroup);
  Ogre::CompositionTechnique* technique = compositor->createTechnique();
  Ogre::CompositionTechnique::TextureDefinition* def = technique->createTextureDefinition(Name(kGBufferTexture));
  def->width = def->height = 0;
  // Three quarters of the viewport in each direction: 1600 by 800 pixels become 1200 by 600, a
  // little over half the texels to fill and sample.
  def->widthFactor = def->heightFactor = 0.75f;
  // Two surfaces of one format form a multiple render target, in the order of the fragment
  // outputs: gl_FragColor0 is the normal, gl_FragColor1 the position.
  def->formatList.assign(2, format);
  def->scope = Ogre::CompositionTechnique::TS_CHAIN;
  Ogre::CompositionTargetPass* target = technique->createTargetPass();
  target->setShadowsEnabled(false);
  target->setInputMode(Ogre::CompositionTargetPass::IM_NONE);
  target->setOutputName(Name(kGBufferTexture));
  // Scene materials normally have no technique of this scheme. Ogre then asks the scheme listener,
  // and handleSchemeNotFound() builds one from the three templates above.
  target->setMaterialScheme(scheme);
  Ogre::CompositionPass* clear = target->createPass(Ogre::CompositionPass::PT_CLEAR);
  // Where nothing is drawn, normal and position read as zero and the fourth channel as 1.
  clear->setClearColour(Ogre::ColourValue(0, 0, 0, 1));
  Ogre::CompositionPass* scene = target->createPass(Ogre::CompositionPass::PT_RENDERSCENE);
  // Both limits are inclusive. Ogre's main queue, 50, is drawn, while its sky queues at 5 and 95
  // and the overlays at 100 stay out of the buffer.
  scene->setFirstRenderQueue(25);
  scene->setLastRenderQueue(80);
}

// Casts 16 sample vectors per pixel, turned by the fragment's normal, and compares them with the
// positions in the geometry buffer. The result is the share of samples found open, written to the
// shared occlusion texture.
void SSsaoHandler::GenerateSsaoHemisphericCompositor()
{
  const std::vector<Sampler> samplers = {{"sSceneNormalSampler", kGBuffer, kGBufferTexture, 0},
                                         {"sScenePositionSampler", kGBuffer, kGBufferTexture, 1},
                                         {"sRand", nullptr, "importance4InterleavedSphereHemisphere8x4.png", 0}};
  // r is the reach in view units: with length 0.04, cFov 0.8 and a fragment 20 ahead it is
  // tan(0.032) * 20, about 0.64. A reach below one pixel (cViewportSize.z is 1 / width) returns
  // white early, as each sample would hit the fragment itself. count runs from 1 to 16, so with
  // exponent 1 the rays are 1/16 to 1 long. A surface in front of the sample point still counts as
  // open if it lies further than r from the fragment.
  const std::string source =
      std::string(kPreamble) + "#define INTERLEAVED 4.0\n#define MSAMPLES 4.0\n#define NSAMPLES 4.0\n" +
      samplerLines(samplers) +
      uniforms({"uniform vec4 cViewportSize;", "uniform float cFov;", "uniform float cSampleInScreenspace;",
                "uniform float nearClipDistance;", "uniform float cSampleLengthScreenSpace;",
                "uniform float cSampleLengthWorldSpace;", "uniform float cSampleLengthExponent;"}) +
      kQuadIn +
      "{\n"
      "  const float numSamples = MSAMPLES * NSAMPLES;\n"
      "  vec2 interleaveOffset = oUv * cViewportSize.xy / INTERLEAVED;\n"
      "  vec3 fragmentPosition = texture2D(sScenePositionSampler, oUv).xyz;\n"
      "  vec3 fragmentNormal = texture2D(sSceneNormalSampler, oUv).xyz;\n"
      "  float rUV = 0.0;\n  float r = 0.0;\n"
      "  if (cSampleInScreenspace == 1.0) {\n"
      "    rUV = cSampleLengthScreenSpace;\n    r = tan(rUV * cFov) * "
      "-fragmentPosition.z;\n"
      "  } else {\n"
      "    rUV = atan(cSampleLengthWorldSpace / -fragmentPosition.z) / cFov;\n "
      "   r = cSampleLengthWorldSpace;\n"
      "  }\n"
      "  if (rUV < cViewportSize.z) {\n    gl_FragColor = vec4(1.0, 1.0, 1.0, "
      "1.0);\n    return;\n  }\n"
      "  float accessibility = 0.0;\n"
      "  vec3 reflector = normalize(fragmentNormal + vec3(0.0, 0.0, 1.0)) * "
      "vec3(-1.0, 1.0, 1.0);\n"
      "  float count = 0.0;\n"
      "  for (float i = 0.0; i < MSAMPLES; i++)\n"
      "  for (float j = 0.0; j < NSAMPLES; j++) {\n"
      "    count++;\n"
      "    vec2 randomTC = interleaveOffset + vec2(i / (INTERLEAVED * "
      "MSAMPLES), j / (INTERLEAVED * NSAMPLES));\n"
      "    vec3 randomVector = texture2D(sRand, randomTC).rgb * 2.0 - 1.0;\n"
      "    float rayLength = pow(count / numSamples, cSampleLengthExponent);\n"
      "    vec3 sampleVector = reflect(randomVector, reflector) * rayLength;\n"
      "    vec3 samplePosition = texture2D(sScenePositionSampler, oUv + "
      "sampleVector.xy * rUV).xyz;\n"
      // The screen offset spans about sampleVector.xy * r view units: the
      // depth offset takes the same scale, or flat ground reads occluded.
      "    if (samplePosition.z < fragmentPosition.z - sampleVector.z * r)\n"
      "      accessibility += 1.0;\n"
      "    else\n"
      "      accessibility += length(fragmentPosition - samplePosition) > r ? "
      "1.0 : 0.0;\n"
      "  }\n"
      "  accessibility /= numSamples;\n"
      "  gl_FragColor = vec4(accessibility, accessibility, accessibility, "
      "1.0);\n}\n";
  const std::string name = Name("/Ssao/Method/Hemispheric/Compositor_FP");
  finish(createGpuProgram(name, true, source), {{"cViewportSize", Acp::ACT_VIEWPORT_SIZE}, {"cFov", Acp::ACT_FOV}},
         samplers,
         {{"cSampleInScreenspace", 1.0f},
          {"cSampleLengthScreenSpace", 0.04f},
          {"cSampleLengthWorldSpace", 2.0f},
          {"cSampleLengthExponent", 1.0f}});
  hemispheric_ = quadMaterial(Name("/Ssao/Method/Hemispheric/Material"), name, samplers);
  const SsaoTechniqueParameters table = {
      {"cSampleInScreenspace", {"Sample in screen space", 0.0f, 1.0f, 1.0f}},
      {"cSampleLengthScreenSpace", {"Screen space length (%)", 0.00001f, 0.999f, 0.04f}},
      {"cSampleLengthWorldSpace", {"World space length (units)", 0.00001f, 100.0f, 2.0f}},
      {"cSampleLengthExponent", {"Sample length exponent", 0.0f, 1.0f, 1.0f}}};
  ssaoTechniquesParameters.emplace(SSAO_TECHNIQUE_HEMISPHERIC, table);
  SetTechniqueParameters(SSAO_TECHNIQUE_HEMISPHERIC, table);
  quadCompositor(Name("/Ssao/Method/Hemispheric"), hemispheric_->getName(), true, false);
}

// Darkens creases: a neighbour counts when it rises above the plane through the fragment, that is,
// when the direction to it leans towards the normal. It reads both geometry buffer targets and
// writes the shared occlusion texture.
void SSsaoHandler::GenerateSsaoCreaseShadingCompositor()
{
  const std::vector<Sampler> samplers = {{"sSceneNormalSampler", kGBuffer, kGBufferTexture, 0},
                                         {"sScenePositionSampler", kGBuffer, kGBufferTexture, 1},
                                         {"sRandom", nullptr, "rand1x32.png", 0}};
  // The two loops visit 6 * 6 = 36 points of a diamond reaching 5 steps each way. The offsets add
  // up to 2i - 5, which is odd, so the centre with its zero direction is never visited. A
  // neighbour with dot product 0.7 at distance 0.25 gives (0.7 - 0.2) * 1 * (1 - 0.25) = 0.375.
  // cAverager, 24 by default, sets the strength and isn't the number of samples.
  const std::string source =
      std::string(kPreamble) +
      "#define INTERLEAVED 4.0\n#define MSAMPLES 4.0\n#define NSAMPLES "
      "4.0\n#define STIPPLESIZE 11.0\n" +
      samplerLines(samplers) +
      uniforms({"uniform vec4 cViewportSize;", "uniform float cRange;", "uniform float cBias;",
                "uniform float cAverager;", "uniform float cMinimumCrease;", "uniform float cKernelSize;"}) +
      kQuadIn +
      "{\n"
      "  vec3 fragmentPosition = texture2D(sScenePositionSampler, oUv).xyz;\n"
      "  vec3 fragmentNormal = texture2D(sSceneNormalSampler, oUv).xyz;\n"
      "  float totalGI = 0.0;\n"
      "  for (int i = 0; i < (int(STIPPLESIZE) + 1) / 2; i++)\n"
      "  for (int j = 0; j < (int(STIPPLESIZE) + 1) / 2; j++) {\n"
      "    vec2 offset = vec2(float(-5 + i + j), float(i - j));\n"
      "    vec2 uv = oUv + offset * cViewportSize.zw * cKernelSize;\n"
      "    vec3 toCenter = texture2D(sScenePositionSampler, uv).xyz - "
      "fragmentPosition;\n"
      "    float distance = length(toCenter);\n"
      "    toCenter = normalize(toCenter);\n"
      "    float centerContrib = saturate((dot(toCenter, fragmentNormal) - "
      "cMinimumCrease) * cBias);\n"
      "    float rangeAttenuation = 1.0 - saturate(distance / cRange);\n"
      "    totalGI += centerContrib * rangeAttenuation;\n"
      "  }\n"
      "  totalGI /= cAverager;\n"
      "  gl_FragColor = vec4(1.0 - totalGI, 1.0 - totalGI, 1.0 - totalGI, "
      "0.0);\n}\n";
  const std::string name = Name("/Ssao/Method/CreaseShading/Compositor_FP");
  finish(createGpuProgram(name, true, source), {{"cViewportSize", Acp::ACT_VIEWPORT_SIZE}}, samplers,
         {{"cMinimumCrease", 0.2f}, {"cRange", 1.0f}, {"cBias", 1.0f}, {"cAverager", 24.0f}, {"cKernelSize", 3.0f}});
  crease_ = quadMaterial(Name("/Ssao/Method/CreaseShading/Material"), name, samplers);
  const SsaoTechniqueParameters table = {{"cMinimumCrease", {"Minimum crease", 0.0f, 1.0f, 0.2f}},
                                         {"cRange", {"Crease range", 0.0f, 10.0f, 1.0f}},
                                         {"cBias", {"Bias", 0.0f, 10.0f, 1.0f}},
                                         {"cAverager", {"Avenger", 1.0f, 1000.0f, 24.0f}},
                                         {"cKernelSize", {"Kernel size bias", 0.1f, 10.0f, 3.0f}}};
  ssaoTechniquesParameters.emplace(SSAO_TECHNIQUE_CREASE_SHADING, table);
  SetTechniqueParameters(SSAO_TECHNIQUE_CREASE_SHADING, table);
  quadCompositor(Name("/Ssao/Method/CreaseShading"), crease_->getName(), true, false);
}

namespace {
// The smart filters weigh a sample by how near its depth is to the centre's.
const char* const kSmartBody =
    "  float totalWeight = 0.0;\n"
    "  float occ = 0.0;\n"
    "  for (%T% x = -2%F%; x <= 2%F%; x += 1%F%)\n"
    "  for (%T% y = -2%F%; y <= 2%F%; y += 1%F%) {\n"
    "    vec2 uv = oUv + vec2(float(x) * screenSize.z, float(y) * "
    "screenSize.w);\n"
    "    float sampleDepth = %SAMPLE%;\n"
    "    float dist = abs(fragmentDepth - sampleDepth) * farClipDistance + "
    "0.5;\n"
    "    float weight = 1.0 / (dist + 1.0);\n"
    "    occ += weight * texture2D(sSceneOcclusion, uv).x;\n"
    "    totalWeight += weight;\n"
    "  }\n"
    "  occ /= totalWeight;\n"
    "  vec4 scene = texture2D(sSceneSolidSampler, oUv);\n"
    "  gl_FragColor = vec4(scene.rgb * occ, scene.a);\n";

// The search goes on behind the inserted text, so a replacement that contains the pattern isn't
// expanded again. The pattern must not be empty: it would match at each position and the loop
// would not end.
std::string replaced(std::string s, const std::string& from, const std::string& to)
{
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}
// The smart body with its loop type and the depth of a sample at uv.
std::string smartBody(bool floatLoops, const std::string& sample)
{
  // The sample expression goes in last, so its text isn't searched for the other two marks. With
  // float loops -2%F% becomes -2.0, with int loops -2. The body also uses fragmentDepth, which the
  // caller has to declare in front of it.
  return replaced(replaced(replaced(kSmartBody, "%T%", floatLoops ? "float" : "int"), "%F%", floatLoops ? ".0" : ""),
                  "%SAMPLE%", sample);
}

}  // namespace

// A filter, merging or debug output: its samplers, uniforms, automatic
// ones and body.
struct SsaoOutput {
  // Root of all the names made from this record: Name(suffix) is the compositor, with /Material
  // added the material, and with the program text added the fragment program.
  const char* suffix;
  const char* program;  // name after the suffix
  // The order sets the texture units, and the names must be those the body samples.
  std::vector<Sampler> samplers;
  std::vector<std::string> uniforms;
  std::vector<AutoUniform> autos;
  // Statements without the enclosing braces, which output() adds. They must set gl_FragColor.
  std::string body;
  bool readsOcclusion = false;  // declares the input's occlusion texture
};

namespace {
// Stands third in the lists of the smart filters and so gets unit 2; the unit follows from that
// place, not from anything stored here.
const Sampler kOcclusionAt2{"sSceneOcclusion", "/Ssao/Input", "/Ssao/Input/Texture/Occlusion", 0};
// Expects a float occ declared by the code before it. The picture's alpha passes through
// unchanged.
const char* const kMerge =
    "  vec4 scene = texture2D(sSceneSolidSampler, oUv);\n"
    "  gl_FragColor = vec4(scene.rgb * occ, scene.a);\n";
}  // namespace

// Turns one record into program, material and compositor, in that order, because each refers to
// the one before by name. The compositor draws to the chain's output, never into the occlusion
// texture.
void SSsaoHandler::output(const SsaoOutput& o)
{
  const std::string base = Name(o.suffix);
  const std::string name = base + o.program;
  std::string source = std::string(kPreamble) + samplerLines(o.samplers);
  // uniforms() takes an initializer list and can't be given this vector, so the block is written
  // out here. A record without uniforms gets no block at all.
  if (!o.uniforms.empty()) {
    source += "OGRE_UNIFORMS(\n";
    for (const std::string& u : o.uniforms) source += u + "\n";
    source += ")\n";
  }
  source += std::string(kQuadIn) + "{\n" + o.body + "}\n";
  finish(createGpuProgram(name, true, source), o.autos, o.samplers);
  quadMaterial(base + "/Material", name, o.samplers);
  quadCompositor(base, base + "/Material", false, o.readsOcclusion);
}

// Averages the 5 by 5 neighbourhood of the occlusion term, hence the division by 25, and
// multiplies the picture by it. screenSize.zw is the size of one pixel, so the steps are whole
// pixels. Depth plays no part, and occlusion spreads across outlines.
void SSsaoHandler::GenerateFilterBoxCompositor()
{
  output({"/Ssao/Filter/Box",
          "_FP",
          {kPrevious, kOcclusion},
          {"uniform vec4 screenSize;"},
          {{"screenSize", Acp::ACT_VIEWPORT_SIZE}},
          std::string("  float occ = 0.0;\n"
                      "  for (int x = -2; x <= 2; x++)\n"
                      "  for (int y = -2; y <= 2; y++)\n"
                      "    occ += texture2D(sSceneOcclusion, oUv + "
                      "vec2(float(x) * screenSize.z, "
                      "float(y) * screenSize.w)).x;\n"
                      "  occ /= 25.0;\n") +
              kMerge,
          false});
}

// The same 5 by 5 window, weighted by depth from the input compositor's texture, so no geometry
// buffer is needed. Equal depths weigh 1 / 1.5, about 0.67, and the weight falls as the gap grows
// but stays above zero, which keeps the final division defined.
void SSsaoHandler::GenerateFilterBoxSmartCompositor()
{
  output({"/Ssao/Filter/BoxSmart",
          "_FP",
          {kPrevious, kDepth, kOcclusionAt2},
          {"uniform vec4 screenSize;", "uniform float farClipDistance;"},
          {{"screenSize", Acp::ACT_VIEWPORT_SIZE}, {"farClipDistance", Acp::ACT_FAR_CLIP_DISTANCE}},
          "  float fragmentDepth = texture2D(sSceneDepthSampler, oUv).r;\n" +
              smartBody(false, "texture2D(sSceneDepthSampler, uv).x"),
          true});
}

// The centre and the samples both weigh by the view depth in the fourth
// channel of the positions.
void SSsaoHandler::GenerateFilterBoxSmartCompositor2()
{
  // The sampler keeps the name the shared body knows but points at the position target. Dividing
  // by the far distance cancels against the multiplication in the body, so the weight depends on
  // view units: depths of 20 and 30 give 1 / (10 + 0.5 + 1), about 0.09.
  output({"/Ssao/Filter/BoxSmart2",
          "_FP",
          {kPrevious, {"sSceneDepthSampler", kGBuffer, kGBufferTexture, 1}, kOcclusionAt2},
          {"uniform vec4 screenSize;", "uniform float farClipDistance;"},
          {{"screenSize", Acp::ACT_VIEWPORT_SIZE}, {"farClipDistance", Acp::ACT_FAR_CLIP_DISTANCE}},
          "  float fragmentDepth = texture2D(sSceneDepthSampler, oUv).w / "
          "farClipDistance;\n" +
              smartBody(true, "texture2D(sSceneDepthSampler, uv).w / farClipDistance"),
          true});
}

// Shows the raw occlusion term as grey, without filter or picture, with alpha forced to 1 so that
// the view is opaque.
void SSsaoHandler::GenerateSsaoDebugCompositor()
{
  output({"/Ssao/Output/Debug",
          "/Compositor_FP",
          {kOcclusion},
          {},
          {},
          "  gl_FragColor = vec4(texture2D(sSceneOcclusion, oUv).xyz, 1.0);\n"});
}

// Multiplies the picture by the occlusion term of the same pixel without smoothing, so the noise
// pattern of the method stays visible. The alpha of the picture is kept.
void SSsaoHandler::GenerateMergingCompositor()
{
  output({"/Ssao/Output/Merging",
          "/Compositor_FP",
          {kPrevious, kOcclusion},
          {},
          {},
          "  vec4 scene = texture2D(sSceneSolidSampler, oUv);\n"
          "  float occ = texture2D(sSceneOcclusion, oUv).x;\n"
          "  gl_FragColor = vec4(scene.rgb * occ, scene.a);\n"});
}

// Shows the depth texture as stored, which isn't linear: with the near plane at 1 and the far
// plane at 1000, a surface 10 away already reads about 0.90, so much of a scene looks nearly
// white.
void SSsaoHandler::GenerateDepthDebugCompositor()
{
  output({"/Ssao/Output/Debug/Depth",
          "/Compositor_FP",
          {kDepth},
          {},
          {},
          "  float d = texture2D(sSceneDepthSampler, oUv).r;\n  gl_FragColor = "
          "vec4(d, d, d, 1.0);\n"});
}

void SSsaoHandler::GenerateDepthDebugCompositor2()
{
  output({"/Ssao/Output/Debug/Depth2",
          "/Compositor_FP",
          {{"sSceneNormalPosDepthSampler", kGBuffer, kGBufferTexture, 1}},
          {"uniform float cFarClipDistance;"},
          {{"cFarClipDistance", Acp::ACT_FAR_CLIP_DISTANCE}},
          "  float farClip = cFarClipDistance <= 0.0 ? 100.0 : cFarClipDistance;\n"
          "  float depth = abs(texture2D(sSceneNormalPosDepthSampler, oUv).a / "
          "farClip);\n"
          "  gl_FragColor = vec4(vec3(pow(depth, 0.3)), 1.0);\n"});
}

// Maps each component from -1..1 to 0..1 so that negative directions can be seen: a normal facing
// the viewer, (0, 0, 1), becomes (0.5, 0.5, 1.0), and pixels without geometry turn mid grey.
void SSsaoHandler::GenerateNormalDebugCompositor()
{
  output({"/Ssao/Output/Debug/Normal",
          "/Compositor_FP",
          {{"sNormalSampler", kGBuffer, kGBufferTexture, 0}},
          {},
          {},
          "  gl_FragColor = vec4(texture2D(sNormalSampler, oUv).xyz / 2.0 + "
          "0.5, 1.0);\n"});
}

// Scales view positions into the visible range; the factor for z is negative because points ahead
// of the camera have negative z. The position (5, 2, -50) is shown as (0.5, 0.2, 0.5).
void SSsaoHandler::GenerateViewPositionDebugCompositor()
{
  output({"/Ssao/Output/Debug/Position",
          "/Compositor_FP",
          {{"sPositionSampler", kGBuffer, kGBufferTexture, 1}},
          {},
          {},
          "  gl_FragColor = vec4(texture2D(sPositionSampler, oUv).xyz, 1.0) * "
          "vec4(0.1, 0.1, -0.01, 1.0);\n"});
}

}  // namespace QV7
