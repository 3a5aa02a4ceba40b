// What scripts learn about the renderer, the deprecated natives and the
// engine's restart, in a real kivo on Xvfb (1280 by 1024) with a session
// bus of its own.
#include <gtest/gtest.h>

#include <string>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"
#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

namespace {

// The 2-D plug-in is named before the engine, whose buffers are made inside 2-D windows. Two of
// the settings come back in the script's answers: "QV7Renderer OpenGL" as "active 2" and
// "QuadBuffer no" as "quad 0".
const std::string kIni =
    "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin libos2d24\nplugin qv7engine\n"
    "QV7Renderer OpenGL\n3DFSAA 0\nQuadBuffer no\nFocalLength 1\nEyeSeparation 0.06\n";

// Every answer becomes one log line. said reduces a value to "nil" or "value"; texts puts each
// string of a list in brackets, so ["0" ["4" nil]] prints "[0][4]" and a nil list prints nothing.
// The restart comes while b is still held, so the eight calls after it use a buffer of the old
// engine. Only then does the same 2-D window w get a second buffer, b2. Its post-render callback
// closes the machine, so the script ends itself only once the restarted engine has really drawn.
const char* const kInfoMaster =
    "fun said(x) = if x == nil then \"nil\" else \"value\";;\n"
    "fun texts(l) = if l == nil then \"\" else let l -> [h t] in strcat \"[\" strcat h strcat \"]\" texts t;;\n"
    "fun onDraw(b, u) = _fooS \"new buffer drawn\"; _closemachine; 0;;\n"
    "fun main(port) =\n"
    "  let _CRwindow _channel nil 0 0 320 240 nil \"engine\" -> w in\n"
    "  let QV7BufferCreate _channel w 0 0 320 240 -> b in (\n"
    "    let QV7GetAPIVersion -> [api renderer] in (_fooS strcat \"api \" api; _fooS strcat \"renderer \" renderer);\n"
    "    _fooS strcat \"active \" itoa QV7GetActiveRenderer;\n"
    "    _fooS strcat \"quad \" itoa QV7GetQuadBufferEnable;\n"
    "    _fooS strcat \"modes \" texts QV7GetFullscreenVideoMode;\n"
    "    _fooS strcat \"ms2 \" texts QV7GetMultisamplingMode 2;\n"
    "    _fooS strcat \"ms0 \" said QV7GetMultisamplingMode 0;\n"
    "    _fooS strcat \"ms-1 \" said QV7GetMultisamplingMode (0 - 1);\n"
    "    _fooS strcat \"msnil \" said QV7GetMultisamplingMode nil;\n"
    "    let QV7GetGeneralInfo -> [a1 a2 a3 a4 a5 device driver a8] in (\n"
    "      _fooS strcat \"general \" strcat a1 strcat a2 strcat a3 strcat a4 strcat a5 strcat \"|\" a8;\n"
    "      _fooS strcat \"device \" device; _fooS strcat \"driver \" driver);\n"
    "    let QV7GetRenderInfo -> [i1 i2 i3 i4 i5 i6 i7 i8 i9 i10] in\n"
    "      _fooS strcat \"render\" strcat \" \" strcat itoa i1 strcat \" \" strcat itoa i2 strcat \" \" strcat itoa i3\n"
    "        strcat \" \" strcat itoa i4 strcat \" \" strcat itoa i5 strcat \" \" strcat itoa i6 strcat \" \"\n"
    "        strcat itoa i7 strcat \" \" strcat itoa i8 strcat \" \" strcat itoa i9 strcat \" \" itoa i10;\n"
    "    _fooS strcat \"glsles \" itoa QV7IsShaderProfileSupported \"glsles\";\n"
    "    _fooS strcat \"hlsl \" itoa QV7IsShaderProfileSupported \"hlsl\";\n"
    "    _fooS strcat \"profile nil \" said QV7IsShaderProfileSupported nil;\n"
    "    _fooS strcat \"rendererinfo \" said QV7GetRendererInfo;\n"
    "    let QV7GetRendererList -> l in _fooS strcat \"rendererlist \" strcat texts l strcat \" \" said l;\n"
    "    _fooS strcat \"overlay \" said QV7OverlayCreate _channel \"o\";\n"
    "    _fooS strcat \"overlay nil \" said QV7OverlayCreate _channel nil;\n"
    "    _fooS strcat \"reset \" itoa QV7ResetEngine;\n"
    "    _fooS strcat \"old buffer\"\n"
    "      strcat \" \" strcat said QV7BufferGetFSAA b strcat \" \" strcat said QV7BufferGetStereoMode b\n"
    "      strcat \" \" strcat said QV7BufferSetStereoMode b 1 strcat \" \" strcat said QV7BufferGetStereoEyeSpacing b\n"
    "      strcat \" \" strcat said QV7BufferUpdate b strcat \" \" strcat said QV7BufferGetAverageFPS b\n"
    "      strcat \" \" strcat said QV7BufferSetProperties b 0 100 100 strcat \" \" said QV7DestroyBuffer b;\n"
    "    let QV7BufferCreate _channel w 0 0 320 240 -> b2 in (\n"
    "      _fooS strcat \"new buffer \" said b2;\n"
    "      QV7CbBufferPostRender b2 @onDraw 0)\n"
    "  );\n"
    "  0;;\n";

// One process covers the whole life: first engine, restart, second engine, orderly end. If the new
// buffer were never drawn, onDraw would not run and the script would not close the machine.
TEST(Qv7InfoProcess, AMasterReadsTheRendererAndRestartsTheEngine)
{
  Qv7Process p;
  // A fatal failure inside a helper leaves only the helper. The macro ends the test here as well,
  // so the log of a run that went wrong is not compared below.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(kInfoMaster, kIni));
  const KivoRun& run = p.run;
  // The order carries the meaning. The lines from "Destroy window name" to "OpenGL renderer
  // selected" stand before "reset 1", so the old buffer goes, the old root is cleaned up and the
  // new one starts inside the QV7ResetEngine call. "general |" means the six joined texts add
  // nothing around the bar. "rendererlist [] value" is a list of one element without text, not a
  // nil list, which would print no brackets. "device llvmpipe" has no line end because the rest of
  // that line is left open.
  EXPECT_TRUE(inOrder(run.log, {"api 1.10\n", "renderer 1.12.10: Rhagorthua\n", "active 2\n", "quad 0\n",
                                "modes [1280 x 1024]\n", "ms2 [0][4]\n", "ms0 nil\n", "ms-1 nil\n", "msnil nil\n",
                                "general |\n", "device llvmpipe", "driver 3.2.3.0\n",
                                "render 16 1 0 1 1 0 1 1 1 0\n", "glsles 1\n", "hlsl 0\n", "profile nil nil\n",
                                "DEPRECATED FUNCTION Call: QV7GetRendererInfo\n", "rendererinfo nil\n",
                                "DEPRECATED FUNCTION Call: QV7GetRendererList\n", "rendererlist [] value\n",
                                "DEPRECATED FUNCTION Call: QV7OverlayCreate\n", "overlay value\n",
                                "DEPRECATED FUNCTION Call: QV7OverlayCreate\n", "overlay nil nil\n",
                                "Destroy window name : KIVO_buffer_1\n", "QV7Root cleanup : Done\n",
                                " > Creating QV7Engine Root\n", " > OpenGL renderer selected\n", "reset 1\n",
                                "old buffer nil nil nil nil nil nil nil nil\n", "new buffer value\n",
                                "new buffer drawn\n", "Kivo VM closed\n"}))
      << run.log;
}

}  // namespace
