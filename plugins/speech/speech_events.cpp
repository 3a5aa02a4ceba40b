#include "plugins/speech/speech_events.h"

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

int speechPost(int event, void* object, cbData* record)
{
  SpeechPostFn post = speechEvents.post;
  if (!post) {
    delete record;
    return -1;
  }
  return post(event, object, record);
}
