/*
 * Speaks text through piper on a thread of its own and posts audio, phoneme, viseme, text and tag
 * events. Callers put text in textBuffer and raise flags; cbThread pulls sentences from it,
 * speakSentence applies the tags and synthesises, and audioCallback posts the results. voiceLock_
 * guards the voice, textModeLock_ ties the text to its mode flags, and wakeMutex serves the
 * thread's waits. A voice must be loaded before Play starts anything, and Stop joins the thread
 * before piper is shut down.
 */
#include "plugins/speech/speech.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>

#include "plugins/speech/speech_events.h"
#include "plugins/speech/speech_tables.h"
#include "support/log.h"

namespace {

using Clock = std::chrono::steady_clock;
// How long added text without a sentence end may wait for more before it is spoken as it stands.
constexpr int64_t kFlushAfterMilliseconds = 2000;

bool isDirectory(const std::string& path)
{
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Cuts off fractions rather than rounding: 1.2345 seconds gives 1234.
int32_t millisecondsOf(double seconds) { return static_cast<int32_t>(seconds * 1000.0); }

// Bytes of `text` before `position` that lie outside brackets.
size_t plainBytesBefore(const std::string& text, size_t position)
{
  // The brackets themselves are not counted either: for "Hi [x]you" and position 6 the result is
  // 3. A position past the end counts the whole text.
  size_t n = 0;
  bool inTag = false;
  for (size_t i = 0; i < position && i < text.size(); ++i) {
    if (text[i] == '[') inTag = true;
    else if (text[i] == ']') inTag = false;
    else if (!inTag) ++n;
  }
  return n;
}

}  // namespace

Speech::Speech(std::string dataPath) : espeakDataPath(std::move(dataPath)) {}

Speech::~Speech()
{
  stopPiper();
  // Covers a thread that stopPiper did not join because no voice was loaded; destroying a joinable
  // std::thread ends the program.
  if (synthThread.joinable()) Stop();
  std::lock_guard<std::mutex> hold(voiceLock_);
  voice = piper::Voice();
  config.diacritizerModelPath.reset();
}

// ---- voices -----------------------------------------------------------------------------------

void Speech::startPiper()
{
  {
    // Empties what an earlier voice left behind, so that a speaker table, phoneme map or pause the
    // new description does not mention cannot carry over.
    std::lock_guard<std::mutex> hold(voiceLock_);
    config.phonemizerDataDir.clear();
    config.phonemizerEnabled = true;
    config.diacritizeText = false;
    config.diacritizerModelPath.reset();
    voice.configJson = nlohmann::json();
    voice.model.speakerCount = 0;
    voice.model.speakerIds.reset();
    voice.phonemize.phonemeSubstitutions.reset();
    voice.phonemize.phonemeIds.clear();
    voice.synthesis.phonemePauseSeconds.reset();
    voice.synthesis.speakerId.reset();
    voice.session = piper::ModelSession();
  }
  // Where the application ships no data, espeak-ng's own are used.
  config.phonemizerDataDir = isDirectory(espeakDataPath) ? espeakDataPath : std::string();
  try {
    piper::initialize(config);
  } catch (const std::runtime_error&) {
    MMechostr(2, "Speech piper initialization error, check data path plugins/piper/espeak-ng-data\n");
    return;
  }
  // A voice that does not load leaves a line naming the file and why.
  const std::string description = modelPath + ".json";
  // The lock guard lives inside this block, so a failed load releases voiceLock_ before the
  // handlers run. Each handler undoes the initialisation and returns with loaded still false,
  // which keeps Play from starting.
  try {
    std::optional<piper::SpeakerId> speaker = 0;
    std::lock_guard<std::mutex> hold(voiceLock_);
    piper::loadVoice(config, modelPath, description, voice, speaker, false);
  } catch (const piper::VoiceFileError& e) {
    MMechostr(2, "Speech voice %s : %s\n", e.path().c_str(), e.reason().c_str());
    piper::terminate(config);
    return;
  } catch (const std::exception& e) {
    // Anything else is in the description: its syntax, its values, its
    // espeak-ng voice.
    MMechostr(2, "Speech voice %s : %s\n", description.c_str(), e.what());
    piper::terminate(config);
    return;
  } catch (...) {
    MMechostr(2, "Speech voice %s : not loaded\n", modelPath.c_str());
    piper::terminate(config);
    return;
  }
  loaded = true;
  // Arabic text needs its vowel marks added first. The settings change only after the voice is
  // known, so piper is shut down and initialised again to take them up; if that fails the voice
  // still counts as loaded.
  if (voice.phonemize.espeakVoice == "ar") {
    config.diacritizeText = true;
    config.diacritizerModelPath = "plugins/piper/libtashkeel_model.ort";
    piper::terminate(config);
    try {
      piper::initialize(config);
    } catch (const std::runtime_error&) {
      MMechostr(2, "Speech piper initialization error, check data path plugins/piper/libtashkeel_model.ort\n");
    }
  }
  std::lock_guard<std::mutex> hold(voiceLock_);
  // A rate set while no voice was loaded was kept in rateScale alone; here it reaches the new
  // voice.
  voice.synthesis.lengthScale = rateScale;
}

// The thread has to be joined before terminate, since it may be in the middle of a synthesis that
// uses piper.
void Speech::stopPiper()
{
  if (loaded) {
    Stop();
    piper::terminate(config);
  }
  textBuffer.clear();
  loaded = false;
}

// The same path again does nothing when its voice is loaded and retries when it is not. A new path
// is remembered even if its load fails, so repeating the call tries it again. An empty path keeps
// the loaded voice.
void Speech::SetSpeechVoice(const std::string& path)
{
  if (path == modelPath) {
    if (path.empty() || loaded) return;
    startPiper();
  } else if (!path.empty()) {
    modelPath = path;
    if (loaded) stopPiper();
    startPiper();
  } else if (!loaded) {
    startPiper();  // the voice kept, loaded again
  }
}

void Speech::SetSpeechVoiceName(const std::string& name)
{
  if (modelPath.empty() || !loaded) return;
  std::lock_guard<std::mutex> hold(voiceLock_);
  // Models without a speaker table have nothing to choose from, and an unknown name leaves the
  // current speaker in place.
  if (!voice.model.speakerIds) return;
  auto it = voice.model.speakerIds->find(name);
  if (it != voice.model.speakerIds->end()) voice.synthesis.speakerId = it->second;
}

std::vector<std::string> Speech::GetVoices(int)
{
  std::vector<std::string> names;
  if (!loaded) return names;
  std::lock_guard<std::mutex> hold(voiceLock_);
  if (!voice.model.speakerIds) return names;
  // The table is keyed by name, so the pairs are turned round and sorted to return the names in
  // speaker id order.
  std::vector<std::pair<piper::SpeakerId, std::string>> byId;
  for (const auto& [name, id] : *voice.model.speakerIds) byId.emplace_back(id, name);
  std::stable_sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [id, name] : byId) names.push_back(std::move(name));
  return names;
}

