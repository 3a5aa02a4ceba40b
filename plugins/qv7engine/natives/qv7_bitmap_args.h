// The 2-D plug-in's bitmaps as natives read them: in place, and only when
// usable (the marker, a record block, pixels).
#pragma once
#include "plugins/bitmap_record.h"
#include "plugins/qv7engine/core/qv7_state.h"

// The record of a usable bitmap value; false for anything else.
inline bool QV7bitmapOf(Mmachine* m, int32_t value, ObjBitmapRecord& record)
{
  if (!ISREF(value)) return false;
  const int32_t p = OTOP(value);
  if (QV7ww.MMtype(m, p) != MM_VALUES || QV7ww.MMsize(m, p) < BITMAP_VALUE_WORDS ||
      QV7ww.MMfetch(m, p, 0) != ITOO(BITMAP_MARKER))
    return false;
  const int32_t block = QV7ww.MMfetch(m, p, 2);
  if (!ISREF(block) || QV7ww.MMtype(m, OTOP(block)) != MM_RAW || QV7ww.MMsize(m, OTOP(block)) < BITMAP_RECORD_WORDS)
    return false;
  record = bitmapRecordRead(QV7ww.MMstart(m, OTOP(block)));
  return record.pixelBytes() != nullptr;
}
