// "QV7Line.pkg": line entities for scripts. A line is a QV7_OBJECT whose
// node is of type 10; every native but the four creators takes it first and
// gives nil for nil, a node that is gone or a node of another kind. A
// script index is the place of a point (nil: the last one). Every native
// runs on the VM thread and leaves one result; none lets an exception out.
#pragma once

#include <functional>
#include <string>

struct Mmachine;
struct CBmachine;

namespace QV7 {
class SScene;
class SLineEntity;
class SLines;
}  // namespace QV7

constexpr int QV7_LINE_ROWS = 16;

// Registers the package's natives; the registration's result.
int KIVOloadLineEntity(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeLineEntity();
// Makes the line entity and fills its lines; whatever fill throws deletes
// the node again, so that no node without object keeps the name, and is
// thrown on.
QV7::SLineEntity* QV7lineCreate(QV7::SScene* scene, const std::string& name, bool dashed, bool noDepth,
                                const std::function<void(QV7::SLines&)>& fill);
