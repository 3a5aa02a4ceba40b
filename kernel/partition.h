// Partitions: the registered directories searched in order for packages
// and files, the pack-name rules and the file lookup and placement over them.
//
// Everything here runs on the VM thread; the table, the records and the
// list heads are process-wide and unlocked.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/native.h"

struct Mmachine;

constexpr int SP_MAX_REGISTERED = 32;
constexpr int SP_PATH_MAX = 1024;  // bytes of every path and name buffer here, NUL included

// One partition. The record begins with its path so that a record pointer
// is also a pointer to its directory text (plug-ins read it that way).
struct Packdir {
  char path[SP_PATH_MAX];  // resolved directory, always ending with '/' (or '\')
  char name[SP_PATH_MAX];  // the directory text exactly as registered
  int32_t kind;            // 0 cache, 1 user disk, 2 application disk
  int32_t capacity;        // bytes (megabytes << 20); 0 unlimited; -1 read only
  Packdir* next;
};

// One registration from the configuration (directory, capacity text, kind).
// An empty capacity text makes the partition read only.
struct PartRegistration {
  std::string directory;
  std::string capacity;
  int kind;
};

// The registration table in registration order, at most 32 entries.
extern std::vector<PartRegistration> SPregistrations;

extern Packdir* Cachepack;  // built from the first entry, whatever its kind
extern Packdir* Firstpack;  // head of the search list; equal to Cachepack in cache mode

// ---- the list -------------------------------------------------------------

// Appends an entry; when 32 are in use it does nothing. Returns 0.
int SPregistPart(const char* directory, const char* capacity, int kind);
// Drops the last entry and frees the last record of the search list. Returns 0.
int SPunRegistPart();
// Builds the records from the table; returns Firstpack. In cache mode the
// list is left as it is.
Packdir* SPinitpack();
// Makes one record and links it behind `previous` (when given); null when no
// memory or when the resolved directory does not fit a record.
Packdir* SPcreatedir(const char* directory, const char* capacity, int kind, Packdir* previous);
// One record, uninitialised; owned by the partition layer until
// SPdesallocpackdir.
Packdir* SPallocpackdir();
// Frees every record ever made, clears both heads and the table. Returns 0.
int SPdesallocpackdir();
// Clears both heads and the table for a rebuild; the records stay owned
// (and readable through any pointer a plug-in kept) until SPdesallocpackdir.
int SPreleasepackdir();
inline bool SPisCacheMode() { return Firstpack != nullptr && Firstpack == Cachepack; }

// ---- names ----------------------------------------------------------------

// Every byte of value 32 or more except " # * < > ? |. The second argument is unused.
bool SPisname(int byte, int previous);
// Copies the leading run of name characters (at most SP_PATH_MAX - 1 bytes)
// into out, which holds SP_PATH_MAX bytes. Returns 0.
int SPgetname(const char* name, char* out);
// 0 plain name, 1 signed name (x#s), -1 invalid name.
int SPgettypsign(const char* name);
// True when a '/'- or '\'-separated part of the name is "..": such a name
// would leave the partition it is looked up in, so it is refused everywhere.
bool SPescapes(const char* name);
int SPkillmaj(char* text);
int SPslashtoback(char* text);
int BLG_SlashToBackslash(char* text);
int BLG_BackslashToSlash(char* text);

// The home directory: HOME, else the password database; empty when neither says.
std::string SPhomeDir();
// True for a system name; its kind (1 documents, 2 pictures, 3 downloads,
// 4 absolute path) goes to *kind (0 and false otherwise).
bool IsKivoSystemDir(const char* name, int* kind);
// For a system name: the mapped directory followed by '/' in out
// (SP_PATH_MAX bytes) and its kind; 0 and out untouched otherwise. When the
// name cannot be mapped (no home directory, too long) out is left empty.
int GetSystemDirFromKivoPath(const char* name, char* out);
// For a system name: the mapped file path without a trailing '/' in out
// (SP_PATH_MAX bytes), the part taken from the name lower-cased when `lower`;
// returns the kind, 0 and out untouched otherwise. Unmappable: out empty.
int GetSystemFileFromKivoPath(const char* name, char* out, bool lower);
// True outside cache mode; in cache mode only for public/..., tmp/... and system names.
bool IsKivoAccesGranted(const char* name);
// Creates every directory leading to the file at path (errors ignored). Returns 0.
int SPcheckdirandcreate(const char* path);
// Removes the directory tree at path; 1 when removed or absent, else 0 (logged).
int BLG_DeleteFiles(const char* path);

// ---- lookup and placement -------------------------------------------------

// 0 when found, -1 otherwise. *size (when given) receives the file's length,
// out (SP_PATH_MAX bytes, when given) the full path found.
int SPfindfile(Packdir* list, const char* name, int64_t* size, char* out);
// Chooses where a file of that name is written and creates the directories
// leading to it: 0, -1 for an invalid name, -2 when no partition is writable.
// `size` is not used. SPaddfile lower-cases the name, SPaddfile2 does not.
int SPaddfile(Packdir* list, const char* name, int64_t* size, char* out);
int SPaddfile2(Packdir* list, const char* name, int64_t* size, char* out);
// Appends a sub-directory to a record's path; 0, or -1 and nothing changed.
int SPrefinePack(Packdir* record, const char* text);

// ---- content signature ----------------------------------------------------
// Process-wide state; one computation must finish before the next begins.

constexpr int SP_SIGN_LEN = 16;
int SCincSignInit();
// Feeds `count` bytes as one piece; when out is given writes the 16
// characters and a NUL (the state is kept).
int SCincSign(const unsigned char* bytes, int64_t count, char* out);
// The signature of a whole open file, fed in pieces of 1024 bytes, into out
// (17 bytes). Returns 0, or -1 on a read error.
int SCsignFile(FILE* f, char* out);

// ---- natives --------------------------------------------------------------

int SCcacheActivate(Mmachine* m);       // fun [] I
int SCisCacheActivated(Mmachine* m);    // fun [] I
int SCcacheClear(Mmachine* m);          // fun [] I
int SPrefinePartition(Mmachine* m);     // fun [S] S
int SPrefineNthPartition(Mmachine* m);  // fun [S I] S
int SPaddPartition(Mmachine* m);        // fun [S I] I
int SPremovePartition(Mmachine* m);     // fun [] I
int SPsetActivePartition(Mmachine* m);  // fun [S I] I
int SCmovecache(Mmachine* m);           // fun [S] S
int SCsendCapacity(Mmachine* m);
// Writes the string on top of the stack (when not nil) to the file name in
// the executable's directory (stand-alone) or the user files directory.
// Only a regular file (or none) is written; a failure is logged (mask 2).
int NSCsavefile(Mmachine* m, const char* fileName);

// The partition natives of the system package, in table order.
extern const NativeDefinition SPpartitionNatives[];
extern const int SPpartitionNativesCount;
