// Script objects: the registry of object types, the object records that tie
// a native object to the script value standing for it, and the reflexes
// (script callbacks) stored on them.
//
// Records are value blocks in the machine's heap, kept alive by the object
// list in global slot 3. Lookups go through native-side hash indexes that
// hold block indices; the collector moves blocks, so the indexes are emptied
// before every collection and rebuilt from the object list after it.
// Everything here runs on the VM thread.
#pragma once
#include <cstdint>

struct Mmachine;

// ---- object types -------------------------------------------------------

constexpr int OBJ_FIRST_TYPE = 4;   // 0 to 3 are never registered
constexpr int OBJ_MAX_TYPES = 120;  // types 4 to 119: at most 116 registrations
constexpr int OBJ_NAME_SIZE = 32;   // a type name slot, terminating NUL included

// Called when an object is destroyed, with its native handle and script
// value; the result is ignored.
typedef int (*OBJdestroyCallback)(Mmachine* m, int64_t handle, int32_t scriptValue);

// Empties the registry, the indexes and the hook table and installs the
// collector hooks; run once at machine initialisation.
void OBJinit();
// Registers a type under the next number and returns it; -1 when 116 types
// exist (or for a negative reflex count). A name longer than 31 bytes is cut.
int OBJregister(int reflexCount, int flag, OBJdestroyCallback destroy, const char* name);
// The highest-numbered type with that name, or -1.
int OBJtypebyname(const char* name);
// A type's name; "" for a number no type has.
const char* OBJtypeFromInt(int type);
// A type's reflex count; 0 for a number no type has.
int OBJnbreflexByType(int type);

// ---- object records -----------------------------------------------------
// Record words: script value, channel, type, handle block, father type,
// father handle block, children list, then per reflex k: callback (7 + 2k)
// and user value (8 + 2k). A handle block is a raw block of 16 words whose
// first two hold the 64-bit native handle, low word first.

enum {
  OBJ_VALUE = 0,
  OBJ_CHANNEL = 1,
  OBJ_TYPE = 2,
  OBJ_HANDLE = 3,
  OBJ_FATHER_TYPE = 4,
  OBJ_FATHER_HANDLE = 5,
  OBJ_CHILDREN = 6,
  OBJ_REFLEXES = 7
};
constexpr int OBJ_HANDLE_WORDS = 16;

// Stack: channel, script value (top). Builds and links a record and leaves
// the script value in place of the channel. 0; -2 for a type above 119; -1
// when memory is exhausted (then nothing is linked and the stack is as it
// was on entry). A record made over an existing (type, handle) or (type,
// script value) pair takes the older one's place in the indexes.
int OBJcreate(Mmachine* m, int type, int64_t handle, int fatherType, int64_t fatherHandle);

// Lookups give a record's block index, valid until the next allocation, or -1.
int32_t OBJfindTH(Mmachine* m, int type, int64_t handle);
int32_t OBJfindTM(Mmachine* m, int type, int32_t scriptValue);
int32_t OBJfindTHu0(Mmachine* m, int64_t handle);
int32_t OBJfindTMu0(Mmachine* m, int32_t scriptValue);
// The word scripts see for a handle: the first 32-bit word of its holder,
// that is its low 32 bits (the whole handle on a 32-bit machine).
inline int32_t OBJhandleWord(int64_t handle) { return static_cast<int32_t>(static_cast<uint32_t>(handle)); }
// The record whose handle has that word, as OBJfindTHu0 chooses among
// records of one handle: of the lowest type, the newest of that type. On a
// 64-bit machine two handles can share a word; that rule picks the answer.
int32_t OBJfindHandleWord(Mmachine* m, int32_t word);
// The lowest type with an object of that handle or value; nexttypobj when none.
int OBJfindTypFromH(Mmachine* m, int64_t handle);
int OBJfindTypFromM(Mmachine* m, int32_t scriptValue);
// The first record, in object-list order, with that father or that channel.
int32_t OBJfindTP(Mmachine* m, int fatherType, int64_t fatherHandle);
int32_t OBJfindChn(Mmachine* m, int32_t channel);
int OBJcountT(Mmachine* m, int type);
int OBJchgchannel(Mmachine* m, int32_t oldChannel, int32_t newChannel);
// 0, or -1 when no object of that type has oldHandle.
int OBJsetHandsys(Mmachine* m, int type, int64_t oldHandle, int64_t newHandle);
int OBJecho(Mmachine* m);
// The native handle held in a handle block word (0 for nil).
int64_t OBJreadHandle(Mmachine* m, int32_t handleBlock);