// The first two letters of the espeak-ng voice name, so "en-us" gives "en"; the sentence splitting
// and preprocessing take this short form.
std::string Speech::getVoiceLanguage(const piper::Voice& v) { return v.phonemize.espeakVoice.substr(0, 2); }

void Speech::SetRateSpeech(int rate)
{
  rateScale = speech::lengthScaleOfRate(static_cast<float>(rate));
  if (!loaded) return;
  std::lock_guard<std::mutex> hold(voiceLock_);
  voice.synthesis.lengthScale = rateScale;
}

int Speech::GetRateSpeech() const { return static_cast<int>(std::lround((1.0f - rateScale.load()) * 10.0f)); }

int Speech::GetSpeechVoiceSampleRate()
{
  // The rate reported while no voice is loaded.
  if (!loaded) return 22050;
  std::lock_guard<std::mutex> hold(voiceLock_);
  return voice.synthesis.sampleRate;
}

float Speech::lengthScale()
{
  std::lock_guard<std::mutex> hold(voiceLock_);
  return voice.synthesis.lengthScale;
}

std::optional<piper::SpeakerId> Speech::speakerId()
{
  std::lock_guard<std::mutex> hold(voiceLock_);
  return voice.synthesis.speakerId;
}

// ---- text and control --------------------------------------------------------------------------

void Speech::wake()
{
  { std::lock_guard<std::mutex> hold(wakeMutex); }
  // The flags change outside wakeMutex, so the brief lock above is what prevents a lost wake: the
  // waiting thread has either not yet tested its condition, or is already asleep and hears this.
  wakeCondition.notify_one();
}

