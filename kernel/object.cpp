// The object registry: types, records, their indexes and their deletion.
#include "kernel/object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/errors.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "support/clock.h"
#include "support/log.h"

static const char* const kSource = "object.cpp";

OBJtypeRegistry OBJtypes;

namespace {

// key -> (type -> record index). A record made over a pair that is already
// indexed hides the older record; the hidden ones are kept, newest last, so
// that deleting the newer record brings the older one back instead of
// leaving it unfindable until the next collection.
template <typename Key>
class RecordIndex {
 public:
  int32_t find(Key key, int type) const
  {
    auto outer = map_.find(key);
    if (outer == map_.end()) return -1;
    auto inner = outer->second.find(type);
    return inner == outer->second.end() ? -1 : inner->second;
  }
  // The type of lowest number holding key, or -1.
  int lowestType(Key key) const
  {
    auto outer = map_.find(key);
    if (outer == map_.end()) return -1;
    int low = -1;
    for (const auto& [type, rec] : outer->second)
      if (low < 0 || type < low) low = type;
    return low;
  }
  // rec is newer than any record indexed under (key, type).
  void addNewest(Key key, int type, int32_t rec)
  {
    auto& inner = map_[key];
    auto at = inner.find(type);
    if (at != inner.end()) hidden_[{key, type}].push_back(at->second);
    inner[type] = rec;
  }
  // The rebuild walks each type's records newest first: rec is older than
  // any record indexed under (key, type).
  void addOlder(Key key, int type, int32_t rec)
  {
    auto& inner = map_[key];
    auto at = inner.find(type);
    if (at == inner.end()) {
      inner[type] = rec;
      return;
    }
    auto& older = hidden_[{key, type}];
    older.insert(older.begin(), rec);
  }
  // Forgets rec; only rec's own entry is touched.
  void remove(Key key, int type, int32_t rec)
  {
    auto outer = map_.find(key);
    auto hid = hidden_.find({key, type});
    if (outer != map_.end()) {
      auto inner = outer->second.find(type);
      if (inner != outer->second.end() && inner->second == rec) {
        if (hid != hidden_.end()) {
          inner->second = hid->second.back();
          hid->second.pop_back();
          if (hid->second.empty()) hidden_.erase(hid);
        } else {
          outer->second.erase(inner);
          if (outer->second.empty()) map_.erase(outer);
        }
        return;
      }
    }
    if (hid == hidden_.end()) return;
    auto& older = hid->second;
    older.erase(std::remove(older.begin(), older.end(), rec), older.end());
    if (older.empty()) hidden_.erase(hid);
  }
  void clear()
  {
    map_.clear();
    hidden_.clear();
  }

 private:
  std::unordered_map<Key, std::unordered_map<int, int32_t>> map_;
  std::map<std::pair<Key, int>, std::vector<int32_t>> hidden_;
};

}  // namespace

// Valid between collections only (block indices).
static RecordIndex<int64_t> g_handlerToObj;  // handles other than 0
// The same records by handle word, the handle's low 32 bits: the word a
// script holds for a handle (equal to the handle on a 32-bit machine).
static RecordIndex<int32_t> g_handleWordToObj;
static RecordIndex<int32_t> g_magmaToObj;    // script values other than nil
// record -> the cell whose next field leads to the record's cell, or ~root
// for the first record of its type. Present exactly while the record is linked.
static std::unordered_map<int32_t, int32_t> g_objToPrevCons;
// A child's handle-block word -> the cell whose next field leads to the
// child's cell in its father's children list, or ~father for the first
// child. Present while the child is in the list; it lets a child leave a
// father of many children without a walk of the list.
static std::unordered_map<int32_t, int32_t> g_childToPrevCell;
static int32_t g_typeListRoot[OBJ_MAX_TYPES];

static bool validType(int type) { return static_cast<unsigned>(type) < OBJ_MAX_TYPES; }

// ---- type registry -----------------------------------------------------

void OBJinit()
{
  nexttypobj = OBJ_FIRST_TYPE;
  for (int i = 0; i < OBJ_MAX_TYPES; i++) {
    g_typeListRoot[i] = -1;
    nbreflex[i] = recreflex[i] = 0;
    cbdestroy[i] = nullptr;
    stringobj[i][0] = 0;
  }
  g_handlerToObj.clear();
  g_handleWordToObj.clear();
  g_magmaToObj.clear();
  g_objToPrevCons.clear();
  g_childToPrevCell.clear();
  OBJresetEvents();
  MMgcClearHook = OBJclearHandlerMap;
  MMgcRebuildHook = OBJrebuildHandlerMap;
}

