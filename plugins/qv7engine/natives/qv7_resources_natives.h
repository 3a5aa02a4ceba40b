// "QV7Res.pkg": the resource groups of scenes and their locations. A scene's
// group is named by the scene's name followed directly by the script's
// name; the location natives take a group's whole name (nil: the
// renderer's default group). Every native runs on the VM thread and leaves
// one result; none lets an exception out.
#pragma once
#include <string>
#include <vector>

#include "kernel/native.h"

struct Mmachine;
struct CBmachine;

// The eight resource kinds of the scene's loading natives, then the natives.
constexpr int QV7_RESOURCES_ROWS = 15;
// Registers the package's natives; the registration's result.
int KIVOloadResources(Mmachine* m, CBmachine* table);
// The package keeps nothing: 0.
int KIVOfreeResources();

// The natives by name (null for a name the group does not build): the
// scene groups' life and list, and the locations added to any group.
NativeFunction QV7resourceGroupNative(const char* name);
NativeFunction QV7resourceLocationNative(const char* name);

// The machine's partition directories in their order, with slashes only.
std::vector<std::string> QV7partitionPaths();
