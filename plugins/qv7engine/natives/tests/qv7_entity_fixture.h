// Entities and bones in process: a scene "main" of the harness's global s
// with a node n, a sphere ball and a camera cam shown by a viewport over
// the buffer, and a resource location of the scene's group (read with its
// subfolders) holding the mesh and skeleton fixtures: noskeleton.mesh,
// whose skeleton link names a file that does not exist, robot.skeleton,
// a copy of it in sub/, noroots.skeleton, a skeleton without bones, and
// strip.mesh, a quad strip.
// File entities are made through the engine and bound as scripts' loads
// bind them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

class Qv7EntityNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_TRUE(QV7sceneArgs::channelOf(&m, s_, channel_));
    media_ = dir_ + "/media";
    fs::create_directories(media_ + "/sub");
    for (const char* f : {"noskeleton.mesh", "robot.skeleton", "mixed.mesh"})
      fs::copy_file(std::string(QV7_TEST_SCENE_MEDIA) + "/" + f, media_ + "/" + f);
    fs::copy_file(media_ + "/robot.skeleton", media_ + "/sub/robot.skeleton");
    writeFile(media_ + "/noroots.skeleton.xml", "<skeleton>\n  <bones>\n  </bones>\n</skeleton>\n");
    std::string vertices;
    for (int i = 0; i < 6; i++)
      vertices += "<vertex><position x=\"" + std::to_string(i / 2) + "\" y=\"" + std::to_string(i % 2) +
                  "\" z=\"0\"/><normal x=\"0\" y=\"0\" z=\"1\"/></vertex>\n";
    writeFile(media_ + "/strip.mesh.xml",
              "<mesh><submeshes>\n<submesh material=\"Fixture/strip\" usesharedvertices=\"false\" "
              "use32bitindexes=\"false\" operationtype=\"triangle_strip\">\n"
              "<faces count=\"4\"><face v1=\"0\" v2=\"1\" v3=\"2\"/><face v1=\"3\"/><face v1=\"4\"/><face "
              "v1=\"5\"/></faces>\n<geometry vertexcount=\"6\"><vertexbuffer positions=\"true\" normals=\"true\">\n" +
                  vertices + "</vertexbuffer></geometry>\n</submesh>\n</submeshes></mesh>\n");
    int status = -1;
    runTool("cd '" + media_ + "' && for f in noroots.skeleton strip.mesh; do OgreXMLConverter -q $f.xml $f && rm $f.xml; done",
            &status);
    ASSERT_EQ(status, 0) << "OgreXMLConverter";
    ASSERT_TRUE(fs::exists(media_ + "/strip.mesh"));
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(media_, "KivoFileSystem", s_->GetGroupName(), true,
                                                                   true);
    cam_ = s_->CreateCamera("cam");
    ASSERT_EQ(bind(cam_), 0);
    cam_->SetPosition(Ogre::Vector3(0, 1, 8));
    window_ = kivoRoot->GetRenderWindowList().begin()->second;
    float l = 0, t = 0, w = 1, h = 1;
    view_ = window_->CreateViewport(cam_, 0, l, t, w, h);
    seen();
  }
  void TearDown() override
  {
    if (view_) window_->DeleteViewport(view_);
    Qv7SceneNativesTest::TearDown();
  }

  // Binds a node made through the engine to a new object of the scene's
  // channel; createObject's code.
  int bind(QV7::SNode* node)
  {
    const int32_t entry = MMgetPP(&m);
    const int rc = createObject(&m, channel_, node, s_);
    m.pp = entry;
    return rc;
  }
  // An entity of a mesh file of the fixtures, with its object.
  QV7::SEntity* fileEntity(const std::string& name, const std::string& mesh = "noskeleton.mesh")
  {
    QV7::SEntity* e = s_->CreateEntity(s_->GetGroupName(), name, mesh, false);
    EXPECT_EQ(bind(e), 0) << name;
    return e;
  }
  // Loads the source as a function of o and runs it on the node's object;
  // its result as show() renders it.
  std::string on(const std::string& source, QV7::SNode* node)
  {
    static int serial = 0;
    const std::string pkg = "on" + std::to_string(serial++);
    EXPECT_EQ(load("fun " + pkg + "(o) = " + source + ";;", pkg.c_str()), 0) << source;
    m.pp = envSlot_;
    MMpush(&m, objectOf(QV7T_OBJECT, node));
    MMpush(&m, valueOf(pkg.c_str()));
    const int rc = Minterpreter(&m);
    const std::string r = rc == 1 ? show(MMget(&m, 0)) : "<run " + std::to_string(rc) + ">";
    m.pp = envSlot_;
    return r;
  }
  QV7::SNode* node(const char* name) { return s_->GetNode(name); }
  int objects(QV7type type) { return OBJcountT(&m, QV7plugin.types[type]); }
  // The father of the object of an engine object: its type and handle.
  std::pair<int, int64_t> fatherOf(QV7type type, const void* p)
  {
    const int32_t record = OBJfindTH(&m, QV7plugin.types[type], handle(p));
    if (record < 0) return {-1, 0};
    return {OTOI(MMfetch(&m, record, OBJ_FATHER_TYPE)), OBJreadHandle(&m, MMfetch(&m, record, OBJ_FATHER_HANDLE))};
  }
  // Renders frames with whatever the camera sees.
  void frames(int n = 2)
  {
    for (int i = 0; i < n; i++) frame();
  }

  QV7::SScene* s_ = nullptr;
  QV7::SCamera* cam_ = nullptr;
  QV7::SWindow* window_ = nullptr;
  QV7::SViewPort* view_ = nullptr;
  int32_t channel_ = NIL;
  std::string media_;
};
