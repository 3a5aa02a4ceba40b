/*
 * Routes records from worker threads to the one installed poster, or frees them and returns -1
 * when there is none. The event number alone tells what a record pointer is, so posting and
 * freeing depend on the numbers the load entry sets; until then they all stay at -1.
 */
#include "plugins/speech/speech_events.h"

#include <cstdint>

int SPEECH_START_CB = -1, SPEECH_END_CB = -1, SPEECH_WORD_CB = -1, SPEECH_TEXT_CB = -1,
    SPEECH_TEXTEXT_CB = -1, SPEECH_PHONEME_CB = -1, SPEECH_VISEME_CB = -1,
    SPEECH_VISEME_PRESTON_CB = -1, SPEECH_BUFFER_CB = -1, SPEECH_CUSTOM_CB = -1;
int RECOGNITION_END_CB = -1, RECOGNITION_TEXT_CB = -1, RECOGNITION_PARTIAL_TEXT_CB = -1,
    RECOGNITION_TEXTS_ALT_CB = -1, RECOGNITION_START_CB = -1;

SpeechEventState speechEvents;

void speechEventsReset()
{
  for (int* n : {&SPEECH_START_CB, &SPEECH_END_CB, &SPEECH_WORD_CB, &SPEECH_TEXT_CB,
                 &SPEECH_TEXTEXT_CB, &SPEECH_PHONEME_CB, &SPEECH_VISEME_CB,
                 &SPEECH_VISEME_PRESTON_CB, &SPEECH_BUFFER_CB, &SPEECH_CUSTOM_CB,
                 &RECOGNITION_END_CB, &RECOGNITION_TEXT_CB, &RECOGNITION_PARTIAL_TEXT_CB,
                 &RECOGNITION_TEXTS_ALT_CB, &RECOGNITION_START_CB})
    *n = -1;
  speechEvents = SpeechEventState{};
}

void speechFreeRecord(int event, void* record)
{
  // Without the range test, event -1 would match a SPEECH_PHONEME_CB still at -1 and a real cbData
  // would leak.
  if (event >= 0 && event == SPEECH_PHONEME_CB) return;
  if (event >= 0 && event == SPEECH_CUSTOM_CB)
    delete static_cast<SpeechCustomTag*>(record);
  else
    delete static_cast<cbData*>(record);
}

// Reverses the cast in speechPostCode: 97 travels as pointer value 0x61 and comes back as 97.
int32_t speechCodeOf(void* record) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(record)); }

// With no poster each form frees its own record.
int speechPost(int event, void* object, cbData* record)
{
  if (!speechEvents.post) {
    delete record;
    return -1;
  }
  return speechEvents.post(event, object, record);
}

int speechPostTag(int event, void* object, SpeechCustomTag* tag)
{
  if (!speechEvents.post) {
    delete tag;
    return -1;
  }
  return speechEvents.post(event, object, tag);
}

int speechPostCode(int event, void* object, int32_t codePoint)
{
  // Nothing to free here: the code point owns no memory.
  if (!speechEvents.post) return -1;
  return speechEvents.post(event, object, reinterpret_cast<void*>(static_cast<intptr_t>(codePoint)));
}
