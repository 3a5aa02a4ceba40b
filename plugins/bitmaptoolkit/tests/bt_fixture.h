// The imaging toolkit in process: the 2-D plug-in and then "bitmaptoolkit"
// loaded in the harness's machine through recording function tables (its
// types, rows and log lines seen by the test), and script helpers that
// make bitmaps and read their bytes back.
#pragma once
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/ar_log.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/bitmaptoolkit.h"
#include "plugins/libos2d24/tests/os2d_bitmap_fixture.h"
#include "plugins/pixel_memory.h"

extern const PluginEntry kivoPlugin_bitmaptoolkit;

// `ObjBuff`, a type of the base package, which the harness does not load.
inline const NativeDefinition kBaseTypes[] = {{"ObjBuff", -3, nullptr, nullptr}};

class BtTest : public Os2dBitmap {
 protected:
  void SetUp() override
  {
    Os2dBitmap::SetUp();
    threads_ = cv::getNumThreads();
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "basetypes", 1, kBaseTypes), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    BTentry.reset();
    os2dRecord() = Os2dRecord();
    pluginRecord().rows.clear();
    pluginRecord().natives.clear();
    if (loadBt_) loadToolkit();
  }
  void loadToolkit()
  {
    ASSERT_EQ(loadPlugin(kivoPlugin_bitmaptoolkit.load), 0);
    clearOutput();
  }
  void TearDown() override
  {
    Os2dBitmap::TearDown();
    BTentry.reset();
    ArManager::Kill();
    ARlog().reset();
    PXregistry().reset();
    cv::setNumThreads(threads_);
  }

  // Loads one part of the toolkit again on an empty record, so that the
  // rows, types, packages and lines seen after it are that part's alone.
  int loadPartAlone(int (*load)(Mmachine*))
  {
    pluginRecord().rows.clear();
    os2dRecord() = Os2dRecord();
    clearOutput();
    return load(&m);
  }
  // The record holds one object type: that name, reflex count and flag.
  void expectOneType(const std::string& name, int reflexes, int flag)
  {
    ASSERT_EQ(os2dRecord().types.size(), 1u);
    EXPECT_EQ(os2dRecord().types[0].name, name);
    EXPECT_EQ(os2dRecord().types[0].reflexes, reflexes);
    EXPECT_EQ(os2dRecord().types[0].flag, flag);
  }

  // The lines of one mask, in order.
  std::vector<std::string> linesOf(int mask)
  {
    std::vector<std::string> out;
    for (const LoggedLine& l : lines())
      if (l.mask == mask) out.push_back(l.text);
    return out;
  }

  // ---- images kept on the stack, natives called directly -------------------------------------
  //
  // Every value a test keeps lives in a stack slot (the collector updates
  // it); script runs (value(), run()) reset the stack, so a test that keeps
  // values makes them here and runs no script after.

  // A new bitmap of 24 or 8 bits on the test's channel; its slot.
  int32_t makeBitmap(int bits, int width, int height)
  {
    MMpush(&m, ITOO(7));
    EXPECT_EQ(D2makeBitmap(&m, bits, width, height, nullptr), 0);
    return m.pp;
  }
  // Keeps a word; its slot.
  int32_t keep(int32_t word)
  {
    MMpush(&m, word);
    return m.pp;
  }
  int32_t at(int32_t slot) { return m.tapeEnd[slot]; }
  ObjBitmapRecord recordAt(int32_t slot)
  {
    ObjBitmapRecord r{};
    const D2bitmap b = D2bitmapOf(&m, at(slot));
    EXPECT_TRUE(b.present);
    if (b.present) r = b.r;
    return r;
  }
  // Calls a registered native on the words given (the first in the
  // result's place); its result. The stack is as it was before.
  int32_t call(const char* name, const std::vector<int32_t>& args)
  {
    const int32_t start = m.pp;
    for (int32_t a : args) MMpush(&m, a);
    lastStatus_ = native(name)(&m);
    EXPECT_EQ(m.pp, start - 1) << name << " leaves one result";
    const int32_t result = MMget(&m, 0);
    m.pp = start;
    return result;
  }
  // A pointer block holding p (an ObjBuff), kept; its slot.
  int32_t keepPointer(void* p)
  {
    EXPECT_EQ(ww.MMpushPointer(&m, p), 0);
    return m.pp;
  }
  void* pointerIn(int32_t word) { return ww.MMreadPointer(&m, word); }
  // A script array of floats (nil for NaN), kept; its slot.
  int32_t keepFloats(const std::vector<float>& values)
  {
    const int32_t p = MMmalloc(&m, static_cast<int32_t>(values.size()), MM_VALUES);
    EXPECT_GE(p, 0);
    for (size_t i = 0; i < values.size(); i++)
      MMstore(&m, p, static_cast<int32_t>(i), std::isnan(values[i]) ? NIL : FTOO(values[i]));
    return keep(PTOO(p));
  }
  // A square kernel as the script's array of rows (an empty row is nil).
  int32_t keepKernel(const std::vector<std::vector<float>>& rows)
  {
    std::vector<int32_t> slots;
    for (const std::vector<float>& r : rows) slots.push_back(r.empty() ? keep(NIL) : keepFloats(r));
    const int32_t p = MMmalloc(&m, static_cast<int32_t>(rows.size()), MM_VALUES);
    EXPECT_GE(p, 0);
    for (size_t i = 0; i < slots.size(); i++) MMstore(&m, p, static_cast<int32_t>(i), at(slots[i]));
    return keep(PTOO(p));
  }

  // Calls a native with only `room` heap words free and the tape kept from
  // growing (kept fillers take the rest), so its allocations fail from some
  // point on; the slot keeping its result.
  int32_t callWithRoom(int64_t room, const char* name, const std::vector<int32_t>& args)
  {
    const int limit = MAX_TAPE_SIZE;
    const int errorFlag = m.errorFlag;
    const int32_t base = m.pp;
    MMgc(&m);
    for (;;) {
      const int64_t free = static_cast<int64_t>(m.tapeSize) + m.pp - m.heapTop - m.margin;
      const int64_t filler = std::min<int64_t>(free - room - MM_HEADER - 1, MM_BLOCK_MAX);  // its slot takes a word
      if (filler < 0) break;
      keep(PTOO(MMmalloc(&m, static_cast<int32_t>(filler), MM_RAW)));
    }
    MAX_TAPE_SIZE = m.tapeSize;
    const int32_t result = call(name, args);
    MAX_TAPE_SIZE = limit;
    m.errorFlag = errorFlag;
    // The result takes the first slot, so no collection finds it unkept.
    if (m.pp == base) return keep(result);
    m.tapeEnd[m.pp = base - 1] = result;
    return m.pp;
  }

  bool loadBt_ = true;
  int threads_ = 1;
  int lastStatus_ = 0;
};
