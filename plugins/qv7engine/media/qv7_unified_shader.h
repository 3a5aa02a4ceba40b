
// The engine's own additions, appended to the renderer's header when the
// build packs it into "ogrecore.zip". The engine's programs wrap their
// uniforms in OGRE_UNIFORMS and transpose with transposeM.
#ifndef OGRE_UNIFORMS
#define OGRE_UNIFORMS(params) params
#endif
#ifndef transposeM
#define transposeM transpose
#endif
// GLSL samplers are opaque and must be declared uniform, which the forms
// above leave out. Only programs that define USE_OGRE_FROM_FUTURE (the
// engine's) get the qualified forms: others, such as the terrain's, write
// "uniform SAMPLER2D(...)" themselves.
#if defined(USE_OGRE_FROM_FUTURE) && !defined(OGRE_HLSL) && !defined(OGRE_CG) && !defined(OGRE_METAL)
#undef SAMPLER1D
#undef SAMPLER2D
#undef SAMPLER3D
#undef SAMPLERCUBE
#define SAMPLER1D(name, reg) uniform sampler1D name
#define SAMPLER2D(name, reg) uniform sampler2D name
#define SAMPLER3D(name, reg) uniform sampler3D name
#define SAMPLERCUBE(name, reg) uniform samplerCube name
#endif
// Fragment programs writing two targets declare their main as the others
// do and name the targets gl_FragColor0 and gl_FragColor1.
#ifndef MAIN_DECLARATION_DATA
#define MAIN_DECLARATION_DATA MAIN_DECLARATION
#endif
#if !defined(OGRE_HLSL) && !defined(OGRE_CG) && !defined(OGRE_METAL)
#ifndef gl_FragColor0
#define gl_FragColor0 gl_FragData[0]
#endif
#ifndef gl_FragColor1
#define gl_FragColor1 gl_FragData[1]
#endif
#endif