// Deletion. Modes: -1 never runs the destroy callback, 0 only for types
// registered with the flag set, anything else always. Children go first.
int OBJdel(Mmachine* m, int32_t record, int mode);
int OBJdelTH(Mmachine* m, int type, int64_t handle);
int OBJdelTM(Mmachine* m, int type, int32_t scriptValue);
int OBJdelChn(Mmachine* m, int32_t channel);
int OBJdestroy(Mmachine* m, int type, int64_t handle, int32_t scriptValue, int mode);

// Collector hooks: the indexes hold block indices.
void OBJclearHandlerMap();
void OBJrebuildHandlerMap(Mmachine* m);

// ---- reflexes -------------------------------------------------------------

// Stack: script value, callback, user value (top). Stores reflex k of the
// object of that type and value, pops callback and user value; 0, or -2 for
// a bad type or reflex number (stack untouched).
int OBJaddreflex(Mmachine* m, int type, int k);
// Starts firing reflex k of the object with that handle: 1 when the object
// is gone, -1 when the reflex is unset or a push fails (nothing pushed);
// otherwise makes the object's channel current, pushes channel, callback,
// script value and user value, and returns 0.
int OBJbeginreflex(Mmachine* m, int type, int64_t handle, int k);
// After OBJbeginreflex and n pushed event arguments: runs the callback with
// (script value, user value, arguments). The channel becomes current again.
// 0 after a normal run, the three words popped; otherwise the run's code,
// with channel, callback and nil left on the stack.
int OBJcallreflex(Mmachine* m, int n);

// How a reflex enters the interpreter: pushes are done (arguments, then the
// function value); returns 1 (or 0) after a normal run, with the result in
// place of the arguments and function, or the run's negative code. Until
// the interpreter exists the default refuses every call with -5.
extern int (*OBJinterpreterSeam)(Mmachine* m);
// The seam until the VM fills it: every call fails with MERRFILE.
int OBJnoInterpreter(Mmachine* m);

// ---- type registry (process-wide) -------------------------------------

// The registry, one record; OBJinit empties it and KIVOresetMachine resets
// the whole machine layer.
struct OBJtypeRegistry {
  int nbreflex[OBJ_MAX_TYPES] = {};
  int recreflex[OBJ_MAX_TYPES] = {};
  OBJdestroyCallback cbdestroy[OBJ_MAX_TYPES] = {};
  char stringobj[OBJ_MAX_TYPES][OBJ_NAME_SIZE] = {};
  int nexttypobj = OBJ_FIRST_TYPE;
  int64_t lastUnlockGC = 0;  // monotonic seconds of the last occasional collection
};
extern OBJtypeRegistry OBJtypes;

// The record's fields under their own names.
inline int (&nbreflex)[OBJ_MAX_TYPES] = OBJtypes.nbreflex;
inline int (&recreflex)[OBJ_MAX_TYPES] = OBJtypes.recreflex;
inline OBJdestroyCallback (&cbdestroy)[OBJ_MAX_TYPES] = OBJtypes.cbdestroy;
inline char (&stringobj)[OBJ_MAX_TYPES][OBJ_NAME_SIZE] = OBJtypes.stringobj;
inline int& nexttypobj = OBJtypes.nexttypobj;
inline int64_t& g_lastUnlockGC = OBJtypes.lastUnlockGC;
