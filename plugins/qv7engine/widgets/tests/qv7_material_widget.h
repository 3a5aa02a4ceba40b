// A bitmap widget shown on a material, for tests that need one there: the
// material's first pass gets a texture unit when it has none, and the
// widget is deleted through the widget manager when this goes.
#pragma once
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <string>

#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/widgets/qv7_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

class Qv7MaterialWidget {
 public:
  Qv7MaterialWidget(QV7::SScene* scene, QV7::SMaterial* material, const std::string& name = "page",
                    uint16_t size = 16)
  {
    Ogre::Pass* pass = material->getOgreMaterialPointer()->getTechnique(0)->getPass(0);
    if (!pass->getNumTextureUnitStates()) pass->createTextureUnitState();
    widget_ = QV7::SWidgetManager::getSingleton().CreateWidget(scene, name, size, size, material, 0, 0, 0,
                                                                "BitmapWidget");
  }
  Qv7MaterialWidget(const Qv7MaterialWidget&) = delete;
  Qv7MaterialWidget& operator=(const Qv7MaterialWidget&) = delete;
  ~Qv7MaterialWidget()
  {
    if (QV7::SWidgetManager* manager = QV7::SWidgetManager::getSingletonPtr()) manager->DeleteWidget(widget_);
  }
  QV7::SWidget* get() const { return widget_; }

 private:
  QV7::SWidget* widget_ = nullptr;
};
