// The external-program list: entries {name, key, program path} that the host
// fills and starts programs from, and the natives over it. On this platform
// the host's list operations only log "Not implemented", so scripts see an
// empty list. Process-wide, VM thread only.
#pragma once
#include <list>
#include <string>

struct Mmachine;

constexpr size_t SC_EXE_NAME_MAX = 127;   // bytes of a name or a key
constexpr size_t SC_EXE_PATH_MAX = 1023;  // bytes of a program path

struct SCexeEntry {
  std::string name;
  std::string key;
  std::string path;
};

// Empties the list (SCexeInit starts it, SCexeEnd ends it).
void SCexeInit();
void SCexeEnd();
// Adds an entry at the head or the tail: 0, or -1 when a text is too long or
// an entry with the same name and key exists.
int SCexeAdd(const char* name, const char* key, const char* path, bool atHead);
// Removes the entry of that name and key: 0, or -1 when there is none.
int SCexeDel(const char* name, const char* key);
// The first entry with that key and, when name is not null, that name; null
// when none. Valid until the list changes.
const SCexeEntry* SCexeSearch(const char* key, const char* name);
// The entries in list order.
const std::list<SCexeEntry>& SCexeEntries();

int SCstartExe(Mmachine* m);    // `_startExe`, fun [S S S] S
int SCrefreshExe(Mmachine* m);  // `_refreshExe`, fun [] I
int SCgetExe(Mmachine* m);      // `_getExe`, fun [S] [S r1]
int SCaddExe(Mmachine* m);      // `_addExe`, fun [S P] I
int SCdelExe(Mmachine* m);      // `_delExe`, fun [S S] I
