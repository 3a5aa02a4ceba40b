// Event numbers of the speech plug-in and the records its two worker
// threads hand to the event hooks. The load entry sets the numbers; a
// posted record belongs to whoever receives it from then on.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern int SPEECH_START_CB, SPEECH_END_CB, SPEECH_WORD_CB, SPEECH_TEXT_CB,
    SPEECH_TEXTEXT_CB, SPEECH_PHONEME_CB, SPEECH_VISEME_CB,
    SPEECH_VISEME_PRESTON_CB, SPEECH_BUFFER_CB, SPEECH_CUSTOM_CB;
extern int RECOGNITION_END_CB, RECOGNITION_TEXT_CB, RECOGNITION_PARTIAL_TEXT_CB,
    RECOGNITION_TEXTS_ALT_CB, RECOGNITION_START_CB;

struct pTextRec {
  std::string text;
  float confidence = 0.f;
};

struct cbData {
  std::vector<std::pair<std::string, int32_t>> items;
  std::string text;
  std::vector<pTextRec*> alternatives;  // owned
  std::string bytes;
  int32_t milliseconds = 0;

  cbData() = default;
  cbData(const cbData&) = delete;
  cbData& operator=(const cbData&) = delete;
  ~cbData()
  {
    for (pTextRec* r : alternatives) delete r;
  }
};

struct SpeechCustomTag {
  std::string name;
  std::string value;
  int32_t milliseconds = 0;
};

// How the worker threads post: (event, object address, record). The record
// is a cbData, a SpeechCustomTag for SPEECH_CUSTOM_CB, the phoneme's code
// point itself (as a pointer-sized integer) for SPEECH_PHONEME_CB, and null
// for the events without one. The plug-in installs the kernel's poster at
// load; tests install their own. With none installed the record is freed
// here, so nothing leaks.
using SpeechPostFn = int (*)(int event, void* object, void* record);
struct SpeechEventState {
  SpeechPostFn post = nullptr;
};
extern SpeechEventState speechEvents;
void speechEventsReset();  // numbers back to -1, no poster
int speechPost(int event, void* object, cbData* record);
int speechPostTag(int event, void* object, SpeechCustomTag* tag);
int speechPostCode(int event, void* object, int32_t codePoint);
// Frees what a record posted under this event is.
void speechFreeRecord(int event, void* record);
// The code point a phoneme event's record stands for.
int32_t speechCodeOf(void* record);
