// The pages under a machine's tape: made, grown and given back.
//
// On Linux a tape is an anonymous mapping of its own whose start is a
// multiple of 2 MiB. Growth extends it in place when the addresses after it
// are free, and otherwise moves its pages (never their contents) to a fresh
// place of the same alignment, so that a page table entry covering 2 MiB
// moves whole. A tape that grew is advised to the kernel for huge pages: the
// heap is walked by every allocation and by each pass of the collector,
// and with 4 KiB pages a large tape misses the TLB at every page of 1,024
// words; a tape that never grew (an idle machine) keeps its small pages.
// Under AddressSanitizer the tape is a malloc'd block, so that a word read
// past its end is reported; off Linux it is one too.
#pragma once
#include <cstddef>
#include <cstdint>

// Whether tapes are mappings of their own here (else malloc'd blocks).
extern const bool MTmapped;
// The span a mapped tape's start is a multiple of: a huge page on x86-64,
// and on AArch64 and armhf (LPAE) with 4 KiB pages, which the kernel maps
// or moves whole only at such an address.
constexpr uintptr_t MT_ALIGNMENT = uintptr_t(2) << 20;

// A tape of `bytes` bytes, or null.
int32_t* MTmap(size_t bytes);
// The tape of `oldBytes` grown to `newBytes` (more), with every old word
// kept; its new address, or null with the old tape left as it was.
int32_t* MTgrow(int32_t* tape, size_t oldBytes, size_t newBytes);
// Gives back a tape of `bytes` bytes (null: nothing).
void MTunmap(int32_t* tape, size_t bytes);
