#include "plugins/qv7engine/core/qv7_standins.h"

template <>
QV7::SWidgetManager* Ogre::Singleton<QV7::SWidgetManager>::msSingleton = nullptr;