// Replaces whatever was waiting. newText makes the running pass give up its old text, and with
// append mode off the thread speaks the whole buffer without waiting for a sentence end. The
// changes are made under one lock so the thread cannot see the text without its mode.
void Speech::SetSpeechText(const std::string& text)
{
  {
    std::lock_guard<std::mutex> hold(textModeLock_);
    textBuffer.clear();
    textBuffer.append(text);
    newText = true;
    appendMode = false;
    textAdded = true;
  }
  wake();
}

// Appended text may stop in mid-sentence, so append mode tells the thread to wait for the rest
// before speaking an unfinished end.
void Speech::AddSpeechText(const std::string& text)
{
  {
    std::lock_guard<std::mutex> hold(textModeLock_);
    appendMode = true;
    textBuffer.append(text);
    textAdded = true;
  }
  wake();
}

// Resumes when paused and does nothing while already running. Otherwise it starts a new thread,
// after joining any earlier one, because assigning over a joinable std::thread ends the program.
void Speech::Play()
{
  if (!loaded) return;
  if (paused) {
    Pause(false);
    return;
  }
  if (!stopped) return;
  elapsedSeconds = 0;
  if (synthThread.joinable()) synthThread.join();
  // Must come before the thread starts, which returns at once if it finds stopped set.
  stopped = false;
  synthThread = std::thread([this] { cbThread(); });
}

// Ignored when stopped, and a second pause posts nothing again. Resuming clears the flag before
// the wake, so the waiting thread finds its condition met.
void Speech::Pause(bool pause)
{
  if (stopped) return;
  if (pause) {
    if (paused) return;
    paused = true;
    // Lips close while nothing is said.
    speechPost(SPEECH_VISEME_CB, this, nullptr);
    speechPostCode(SPEECH_PHONEME_CB, this, 0);
  } else {
    paused = false;
    wake();
  }
}

// stopped is set before paused is cleared: in the other order a paused thread could go on speaking
// for a moment. Not to be called from the synthesis thread, which cannot join itself.
void Speech::Stop()
{
  stopped = true;
  paused = false;
  wake();
  if (synthThread.joinable()) synthThread.join();
  elapsedSeconds = 0;
  textBuffer.clear();
}

// ---- the synthesis thread -----------------------------------------------------------------------

Speech::PassSettings Speech::saveSettings()
{
  // Taken at the start of a pass, so that settings changed by tags in the text end with that pass.
  std::lock_guard<std::mutex> hold(voiceLock_);
  const piper::SynthesisConfig& s = voice.synthesis;
  return {s.speakerId.value_or(0), s.lengthScale, s.noiseScale, s.noiseW, s.sentencePauseSeconds};
}

void Speech::restoreSettings(const PassSettings& saved)
{
  std::lock_guard<std::mutex> hold(voiceLock_);
  piper::SynthesisConfig& s = voice.synthesis;
  // Puts the speaker back only if the model has that many: with 4 speakers, ids up to 3 are
  // accepted. A model without a speaker table is left alone, as the saved 0 may only stand for no
  // speaker.
  if (voice.model.speakerIds && static_cast<piper::SpeakerId>(voice.model.speakerIds->size()) > saved.speakerId)
    s.speakerId = saved.speakerId;
  s.lengthScale = saved.lengthScale;
  s.noiseScale = saved.noiseScale;
  s.noiseW = saved.noiseW;
  s.sentencePauseSeconds = saved.sentencePauseSeconds;
}

std::string Speech::takeText()
{
  // Cleared before the take: text added after it raises the flag again.
  textAdded = false;
  return textBuffer.take();
}

