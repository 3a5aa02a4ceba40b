// Widget events in a real kivo on Xvfb: a master with a 320 by 240 buffer
// makes an overlay bitmap widget of 64 by 32 at (40, 30), hangs a callback
// that prints its arguments on each of its events, then drives it with
// the buffer's mouse and touch natives and the focus natives. The events
// reach the callbacks after main has returned, in the order they
// happened, each once: widget pixels (the window's less (40, 30)), id 0
// for the mouse and the touch's own id for a touch. The last one ends the
// machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

std::string master()
{
  return "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof v = QV7_VIEWPORT;;\n"
         "typeof w = QV7_WIDGET;;\n"
         "fun join(l) = if l == nil then \"\" else let l -> [h t] in strcat \" \" strcat (itoa h) (join t);;\n"
         "fun p(u, l) = _fooS strcat \"cb \" strcat u (join l); 0;;\n"
         "fun c0(o, u) = p u nil;;\n"
         "fun c1(o, u, a) = p u (a :: nil);;\n"
         "fun c3(o, u, a, b, c) = p u (a :: b :: c :: nil);;\n"
         "fun c4(o, u, a, b, c, d) = p u (a :: b :: c :: d :: nil);;\n"
         "fun c5(o, u, a, b, c, d, e) = p u (a :: b :: c :: d :: e :: nil);;\n"
         "fun last(o, u, a, b, c) = p u (a :: b :: c :: nil); _closemachine; 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"widget events\" -> win in (\n"
         "    set b = QV7BufferCreate _channel win 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"s\";\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 0;\n"
         "    set w = QV7BitmapWidgetCreate s v \"w\" 40 30 64 32 1;\n"
         "    QV7WidgetEnterEventCb w @c0 \"enter\"; QV7WidgetExitEventCb w @c0 \"exit\";\n"
         "    QV7WidgetEnterEventExCb w @c1 \"enter id\"; QV7WidgetExitEventExCb w @c1 \"exit id\";\n"
         "    QV7WidgetMouseMoveEventCb w @c3 \"move\"; QV7WidgetMouseDownEventCb w @c3 \"down\";\n"
         "    QV7WidgetMouseUpEventCb w @c3 \"up\"; QV7WidgetMouseWheelEventCb w @c3 \"wheel\";\n"
         "    QV7WidgetInputUpdateEventCb w @c4 \"input move\"; QV7WidgetInputDownEventCb w @c4 \"input down\";\n"
         "    QV7WidgetInputUpEventCb w @c4 \"input up\"; QV7WidgetInputWheelEventCb w @c4 \"input wheel\";\n"
         "    QV7WidgetFocusEventCb w @c1 \"focus\"; QV7WidgetTouchAddEventCb w @c3 \"touch add\";\n"
         "    QV7WidgetTouchUpdateEventCb w @c5 \"touch move\"; QV7WidgetTouchRemoveEventCb w @last \"touch remove\";\n"
         "    QV7BufferInjectMouseMove b 50 40 0;\n"
         "    QV7BufferInjectMouseClick b 52 41 1;\n"
         "    QV7BufferInjectMouseUnClick b 53 42 1;\n"
         "    QV7BufferInjectMouseWheel b 45 35 120;\n"
         "    QV7WidgetUnFocus w;\n"
         "    QV7WidgetSetFocus w;\n"
         "    QV7BufferInjectMouseMove b 300 200 0;\n"
         "    QV7BufferInjectTouchAdd b 5 44 34;\n"
         "    QV7BufferInjectTouchUpdate b 5 48 38 9 10;\n"
         "    QV7BufferInjectTouchRemove b 5;\n"
         "    _fooS \"injected\");\n"
         "  0;;\n";
}

}  // namespace

TEST(Qv7WidgetProcess, InputAndFocusReachTheCallbacksInOrderAfterMain)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  std::filesystem::create_directories(fx.root() + "/home/Documents");
  // OGRE 1.12's STBI codec frees what stb decoded with malloc with
  // delete[]: the widget's black pixel is such an image.
  fx.setEnvironment("ASAN_OPTIONS", "alloc_dealloc_mismatch=0");
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  EXPECT_TRUE(inOrder(run.log, {"injected\n", "cb enter\n", "QV7Root cleanup : Done\n"})) << run.log;
  EXPECT_EQ(qv7LinesFrom(run.log, "cb "), (std::vector<std::string>{
                                           "cb enter",
                                           "cb enter id 0",
                                           "cb move 10 10 0",
                                           "cb input move 0 10 10 0",
                                           "cb focus 1",
                                           "cb down 12 11 1",
                                           "cb input down 0 12 11 1",
                                           "cb up 13 12 1",
                                           "cb input up 0 13 12 1",
                                           "cb wheel 5 5 120",
                                           "cb input wheel 0 5 5 120",
                                           "cb focus 0",
                                           "cb focus 1",
                                           "cb exit",
                                           "cb exit id 0",
                                           "cb move 260 170 0",
                                           "cb input move 0 260 170 0",
                                           "cb enter",
                                           "cb enter id 5",
                                           "cb touch add 5 4 4",
                                           "cb touch move 5 8 8 9 10",
                                           "cb touch remove 5 8 8",
                                       }))
      << run.log;
}