int OBJregister(int reflexCount, int flag, OBJdestroyCallback destroy, const char* name)
{
  if (nexttypobj >= OBJ_MAX_TYPES || reflexCount < 0) return -1;
  int type = nexttypobj++;
  nbreflex[type] = reflexCount;
  recreflex[type] = flag;
  cbdestroy[type] = destroy;
  // Cut to the slot, never into the next type's name.
  snprintf(stringobj[type], OBJ_NAME_SIZE, "%s", name ? name : "");
  return type;
}

int OBJtypebyname(const char* name)
{
  if (!name) return -1;
  for (int type = nexttypobj - 1; type >= OBJ_FIRST_TYPE; type--)
    if (strcmp(stringobj[type], name) == 0) return type;
  return -1;
}

const char* OBJtypeFromInt(int type) { return validType(type) ? stringobj[type] : ""; }

int OBJnbreflexByType(int type) { return validType(type) ? nbreflex[type] : 0; }

// ---- handle blocks ------------------------------------------------------

int64_t OBJreadHandle(Mmachine* m, int32_t handleBlock)
{
  if (!ISREF(handleBlock)) return 0;
  const int32_t* d = MMstart(m, OTOP(handleBlock));
  uint64_t v = static_cast<uint32_t>(d[0]) | (static_cast<uint64_t>(static_cast<uint32_t>(d[1])) << 32);
  return static_cast<int64_t>(v);
}

static void writeHandle(Mmachine* m, int32_t p, int64_t handle)
{
  uint64_t v = static_cast<uint64_t>(handle);
  int32_t* d = MMstart(m, p);
  d[0] = static_cast<int32_t>(static_cast<uint32_t>(v));
  d[1] = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
}

// Pushes a new handle block; 0 or -1 (nothing pushed when it cannot be made).
static int pushHandleBlock(Mmachine* m, int64_t handle)
{
  int32_t p = MMmallocCLR(m, OBJ_HANDLE_WORDS, MM_RAW);
  if (p < 0) return -1;
  writeHandle(m, p, handle);
  return MMpush(m, PTOO(p));
}

static int64_t recordHandle(Mmachine* m, int32_t rec) { return OBJreadHandle(m, MMfetch(m, rec, OBJ_HANDLE)); }

// ---- walking the object list -------------------------------------------
// fn(record, type) returns true to stop. fn must not allocate.

template <typename F>
static int32_t walkType(Mmachine* m, int32_t root, F fn)
{
  int type = OTOI(MMfetch(m, root, 0));
  for (int32_t cell = MMfetch(m, root, 1); ISREF(cell); cell = MMfetch(m, OTOP(cell), 1)) {
    int32_t rec = MMfetch(m, OTOP(cell), 0);
    if (ISREF(rec) && fn(OTOP(rec), type)) return OTOP(rec);
  }
  return -1;
}

template <typename F>
static int32_t walkAll(Mmachine* m, F fn)
{
  for (int32_t list = MMgetglobal(m, MM_GLOBAL_OBJECTS); ISREF(list); list = MMfetch(m, OTOP(list), 1)) {
    int32_t root = MMfetch(m, OTOP(list), 0);
    if (!ISREF(root)) continue;
    int32_t hit = walkType(m, OTOP(root), fn);
    if (hit >= 0) return hit;
  }
  return -1;
}

// ---- indexes --------------------------------------------------------------

void OBJclearHandlerMap()
{
  g_handlerToObj.clear();
  g_handleWordToObj.clear();
  g_magmaToObj.clear();
  g_objToPrevCons.clear();
  g_childToPrevCell.clear();
  for (int i = 0; i < OBJ_MAX_TYPES; i++) g_typeListRoot[i] = -1;
}

// The handle-block word a children-list cell names.
static int32_t childOfCell(Mmachine* m, int32_t cell)
{
  const int32_t pair = MMfetch(m, cell, 0);
  return ISREF(pair) ? MMfetch(m, OTOP(pair), 1) : NIL;
}