// Each turn of the outer loop is one pass: wait out a pause, note the voice settings, speak what
// the buffer offers, restore the settings, then sleep until there is a reason to wake. The inner
// loop tries complete sentences first, then set text as a whole, then added text whose waiting
// time has run out.
void Speech::cbThread()
{
  for (;;) {
    if (stopped) return;
    {
      std::unique_lock<std::mutex> hold(wakeMutex);
      wakeCondition.wait(hold, [this] { return !paused || stopped; });
    }
    if (stopped) return;

    Clock::time_point t0 = Clock::now();
    const PassSettings saved = saveSettings();
    // Lowered before the buffer is read, so text set from here on raises it again and ends this
    // pass early.
    newText = false;
    std::string language;
    {
      std::lock_guard<std::mutex> hold(voiceLock_);
      language = getVoiceLanguage(voice);
    }

    while (!stopped && !newText) {
      std::string sentence = textBuffer.pullSentence(language);
      if (!sentence.empty()) {
        speakSentence(sentence);
        // Time spent speaking does not count against the wait for an unfinished sentence.
        t0 = Clock::now();
        continue;
      }
      bool flush = false;
      std::string all;
      {
        // Decided under the lock the adders hold: added text, which turns
        // append mode on, is never taken whole as if it had been set.
        std::lock_guard<std::mutex> hold(textModeLock_);
        if (!appendMode) {
          flush = true;
          all = takeText();
        }
      }
      if (flush) {
        if (!all.empty()) {
          all = speech::sanitizeBufferForFlush(all);
          if (!all.empty()) speakSentence(speech::preprocessSentence(all, language));
        }
        break;
      }
      // Text that arrived since the last look may complete the sentence, so the buffer is tried
      // again with the full waiting time.
      if (textAdded.exchange(false)) {
        t0 = Clock::now();
        continue;
      }
      // An unfinished sentence waits for its end, then is said as it is.
      const int64_t waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
      // Only the rest of the two seconds is waited: after 500 ms, another 1500. The timer restarts
      // with each addition, so slowly arriving text is not cut in the middle.
      const int64_t remaining = kFlushAfterMilliseconds - waited;
      if (remaining > 0) {
        std::unique_lock<std::mutex> hold(wakeMutex);
        const bool woken = wakeCondition.wait_until(hold, Clock::now() + std::chrono::milliseconds(remaining),
                                                    [this] { return wakeReason(); });
        hold.unlock();
        if (woken) {
          // A pause leaves the unfinished text in the buffer. As the buffer is not empty, no end
          // event is posted below.
          if (paused || stopped) break;
          if (textAdded.exchange(false)) {
            t0 = Clock::now();
            continue;
          }
          if (newText) break;
        }
      }
      all = takeText();
      if (!all.empty()) {
        all = speech::sanitizeBufferForFlush(all);
        // The cleaned text may show a sentence end after all. If one lies before the last byte,
        // only that sentence is spoken; if not, everything is spoken with its tags removed.
        const size_t end = speech::findSentenceEnd(all);
        if (end == speech::kNoSentenceEnd || end >= all.size()) {
          const std::string rest = speech::strtrim(speech::withoutTags(all));
          if (!rest.empty()) speakSentence(speech::preprocessSentence(rest, language));
        } else {
          speakSentence(speech::preprocessSentence(all.substr(0, end), language));
          // The tail goes back before anything added meanwhile.
          std::string later = textBuffer.take();
          textBuffer.append(all.substr(end) + later);
        }
      }
      if (textAdded.exchange(false)) {
        t0 = Clock::now();
        continue;
      }
      break;
    }

    restoreSettings(saved);
    // Speech has ended only when something was heard and nothing waits. Lowering started lets the
    // next text post a start event of its own.
    if (started && !textAdded && textBuffer.empty()) {
      speechPost(SPEECH_END_CB, this, nullptr);
      started = false;
    }
    std::unique_lock<std::mutex> hold(wakeMutex);
    wakeCondition.wait(hold, [this] { return wakeReason(); });
  }
}

