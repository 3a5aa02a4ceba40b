// The unified writer's fragment program: slice plane, fog, the normal,
// N lights with a Blinn term in the light's diffuse colour, the maps, a
// sphere or cube reflection with Fresnel and mask, rejection and vertex
// colours. Each map kind has at most one unit (the description's rule).
#include <OgrePass.h>

#include "plugins/qv7engine/materials/qv7_shader_unified.h"

namespace QV7 {

void SShaderGeneratorUnified::fragmentUniforms()
{
  // The arrays have the size that the loop in lightLoop runs to; both come from lightCount and
  // must keep doing so.
  const std::string n = std::to_string(lightCount);
  line("uniform vec4 fogParams;", 0);
  line("uniform vec4 fogColor;", 0);
  if (!noSlicePlane) line("uniform vec4 slicePlane;", 1);
  if (lit()) {
    line("uniform vec3 ambient;", 0);
    line("uniform vec4 lightDif[" + n + "];", 0);
    line("uniform vec4 lightPos[" + n + "];", 0);
    line("uniform vec4 lightAtt[" + n + "];", 0);
    line("uniform vec4 spotlightParams[" + n + "];", 0);
    line("uniform vec4 spotlightDir[" + n + "];", 0);
  }
  // Needed for camDir, which BuildFragmentShader writes under the same condition. A uniform here
  // and the text that uses it have to share their condition, or the program does not compile.
  if (lit() || reflective()) line("uniform vec3 camPos;", 0);
  if (lit()) {
    // With vertex colours, oColor stands in for the material's ambient and diffuse colours, so
    // these two are not declared.
    if (!vertexColour) {
      line("uniform vec4 matAmb;", 0);
      line("uniform vec4 matDif;", 0);
    }
    line("uniform vec4 matEmissive;", 0);
    line("uniform vec4 matSpec;", 0);
    line("uniform float matShininess;", 0);
    // BuildFragmentShader uses both uniforms whenever normalMapped() holds, so that must imply
    // lit().
    if (normalMapped()) {
      line("uniform mat4 iTWMat;", 0);
      line("uniform float normalMul;", 0);
    }
  }
  if (reflective()) {
    line("uniform float reflectivity;", 0);
    if (fresnel()) {
      line("uniform float fresnelMul;", 0);
      line("uniform float fresnelPow;", 0);
    }
  }
  line(")", 0);
  line("", 0);
  // The sampler's slot is the unit's index, so the description must list the units in the pass's
  // order. A unit without a sampler leaves its number free: if units 0 and 2 have one, the slots
  // are 0 and 2.
  for (size_t j = 0; j < mapTypes.size(); j++)
    if (const char* sampler = samplerOf(mapTypes[j]))
      line(std::string(mapIsCube[j] ? "SAMPLERCUBE(" : "SAMPLER2D(") + sampler + ", " + std::to_string(j) + ");", 0);
  line("", 0);
}

void SShaderGeneratorUnified::fragmentInputs()
{
  line("MAIN_PARAMETERS", 0);
  // Slots are numbered as they are used, so the vertex program must write the same outputs in the
  // same order and under the same conditions.
  int n = 0;
  line("IN(vec4 oNorm, TEXCOORD" + std::to_string(n++) + ")", 0);
  if (normalMapped()) {
    line("IN(vec3 oTang, TEXCOORD" + std::to_string(n++) + ")", 0);
    line("IN(vec3 oBinormal, TEXCOORD" + std::to_string(n++) + ")", 0);
  }
  line("IN(vec4 oWp, TEXCOORD" + std::to_string(n++) + ")", 0);
  if (vertexColour) line("IN(vec4 oColor, TEXCOORD" + std::to_string(n++) + ")", 0);
  // Slot 6 is the last one given out. With a normal map and vertex colours, slots 0 to 4 are taken
  // and two coordinate sets fit; with neither, five do.
  for (size_t i = 0; i < uvSets.size() && n <= 6; i++)
    line(std::string("IN(") + (uvSetIsCube[i] ? "vec3" : "vec2") + " oUv" + std::to_string(uvSets[i]) +
             ", TEXCOORD" + std::to_string(n++) + ")",
         0);
}

void SShaderGeneratorUnified::lightLoop()
{
  // The text written here uses normal and camDir, which BuildFragmentShader has to declare first.
  line("vec3 diffuseLight = vec3_splat(0.0);");
  line("vec3 specularLight = vec3_splat(0.0);");
  line("float shincontrib = 0.0;");
  line("float shinlt = 0.0;");
  line("float la = 0.0;");
  line("float spot = 0.0;");
  line("vec3 ld = vec3_splat(0.0);");
  line("float lc = 0.0;");
  line("float lightDist = 0.0;");
  line("for (int i = 0; i < " + std::to_string(lightCount) + "; i++)");
  line("{");
  // With w = 1 the direction runs from the fragment to the light's position; with w = 0 the
  // fragment drops out and xyz is the direction itself.
  line("ld = normalize(lightPos[i].xyz - (vec3_splat(lightPos[i].w) * oWp.xyz));", 2);
  line("// attenuation", 2);
  line("lightDist = length(lightPos[i].xyz - oWp.xyz);", 2);
  line("la = 1.0;", 2);
  // A quadratic term above zero switches on range, falloff and spot cone together; lights without
  // it take the plain branch below.
  line("if(lightAtt[i].w > 0.0)", 2);
  line("{", 2);
  line("if(lightDist > lightAtt[i].x) continue;", 3);
  // With y = 1, z = 0 and w = 0.25, a light at distance 2 gives 1 / (1 + 0 + 1) = 0.5.
  line("la = 1.0 / (lightAtt[i].y + lightAtt[i].z * lightDist + lightAtt[i].w * lightDist * lightDist);", 3);
  line("// calculate the spotlight effect", 3);
  // The cone fades from 1 at the cosine in x to 0 at the one in y: with x = 0.9 and y = 0.7, a
  // cosine of 0.8 gives 0.5.
  line("float spot = ((spotlightParams[i].w == 0.0) ? 1.0 : // if so, then it's not a spot light", 3);
  line("   saturate(((dot(-normalize(spotlightDir[i].xyz - (vec3_splat(spotlightDir[i].w) * oWp.xyz)), ld) - "
       "spotlightParams[i].y) / (spotlightParams[i].x - spotlightParams[i].y))));",
       2);
  line("lc = saturate(dot(normal, ld)) * spot * la;", 3);
  line("}", 2);
  line("else", 2);
  line("{", 2);
  line("lc = saturate(dot(normal, ld));", 3);
  line("}", 2);
  // The max keeps the base of pow from going negative, and the added 0.1 keeps the exponent above
  // zero for a shininess of 0. Multiplying by lc removes highlights where the light does not
  // reach.
  line("shinlt = pow(max(dot(normal, normalize(ld + camDir)), 0.0), matShininess + 0.1) * lc;", 2);
  line("diffuseLight += lightDif[i].rgb * vec3_splat(lc);", 2);
  line("specularLight += lightDif[i].rgb * vec3_splat(shinlt);", 2);
  line("shincontrib += shinlt;", 2);
  line("}");
  if (vertexColour) {
    line("vec3 ambientColor = ambient * oColor.rgb;");
    line("vec3 diffuseContrib = oColor.rgb;");
  } else {
    line("vec3 ambientColor = ambient * matAmb.rgb;");
    line("vec3 diffuseContrib = matDif.rgb;");
  }
  // Emissive is a lower bound, not a sum: ambient 0.2 with emissive 0.5 gives 0.5. If there is an
  // emissive map, mapsAndLight applies the bound with the texture in it.
  if (unitOf(QV7_MAP_EMISSIVE) < 0) line("ambientColor = max(matEmissive.rgb, ambientColor);");
}

void SShaderGeneratorUnified::mapsAndLight()
{
  const int amb = unitOf(QV7_MAP_AMBIENT);
  const int dif = unitOf(QV7_MAP_DIFFUSE);
  const int ill = unitOf(QV7_MAP_EMISSIVE);
  const int spec = unitOf(QV7_MAP_SPECULAR);
  if (amb >= 0) {
    // The text from sample ends inside the call, so each user adds the closing parenthesis itself.
    line("vec4 ambTex = " + sample("ambMap", amb) + ");");
    if (alphaRejected) line("if (ambTex.a < 0.05) discard;");
    // Lit programs declare ambientColor as vec3, unlit ones as vec4 with the alpha in w. The text
    // has to match the type, here and for the diffuse and emissive maps.
    line(lit() ? "ambientColor *= ambTex.rgb;" : "ambientColor *= ambTex;");
  }
  if (dif >= 0) {
    line("vec4 diffuseTex = " + sample("diffuseMap", dif) + ");");
    if (alphaRejected) line("if (diffuseTex.a < 0.05) discard;");
    if (lit()) {
      line("ambientColor *= diffuseTex.rgb;");
      line("diffuseContrib *= diffuseTex.rgb;");
    } else {
      line("ambientColor *= diffuseTex;");
    }
  }
  if (ill >= 0) {
    line("vec3 illTex = " + sample("illMap", ill) + ").rgb;");
    line(lit() ? "ambientColor = max(ambientColor, matEmissive.rgb * illTex);" : "ambientColor += vec4(illTex, 0.0);");
  }
  // An unlit program ends here: it has no light0C or alpha, and output takes both colour and alpha
  // from ambientColor.
  if (!lit()) return;
  line("vec4 specularContrib = vec4(specularLight, 1.0) * matSpec;");
  if (spec >= 0) {
    line("vec3 specTex = " + sample("specMap", spec) + ").rgb;");
    line("specularContrib.rgb *= specTex;");
  }
  line("vec3 light0C = saturate(ambientColor + (diffuseLight * diffuseContrib) + specularContrib.rgb);");
  // Highlights make a transparent surface more opaque: a base alpha of 0.5, a specular alpha of 1
  // and a shincontrib of 0.4 give 0.5 + 1 * 0.4 * 0.5 = 0.7.
  if (vertexColour)
    line("float alpha = saturate(oColor.a + (specularContrib.a * shincontrib * oColor.a));");
  else
    line("float alpha = saturate(matDif.a + (specularContrib.a * shincontrib * matDif.a));");
  // One map alone scales the alpha, the diffuse one if there is one; the ambient map's alpha
  // counts just without it.
  if (dif >= 0)
    line("alpha *= diffuseTex.a;");
  else if (amb >= 0)
    line("alpha *= ambTex.a;");
}

void SShaderGeneratorUnified::reflection()
{
  // Used as an index into mapIsCube below, so this must not be called without a reflection unit;
  // BuildFragmentShader asks reflective() first.
  const int ref = unitOf(QV7_MAP_REFLECTION);
  // camDir points from the surface to the camera, and the minus turns the result outwards: seen
  // straight on, refVec equals the normal.
  line("vec3 refVec = -reflect(camDir, normal);");
  if (mapIsCube[ref]) {
    line("refVec.z = -refVec.z;");
    line("vec4 reflecTex = textureCube(reflectMap, refVec);");
  } else {
    // For a unit vector mref is 2, which maps -1..1 to 0..1: (1, 0, 0) reads the map at (1, 0.5)
    // and (0, 1, 0) at (0.5, 0).
    line("float mref = 2.0 * sqrt((refVec.x * refVec.x) + (refVec.y * refVec.y) + (refVec.z * refVec.z));");
    line("vec2 pref = vec2(0.5 + refVec.x / mref, 0.5 - refVec.y / mref);");
    line("vec4 reflecTex = texture2D(reflectMap, pref);");
  }
  // The base is 0 seen straight on and 1 at the silhouette, so edges reflect most. With fresnelMul
  // 1, reflectivity 0.5 and fresnelPow 2.5, a cosine of 0.5 gives 0.5 * 0.5^2 = 0.125. It needs
  // lit() because light0C is used below.
  if (fresnel() && lit()) {
    line("float fresnel = fresnelMul * reflectivity * pow(1.0 + dot(-camDir, normal), fresnelPow - (reflectivity * "
         "fresnelMul));");
    line("vec4 reflecVal = saturate(reflecTex * fresnel);");
    // Scaling by what light0C leaves free keeps the sum of both at 1 or below, so bright areas do
    // not burn out.
    line("vec3 reflectColor = reflecVal.rgb * (vec3_splat(1.0) - light0C);");
  } else {
    line("vec3 reflectColor = reflecTex.rgb * reflectivity;");
  }
  // The mask is read at its own unit's set: a mask on set 1 of a pass
  // without set 0 has no oUv0.
  if (const int mask = unitOf(QV7_MAP_REFMASK); mask >= 0) {
    line("vec3 refTexMsk = " + sample("reflectMskMap", mask) + ").rgb;");
    line("reflectColor *= refTexMsk;");
  }
}

void SShaderGeneratorUnified::output()
{
  // A fog of 1 shows the surface and 0 the fog colour; alpha is not fogged. Each case below names
  // just the variables that its kind of program declares.
  const char* fogged = "(fogColor.rgb * vec3_splat(1.0 - fog))";
  if (lit() && reflective())
    line(std::string("gl_FragColor = vec4((vec3_splat(fog) * (light0C + reflectColor)) + ") + fogged + ", alpha);");
  else if (lit())
    line(std::string("gl_FragColor = vec4((vec3_splat(fog) * light0C) + ") + fogged + ", alpha);");
  else if (reflective())
    line(std::string("gl_FragColor = vec4((vec3_splat(fog) * (ambientColor.rgb + reflectColor)) + ") + fogged +
         ", ambientColor.w);");
  else
    line(std::string("gl_FragColor = vec4((vec3_splat(fog) * ambientColor.rgb) + ") + fogged + ", ambientColor.w);");
}

void SShaderGeneratorUnified::BuildFragmentShader()
{
  // The parts append to one text, so their order is the program's. In the body, normal and camDir
  // come before the light loop, ambientColor before the maps, and reflectColor before the output.
  writeHead();
  fragmentUniforms();
  fragmentInputs();
  line("MAIN_DECLARATION", 0);
  line("{", 0);
  // The plane cuts while its normal is not zero; the root keeps it at
  // zero while disabled. Any direction cuts, (1, -1, 0) among them.
  if (!noSlicePlane) {
    // The side the normal points to is removed: the plane (0, 0, 1, -5) discards fragments with z
    // above 5.
    line("if ((dot(slicePlane.xyz, slicePlane.xyz) > 0.0) && (slicePlane.x * oWp.x + slicePlane.y * oWp.y + "
         "slicePlane.z * oWp.z + slicePlane.w > 0.0))");
    line("discard;", 2);
  }
  line("float fog = 1.0;");
  line("if(fogParams.x == 0.0)");
  line("{");
  line("if (fogParams.w > 0.0)", 2);
  // Linear fog, with the end distance in z and the inverse of the range in w: with z = 100 and w =
  // 0.02, a depth of 75 gives 0.5. If w is 0 as well, fog stays 1 and has no effect.
  line("fog = (fogParams.z - oWp.w) * fogParams.w;", 3);
  line("}");
  line("else");
  // The depth travels in the spare w of oNorm, as it does in oWp for linear fog, so the vertex
  // program has to fill both.
  line("fog = exp2(-fogParams.x * abs(oNorm.w));", 2);
  line("fog = saturate(fog);");
  if (normalMapped()) {
    line("vec3 normalTex = " + sample("normalMap", unitOf(QV7_MAP_NORMAL)) + ").rgb;");
    // normalMul scales the two tangent axes and not the normal: 0 flattens the map and larger
    // values deepen it. A texel of (0.5, 0.5, 1) decodes to (0, 0, 1) and gives back oNorm.
    line("mat3 tbn = mtxFromRows(oTang * vec3_splat(normalMul), oBinormal * vec3_splat(normalMul), oNorm.xyz);");
    line("vec3 normal = mul(transposeM(tbn), (normalTex.xyz - vec3_splat(0.5)) * vec3_splat(2.0)); // to object space");
    line("normal = normalize(mul(iTWMat, vec4(normal, 1.0)).xyz);");
  } else {
    line("vec3 normal = normalize(oNorm.xyz);");
  }
  if (lit() || reflective()) line("vec3 camDir = normalize(camPos - oWp.xyz);");
  if (lit()) {
    lightLoop();
  } else {
    // An unlit program starts from the vertex colour or from white, as a vec4, since its alpha is
    // the final one once the maps are multiplied in.
    line(vertexColour ? "vec4 ambientColor = oColor;" : "vec4 ambientColor = vec4_splat(1.0);");
  }
  mapsAndLight();
  if (reflective()) reflection();
  output();
  line("}", 0);
}

}  // namespace QV7