static void indexChildren(Mmachine* m, int32_t rec)
{
  int32_t prev = ~rec;
  for (int32_t cell = MMfetch(m, rec, OBJ_CHILDREN); ISREF(cell); cell = MMfetch(m, OTOP(cell), 1)) {
    const int32_t child = childOfCell(m, OTOP(cell));
    if (child != NIL) g_childToPrevCell[child] = prev;
    prev = OTOP(cell);
  }
}

void OBJrebuildHandlerMap(Mmachine* m)
{
  OBJclearHandlerMap();
  for (int32_t list = MMgetglobal(m, MM_GLOBAL_OBJECTS); ISREF(list); list = MMfetch(m, OTOP(list), 1)) {
    int32_t rootWord = MMfetch(m, OTOP(list), 0);
    if (!ISREF(rootWord)) continue;
    int32_t root = OTOP(rootWord);
    int type = OTOI(MMfetch(m, root, 0));
    if (validType(type)) g_typeListRoot[type] = root;
    int32_t prev = ~root;
    for (int32_t cell = MMfetch(m, root, 1); ISREF(cell); cell = MMfetch(m, OTOP(cell), 1)) {
      int32_t recWord = MMfetch(m, OTOP(cell), 0);
      if (ISREF(recWord)) {
        int32_t rec = OTOP(recWord);
        g_objToPrevCons[rec] = prev;
        indexChildren(m, rec);
        int64_t handle = recordHandle(m, rec);
        int32_t value = MMfetch(m, rec, OBJ_VALUE);
        if (handle != 0) {
          g_handlerToObj.addOlder(handle, type, rec);
          g_handleWordToObj.addOlder(OBJhandleWord(handle), type, rec);
        }
        if (value != NIL) g_magmaToObj.addOlder(value, type, rec);
      }
      prev = OTOP(cell);
    }
  }
}

static void indexRecord(Mmachine* m, int32_t rec, int type)
{
  int64_t handle = recordHandle(m, rec);
  int32_t value = MMfetch(m, rec, OBJ_VALUE);
  if (handle != 0) {
    g_handlerToObj.addNewest(handle, type, rec);
    g_handleWordToObj.addNewest(OBJhandleWord(handle), type, rec);
  }
  if (value != NIL) g_magmaToObj.addNewest(value, type, rec);
}

// Collects now and then when objects come and go on a very large tape; the
// allocations themselves collect often enough on small ones.
static void occasionalCollection(Mmachine* m)
{
  if (m->gcLock || m->tapeSize <= 0x10000000) return;
  int64_t now = KIVOmonotonicNs() / 1000000000;
  if (now - g_lastUnlockGC < 10) return;
  g_lastUnlockGC = now;
  MMgc(m);
}

// ---- creation -------------------------------------------------------------

// Pushes a 2-word value block [a, b]; 0 or -1.
static int pushPair(Mmachine* m, int32_t a, int32_t b)
{
  if (MMpush(m, a) < 0 || MMpush(m, b) < 0 || MMpush(m, ITOO(2)) < 0) return -1;
  return MBdeftab(m);
}