// Synthesises one sentence as a single run. The callback posts audio and timings as piper delivers
// them; custom tags and the text with its duration follow once the length is known. An exception
// is logged and costs only this sentence, as the thread goes on with the next.
void Speech::speakSentence(const std::string& s)
{
  if (s.empty()) return;
  try {
    std::string plain;
    std::vector<speech::ParsedTag> custom;
    // The text of the segments is joined and synthesised after this loop, so settings from a
    // reserved tag apply to the whole sentence, even when the tag stands in its middle.
    for (const speech::ParsedSegment& segment : speech::parseTagsAndText(s)) {
      if (stopped || newText) break;
      while (paused && !stopped && !newText) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (stopped || newText) break;
      for (const speech::ParsedTag& tag : segment.tags) {
        bool reserved;
        {
          std::lock_guard<std::mutex> hold(voiceLock_);
          reserved = speech::applyReservedTag(tag, voice.synthesis, voice.model);
        }
        if (!reserved) custom.push_back(tag);
      }
      plain += segment.text;
    }
    // Tags without words need no synthesis; they are posted at once with the time reached so far.
    // Returning here also keeps the division by the length of plain below from meeting zero.
    if (speech::strtrim(plain).empty()) {
      for (const speech::ParsedTag& tag : custom)
        speechPostTag(SPEECH_CUSTOM_CB, this,
                      new SpeechCustomTag{tag.name, tag.value, millisecondsOf(elapsedSeconds)});
      return;
    }
    // Handed to audioCallback, which posts this text with the first audio of the sentence.
    sentenceText = plain;
    textPending = true;
    piper::SynthesisResult result;
    piper::Voice work;
    {
      // Synthesis works on a copy, so calls that read or change the voice need not wait until the
      // audio is done. A change made meanwhile is seen when the next sentence is copied.
      std::lock_guard<std::mutex> hold(voiceLock_);
      work.phonemize = voice.phonemize;
      work.synthesis = voice.synthesis;
      work.model = voice.model;
      work.session = voice.session;
    }
    piper::textToAudioWithData(config, work, plain, audioBuffer, phonemeTimings, result,
                               [this] { audioCallback(); });
    const double before = elapsedSeconds;
    double duration = result.audioSeconds;
    // The pause after the sentence counts as spoken time: 1.8 seconds of audio and a pause of 0.2
    // move the clock from 3.0 to 5.0.
    if (work.synthesis.sentencePauseSeconds != 0) duration += work.synthesis.sentencePauseSeconds;
    elapsedSeconds = before + duration;
    for (const speech::ParsedTag& tag : custom) {
      // Estimates when a tag is reached by its share of the plain bytes. With 3 of 6 bytes before
      // it, 2 seconds of audio and 10 seconds already spoken, the tag is placed at 11000 ms. The
      // closing pause is left out, since no text falls in it.
      const double share = static_cast<double>(plainBytesBefore(s, tag.position)) / static_cast<double>(plain.size());
      speechPostTag(SPEECH_CUSTOM_CB, this,
                    new SpeechCustomTag{tag.name, tag.value, millisecondsOf(before + share * result.audioSeconds)});
    }
    auto withDuration = std::make_unique<cbData>();
    withDuration->text = std::move(sentenceText);
    // A moved-from string has an unspecified value, so it is emptied explicitly; the callback
    // takes an empty text to mean nothing to post.
    sentenceText.clear();
    withDuration->milliseconds = millisecondsOf(duration);
    speechPost(SPEECH_TEXTEXT_CB, this, withDuration.release());
  } catch (const std::exception& e) {
    MMechostr(16, "%s\n", e.what());
  }
}

// Posts in a fixed order: phonemes one by one, their visemes as one list, the sentence text, the
// start event if speech was silent until now, and then the samples. The checks of stopped between
// the steps let a Stop cut the sequence short.
void Speech::audioCallback()
{
  if (!stopped && !phonemeTimings.empty()) {
    auto visemes = std::make_unique<cbData>();
    for (const auto& [phoneme, seconds] : phonemeTimings) {
      if (stopped) break;
      speechPostCode(SPEECH_PHONEME_CB, this, static_cast<int32_t>(phoneme));
      visemes->items.emplace_back(speech::visemeOf(phoneme), millisecondsOf(seconds));
    }
    if (!stopped) speechPost(SPEECH_VISEME_PRESTON_CB, this, visemes.release());
  }
  if (!stopped && textPending && !sentenceText.empty()) {
    auto text = std::make_unique<cbData>();
    text->text = sentenceText;
    speechPost(SPEECH_TEXT_CB, this, text.release());
  }
  // If piper calls back more than once for a sentence, the text goes out with the first call only.
  textPending = false;
  if (!started) {
    started = true;
    speechPost(SPEECH_START_CB, this, nullptr);
  }
  if (!stopped) {
    auto samples = std::make_unique<cbData>();
    samples->bytes.resize(audioBuffer.size() * 2);
    for (size_t i = 0; i < audioBuffer.size(); ++i) {
      // Splits each sample low byte first whatever the host: -2 is FFFE and is stored as FE, FF.
      // Going through the unsigned type keeps the shift free of sign bits.
      const uint16_t v = static_cast<uint16_t>(audioBuffer[i]);
      samples->bytes[2 * i] = static_cast<char>(v & 0xff);
      samples->bytes[2 * i + 1] = static_cast<char>(v >> 8);
    }
    speechPost(SPEECH_BUFFER_CB, this, samples.release());
  }
}
