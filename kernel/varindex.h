// Indexes beside the declaration lists, so that a lookup costs the same
// whatever the length of the list.
//
// The lists stay what scripts, natives and the loader see; an index only
// answers what the walk from the head would answer. Lists are immutable
// chains that grow at the head: a chain records, for every declaration made
// by Maddvar onto nil or onto the newest declaration of a chain, its block
// and its depth (0 for the last declaration of the list), and per name the
// depths holding it. A list is any declaration of a chain: its lookups see
// only the depths below its own, so an older head (a load that failed, a
// package unloaded, a list cut back) still answers as its walk does. A
// declaration added below the newest one of its chain cuts the chain there
// first; a list that is not indexed is walked.
//
// Block indices move in a collection: MVrelocate, called by the collector
// once the new places are known, moves them and drops the dead ones (always
// the newest part of a chain: a live declaration keeps every older one
// alive). The index of a machine is emptied when its tape is made or freed.
#pragma once
#include <cstdint>

struct Mmachine;

// Records that block `decl`, just made, heads a list whose next word is
// `next` and whose name is `name` (null: a name no lookup finds).
void MVadded(Mmachine* m, int32_t decl, int32_t next, const char* name);

// The answers of the walks when the list is indexed; MV_UNKNOWN when it is
// not, and the caller walks.
constexpr int32_t MV_UNKNOWN = -2;
// The first declaration called name from the head list (a declaration word),
// as a block index, -1 when none; typesOnly: among type declarations only.
int32_t MVsearch(Mmachine* m, int32_t list, const char* name, bool typesOnly);
// The number of declarations of the list.
int32_t MVcount(Mmachine* m, int32_t list);
// The declaration word n places after the head (0 the head), or nil.
int32_t MVnth(Mmachine* m, int32_t list, int n);

// Collector: block p now lives at forward(p), or died when it gives -1.
void MVrelocate(Mmachine* m, int32_t (*forward)(const Mmachine* m, int32_t p));
// Empties the index of a machine (a new or freed tape).
void MVforget(Mmachine* m);