int OBJcreate(Mmachine* m, int type, int64_t handle, int fatherType, int64_t fatherHandle)
{
  if (!validType(type)) {
    MMechostr(8, "Type error ! Type number : %d\n", type);
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  if (MMget(m, 1) == NIL) MMechostr(8, "Object Channel is nil %x %s\n", static_cast<unsigned>(handle), stringobj[type]);
  if (handle != 0 && OBJfindTH(m, type, handle) >= 0)
    MMechostr(16, "OBJcreate : Object %s already exist > %x\n", stringobj[type], static_cast<unsigned>(handle));

  // Every block is made before anything is linked, so a failure leaves the
  // object list and the indexes as they were.
  const int32_t entry = m->pp;  // stack: channel (entry + 1), script value (entry)
  auto fail = [m, entry] {
    m->pp = entry;
    return -1;
  };
  const int reflexes = nbreflex[type];
  const bool hasFather = fatherType >= 1 && fatherHandle != 0;
  const bool newType = g_typeListRoot[type] < 0;

  // The record is built from copies, so that a failure finds channel and
  // script value where they were.
  if (MMpush(m, MMget(m, 0)) < 0 || MMpush(m, MMget(m, 2)) < 0 || MMpush(m, ITOO(type)) < 0) return fail();
  if (pushHandleBlock(m, handle) < 0 || MMpush(m, ITOO(fatherType)) < 0) return fail();
  if (pushHandleBlock(m, fatherHandle) < 0 || MMpush(m, NIL) < 0) return fail();
  for (int i = 0; i < 2 * reflexes; i++)
    if (MMpush(m, NIL) < 0) return fail();
  if (MMpush(m, ITOO(OBJ_REFLEXES + 2 * reflexes)) < 0 || MBdeftab(m) < 0) return fail();
  const int32_t recSlot = m->pp;  // stack: channel, script value, record
  if (newType) {
    if (pushPair(m, ITOO(type), NIL) < 0) return fail();          // type root
    if (pushPair(m, MMget(m, 0), NIL) < 0) return fail();         // its cell in global 3
  }
  if (pushPair(m, m->tapeEnd[recSlot], NIL) < 0) return fail();  // the record's cell
  const int32_t objCellSlot = m->pp;
  if (hasFather) {
    // [type, the record's own handle block], read after the push that may move it
    if (MMpush(m, ITOO(type)) < 0 || MMpush(m, MMfetch(m, OTOP(m->tapeEnd[recSlot]), OBJ_HANDLE)) < 0 ||
        MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0)
      return fail();
    if (pushPair(m, MMget(m, 0), NIL) < 0) return fail();  // its cell in the father's children
  }

  // Linking: nothing below allocates, so the indices read here stay valid.
  const int32_t rec = OTOP(m->tapeEnd[recSlot]);
  if (newType) {
    int32_t typeCell = m->tapeEnd[objCellSlot + 1];
    int32_t root = OTOP(m->tapeEnd[objCellSlot + 2]);
    MMstore(m, OTOP(typeCell), 1, MMgetglobal(m, MM_GLOBAL_OBJECTS));
    MMsetglobal(m, MM_GLOBAL_OBJECTS, typeCell);
    g_typeListRoot[type] = root;
  }
  const int32_t root = g_typeListRoot[type];
  const int32_t objCell = m->tapeEnd[objCellSlot];
  const int32_t first = MMfetch(m, root, 1);
  MMstore(m, OTOP(objCell), 1, first);
  MMstore(m, root, 1, objCell);
  if (ISREF(first)) g_objToPrevCons[OTOP(MMfetch(m, OTOP(first), 0))] = OTOP(objCell);
  g_objToPrevCons[rec] = ~root;

  if (hasFather) {
    int32_t father = OBJfindTH(m, fatherType, fatherHandle);
    if (father >= 0) {
      const int32_t childCell = MMget(m, 0);
      const int32_t first = MMfetch(m, father, OBJ_CHILDREN);
      MMstore(m, OTOP(childCell), 1, first);
      MMstore(m, father, OBJ_CHILDREN, childCell);
      if (ISREF(first)) g_childToPrevCell[childOfCell(m, OTOP(first))] = OTOP(childCell);
      g_childToPrevCell[childOfCell(m, OTOP(childCell))] = ~father;
    } else {
      MMechostr(16, "OBJcreate : Father Object %s not found > %x\n", OBJtypeFromInt(fatherType),
                static_cast<unsigned>(fatherHandle));
    }
  }
  indexRecord(m, rec, type);
  m->tapeEnd[entry + 1] = m->tapeEnd[entry];  // the script value, where the channel was
  m->pp = entry + 1;
  if (hasFather) occasionalCollection(m);
  return 0;
}

// ---- lookups --------------------------------------------------------------

int32_t OBJfindTH(Mmachine*, int type, int64_t handle)
{
  return handle == 0 ? -1 : g_handlerToObj.find(handle, type);
}

int32_t OBJfindTM(Mmachine*, int type, int32_t scriptValue)
{
  return scriptValue == NIL ? -1 : g_magmaToObj.find(scriptValue, type);
}

int32_t OBJfindTHu0(Mmachine* m, int64_t handle)
{
  int type = handle == 0 ? -1 : g_handlerToObj.lowestType(handle);
  return type < 0 ? -1 : OBJfindTH(m, type, handle);
}

int32_t OBJfindHandleWord(Mmachine*, int32_t word)
{
  const int type = g_handleWordToObj.lowestType(word);
  return type < 0 ? -1 : g_handleWordToObj.find(word, type);
}

int32_t OBJfindTMu0(Mmachine* m, int32_t scriptValue)
{
  int type = scriptValue == NIL ? -1 : g_magmaToObj.lowestType(scriptValue);
  return type < 0 ? -1 : OBJfindTM(m, type, scriptValue);
}

int OBJfindTypFromH(Mmachine*, int64_t handle)
{
  int type = handle == 0 ? -1 : g_handlerToObj.lowestType(handle);
  return type < 0 ? nexttypobj : type;
}

int OBJfindTypFromM(Mmachine*, int32_t scriptValue)
{
  int type = scriptValue == NIL ? -1 : g_magmaToObj.lowestType(scriptValue);
  return type < 0 ? nexttypobj : type;
}

int32_t OBJfindTP(Mmachine* m, int fatherType, int64_t fatherHandle)
{
  return walkAll(m, [&](int32_t rec, int) {
    return MMfetch(m, rec, OBJ_FATHER_TYPE) == ITOO(fatherType) &&
           OBJreadHandle(m, MMfetch(m, rec, OBJ_FATHER_HANDLE)) == fatherHandle;
  });
}

int32_t OBJfindChn(Mmachine* m, int32_t channel)
{
  return walkAll(m, [&](int32_t rec, int) { return MMfetch(m, rec, OBJ_CHANNEL) == channel; });
}

int OBJcountT(Mmachine* m, int type)
{
  if (!validType(type) || g_typeListRoot[type] < 0) return 0;
  int n = 0;
  walkType(m, g_typeListRoot[type], [&](int32_t, int) {
    n++;
    return false;
  });
  return n;
}

int OBJchgchannel(Mmachine* m, int32_t oldChannel, int32_t newChannel)
{
  walkAll(m, [&](int32_t rec, int) {
    if (MMfetch(m, rec, OBJ_CHANNEL) == oldChannel) MMstore(m, rec, OBJ_CHANNEL, newChannel);
    return false;
  });
  return 0;
}

int OBJsetHandsys(Mmachine* m, int type, int64_t oldHandle, int64_t newHandle)
{
  int32_t rec = OBJfindTH(m, type, oldHandle);
  if (rec < 0) return -1;
  int32_t hb = MMfetch(m, rec, OBJ_HANDLE);
  if (!ISREF(hb)) return -1;
  g_handlerToObj.remove(oldHandle, type, rec);
  g_handleWordToObj.remove(OBJhandleWord(oldHandle), type, rec);
  writeHandle(m, OTOP(hb), newHandle);
  if (newHandle != 0) {
    g_handlerToObj.addNewest(newHandle, type, rec);
    g_handleWordToObj.addNewest(OBJhandleWord(newHandle), type, rec);
  }
  return 0;
}

int OBJecho(Mmachine* m)
{
  walkAll(m, [&](int32_t rec, int type) {
    MMechostr(16, "objs: %x %d %d\n", static_cast<unsigned>(MMfetch(m, rec, OBJ_CHANNEL)), type,
              static_cast<int>(recordHandle(m, rec)));
    return false;
  });
  return 0;
}

// ---- deletion -------------------------------------------------------------

int OBJdestroy(Mmachine* m, int type, int64_t handle, int32_t scriptValue, int mode)
{
  if (type < OBJ_FIRST_TYPE || type >= OBJ_MAX_TYPES || !cbdestroy[type]) return 0;
  if (mode == -1 || (mode == 0 && !recreflex[type])) return 0;
  cbdestroy[type](m, handle, scriptValue);
  return 0;
}

// Takes the record's cell out of its type list.
static void unlink(Mmachine* m, int32_t rec, int32_t prev)
{
  int32_t holder = prev >= 0 ? prev : ~prev;  // a cell or the type root: word 1 leads on
  int32_t cell = MMfetch(m, holder, 1);
  int32_t next = MMfetch(m, OTOP(cell), 1);
  MMstore(m, holder, 1, next);
  if (ISREF(next)) g_objToPrevCons[OTOP(MMfetch(m, OTOP(next), 0))] = prev;
  g_objToPrevCons.erase(rec);
}

// Removes this record's pair from its father's children list: from the
// index's place when it still names the pair, else by a walk of the list.
static void leaveFather(Mmachine* m, int32_t father, int32_t handleBlock)
{
  auto relink = [m](int32_t holder, int word, int32_t cell) {
    const int32_t next = MMfetch(m, OTOP(cell), 1);
    MMstore(m, holder, word, next);
    if (ISREF(next)) g_childToPrevCell[childOfCell(m, OTOP(next))] = word == OBJ_CHILDREN ? ~holder : holder;
  };
  const auto known = g_childToPrevCell.find(handleBlock);
  if (known != g_childToPrevCell.end()) {
    const int32_t prev = known->second;
    g_childToPrevCell.erase(known);
    const int32_t holder = prev >= 0 ? prev : ~prev;
    const int word = prev >= 0 ? 1 : OBJ_CHILDREN;
    if (prev >= 0 || holder == father) {
      const int32_t cell = MMfetch(m, holder, word);
      if (ISREF(cell) && childOfCell(m, OTOP(cell)) == handleBlock) return relink(holder, word, cell);
    }
  }
  int32_t holder = father;
  int word = OBJ_CHILDREN;
  for (int32_t cell = MMfetch(m, holder, word); ISREF(cell); cell = MMfetch(m, holder, word)) {
    if (childOfCell(m, OTOP(cell)) == handleBlock) return relink(holder, word, cell);
    holder = OTOP(cell);
    word = 1;
  }
}

int OBJdel(Mmachine* m, int32_t record, int mode)
{
  // Only a linked record is deleted: a destroy callback that deletes its own
  // object again finds it unlinked and nothing runs twice.
  auto linked = g_objToPrevCons.find(record);
  if (linked == g_objToPrevCons.end()) return 0;
  const int32_t channel = MMfetch(m, record, OBJ_CHANNEL);
  const int32_t value = MMfetch(m, record, OBJ_VALUE);
  const int type = OTOI(MMfetch(m, record, OBJ_TYPE));
  const int32_t handleBlock = MMfetch(m, record, OBJ_HANDLE);
  const int64_t handle = OBJreadHandle(m, handleBlock);
  const int fatherType = OTOI(MMfetch(m, record, OBJ_FATHER_TYPE));
  const int64_t fatherHandle = OBJreadHandle(m, MMfetch(m, record, OBJ_FATHER_HANDLE));
  if (channel != NIL) MMsetglobal(m, MM_GLOBAL_CHANNEL, channel);
  unlink(m, record, linked->second);

  // No collection until the end: the indices held here must stay valid
  // while the children and the destroy callback allocate.
  m->gcLock++;
  for (int32_t cell = MMfetch(m, record, OBJ_CHILDREN); ISREF(cell);) {
    int32_t pair = MMfetch(m, OTOP(cell), 0);
    int32_t next = MMfetch(m, OTOP(cell), 1);
    if (ISREF(pair))
      OBJdelTH(m, OTOI(MMfetch(m, OTOP(pair), 0)), OBJreadHandle(m, MMfetch(m, OTOP(pair), 1)));
    cell = next;
  }
  if (fatherHandle != 0 && fatherType != 0) {
    int32_t father = OBJfindTH(m, fatherType, fatherHandle);
    if (father >= 0) leaveFather(m, father, handleBlock);
  }
  OBJdestroy(m, type, handle, value, mode);
  // The callback may have given the object a new handle.
  const int64_t lastHandle = recordHandle(m, record);
  if (lastHandle != 0) {
    g_handlerToObj.remove(lastHandle, type, record);
    g_handleWordToObj.remove(OBJhandleWord(lastHandle), type, record);
  }
  if (value != NIL) g_magmaToObj.remove(value, type, record);
  m->gcLock--;
  occasionalCollection(m);
  return 0;
}

int OBJdelTH(Mmachine* m, int type, int64_t handle)
{
  int32_t rec = OBJfindTH(m, type, handle);
  if (rec >= 0) OBJdel(m, rec, 1);
  return 0;
}

int OBJdelTM(Mmachine* m, int type, int32_t scriptValue)
{
  int32_t rec = OBJfindTM(m, type, scriptValue);
  if (rec >= 0) OBJdel(m, rec, 1);
  return 0;
}

int OBJdelChn(Mmachine* m, int32_t channel)
{
  // Gathered first: deleting edits the lists being walked. The lock keeps
  // the gathered indices valid; a record already gone with its father is
  // no longer linked and OBJdel skips it.
  m->gcLock++;
  std::vector<int32_t> doomed;
  for (int type = OBJ_FIRST_TYPE; type < nexttypobj; type++) {
    if (g_typeListRoot[type] < 0) continue;
    walkType(m, g_typeListRoot[type], [&](int32_t rec, int) {
      if (MMfetch(m, rec, OBJ_CHANNEL) == channel) doomed.push_back(rec);
      return false;
    });
  }
  for (int32_t rec : doomed) OBJdel(m, rec, 1);
  m->gcLock--;
  occasionalCollection(m);
  return 0;
}
