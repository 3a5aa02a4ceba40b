// The scene package in process: the engine loaded into the harness's
// machine on Xvfb (see Qv7BufferTest) with two partitions, the second
// given with backslashes, and the scene natives reached from scripts.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/partition.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_script_value.h"

class Qv7SceneNativesTest : public Qv7BufferTest {
 protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/kivo-qv7parts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    parts_ = pattern;
    fs::create_directories(parts_ + "/one");
    fs::create_directories(parts_ + "/two");
    std::memset(partitions_, 0, sizeof partitions_);
    std::strcpy(partitions_[0].path, (parts_ + "/one/").c_str());
    std::string backslashed = parts_ + "\\two\\";
    std::strcpy(partitions_[1].path, backslashed.c_str());
    partitions_[0].next = &partitions_[1];
    qv7Dirs().partitions = &partitions_[0];
    Qv7BufferTest::SetUp();
  }
  void TearDown() override
  {
    if (kivoRoot)
      for (const auto& [name, scene] : std::unordered_map<std::string, QV7::SScene*>(kivoRoot->GetSceneList()))
        OBJdelTH(&m, QV7plugin.types[QV7T_SCENE], handle(scene));
    Qv7BufferTest::TearDown();
    qv7Dirs().partitions = nullptr;
    std::error_code ec;
    fs::remove_all(parts_, ec);
  }

  // The lines since the last call, without the two program lines every
  // generation of a pass's programs writes (the shader tests read those).
  std::vector<LoggedLine> seen()
  {
    std::vector<LoggedLine> kept;
    for (LoggedLine& l : Qv7BufferTest::seen())
      if (!(l.mask == 16 && (l.text.rfind(">> Vertex Shader for material ", 0) == 0 ||
                             l.text.rfind(">> Fragment Shader for material ", 0) == 0)))
        kept.push_back(std::move(l));
    return kept;
  }

  static int64_t handle(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
  // The script value of an engine object's object of a type; nil for none.
  int32_t objectOf(QV7type type, const void* p)
  {
    const int32_t o = OBJfindTH(&m, QV7plugin.types[type], handle(p));
    return o < 0 ? NIL : MMfetch(&m, o, 0);
  }
  // The engine object a script value holds; null when gone.
  template <class T = void>
  T* held(int32_t value)
  {
    return static_cast<T*>(ww.MMreadPointer(&m, value));
  }
  QV7::SScene* scene(const std::string& name) { return kivoRoot->GetScene(name); }
  // A scene "main" in the script global s, with a node in n and a sphere
  // of the default size in ball.
  void createMainScene()
  {
    ASSERT_NE(create(), NIL);
    ASSERT_EQ(run("typeof s = QV7_SCENE;; typeof n = QV7_OBJECT;; typeof ball = QV7_OBJECT;;\n"
                  "fun main() = set s = QV7SceneCreate _channel \"main\"; set n = QV7SceneNodeCreate s \"n\";\n"
                  "  set ball = QV7SphereCreate s nil \"ball\" nil nil nil; 1;;"),
              "1");
  }
  // The fixture's set-up, then createMainScene; its scene, or null after
  // a fatal failure. A package test's SetUp starts with it.
  QV7::SScene* setUpWithMainScene()
  {
    Qv7SceneNativesTest::SetUp();
    if (HasFatalFailure()) return nullptr;
    createMainScene();
    if (HasFatalFailure()) return nullptr;
    return scene("main");
  }
  // Runs `fun name(s)` of the loaded sources on the scene's object; its
  // result as show() renders it.
  std::string onScene(const char* name, QV7::SScene* s)
  {
    m.pp = envSlot_;
    MMpush(&m, objectOf(QV7T_SCENE, s));
    MMpush(&m, valueOf(name));
    const int rc = Minterpreter(&m);
    const std::string r = rc == 1 ? show(MMget(&m, 0)) : "<run " + std::to_string(rc) + ">";
    m.pp = envSlot_;
    return r;
  }

  // Calls a native on the arguments `push` pushes with `left` words of heap
  // free beyond the margin and nothing for a collection to free: the
  // arguments stay on the stack below the copies the native takes. Its
  // code; its result in *result. The caller has stopped the tape's growth.
  int callTight(const char* name, int argc, const std::function<void()>& push, int32_t left, int32_t* result)
  {
    m.pp = envSlot_;
    push();
    MMgc(&m);
    const int64_t room = static_cast<int64_t>(m.tapeSize) + m.pp - m.heapTop - m.margin;
    const int64_t pad = room - MM_HEADER - left;
    if (pad <= 0) return -2;
    const int32_t p = MMmalloc(&m, static_cast<int32_t>(pad), MM_RAW);
    if (p < 0) return -2;
    // Nothing below allocates: the words read here stay valid.
    std::vector<int32_t> args(static_cast<size_t>(argc));
    for (size_t i = args.size(); i-- > 0;) args[i] = MMpull(&m);
    MMpushNoGC(&m, PTOO(p));
    for (int copy = 0; copy < 2; copy++)
      for (int32_t a : args) MMpushNoGC(&m, a);
    const int rc = native(name)(&m);
    *result = MMget(&m, 0);
    m.errorFlag = 0;
    m.pp = envSlot_;
    return rc;
  }

  // Loads the source as `fun onN(o) = source` and runs it on the value of
  // a global (the fixture's subject_ unless one is named), read once the
  // load (which may move every block) is done.
  int32_t runOn(const std::string& source, const char* global = nullptr)
  {
    static int serial = 0;
    const std::string pkg = "on" + std::to_string(serial++);
    EXPECT_EQ(load("fun " + pkg + "(o) = " + source + ";;", pkg.c_str()), 0) << source;
    m.pp = envSlot_;
    MMpush(&m, valueOf(global ? global : subject_.c_str()));
    MMpush(&m, valueOf(pkg.c_str()));
    const int rc = Minterpreter(&m);
    EXPECT_EQ(rc, 1) << source;
    return rc == 1 ? MMget(&m, 0) : NIL;
  }
  // Whether the result is nil; for results that may be objects, which
  // show() cannot render.
  bool gaveNil(const std::string& source, const char* global = nullptr)
  {
    const bool nil = runOn(source, global) == NIL;
    m.pp = envSlot_;
    return nil;
  }
  // The result as show() renders it (floats as their words).
  std::string on(const std::string& source, const char* global = nullptr)
  {
    const std::string r = show(runOn(source, global));
    m.pp = envSlot_;
    return r;
  }
  Qv7Value eval(const std::string& source, const char* global = nullptr)
  {
    const Qv7Value v = qv7ReadValue(&m, runOn(source, global));
    m.pp = envSlot_;
    return v;
  }

  std::string parts_;
  Packdir partitions_[2];
  // The global the script helpers run their source on by default.
  std::string subject_ = "o";
};
