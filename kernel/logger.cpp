/*
 * Script functions that append sentences to a log file named after the current day. Opening a log
 * writes a start line and builds a record holding the name, mask, interval and time of the last
 * time line; the other functions take that record as an argument. No file stays open between
 * calls: each write works out the name again, so a log moves to a new file when the day changes.
 */
#include "kernel/logger.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/package.h"
#include "kernel/partition.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/files.h"

namespace {

// The words of the local-time text of t ("Thu Mar  7 14:05:09 2024"),
// split at blanks and control characters.
std::vector<std::string> timeWords(time_t t)
{
  struct tm local;
  char text[64] = {};
  if (localtime_r(&t, &local)) asctime_r(&local, text);
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text;; p++) {
    if (*p == 0 || static_cast<unsigned char>(*p) <= ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == 0) break;
    } else {
      word += *p;
    }
  }
  while (words.size() < 4) words.emplace_back();
  return words;
}

// The file of a log at the time of these words, opened for appending; null
// when it cannot be placed or opened.
FILE* openLogFile(const std::string& name, const std::vector<std::string>& words)
{
  // For "Thu Mar  7 14:05:09 2024" and the name "app" this gives "app.Mar7". The year is not part
  // of it.
  const std::string file = name + "." + words[1] + words[2];
  char path[SP_PATH_MAX] = {};
  if (SPaddfile(Firstpack, file.c_str(), nullptr, path) != 0) return nullptr;
  return kivo_fopen(path, "ab");
}

// Replaces the n arguments by v.
int answer(Mmachine* m, int n, int32_t v)
{
  // The stack grows downwards: with n = 3, raising pp by 2 leaves one slot, which takes the
  // result.
  m->pp += n - 1;
  MMset(m, 0, v);
  return 0;
}

// Times are script integers: seconds since 1970 wrapped to 31 bits, the
// same way on every target, so differences stay right.
int32_t scriptTime(time_t t) { return OTOI(ITOO(static_cast<int32_t>(static_cast<int64_t>(t)))); }

// The size test keeps the LOG_ fields within the tuple, and runs only once w is known to be one.
bool isRecord(Mmachine* m, int32_t w) { return SCisTuple(m, w) && MMsize(m, OTOP(w)) >= LOG_SIZE; }

}  // namespace

int LOGopenlog(Mmachine* m)
{
  const int32_t interval = MMget(m, 0), mask = MMget(m, 1);
  bool ok = false;
  const std::string name(SCstringView(m, MMget(m, 2), &ok));
  if (!ok || mask == NIL || interval == NIL) return answer(m, 3, NIL);
  const time_t now = time(nullptr);
  FILE* f = openLogFile(name, timeWords(now));
  if (!f) return answer(m, 3, NIL);
  static const char started[] = "************ STARTED\n";
  fwrite(started, 1, sizeof started - 1, f);
  fclose(f);
  // Building the record takes several pushes; if one fails, the saved pp removes those already
  // made.
  const int32_t pp = MMgetPP(m);
  if (Mpushstrblocn(m, name.data(), static_cast<int32_t>(name.size())) < 0 || MMpush(m, mask) < 0 ||
      MMpush(m, interval) < 0 || MMpush(m, ITOO(scriptTime(now))) < 0 || MMpush(m, ITOO(LOG_SIZE)) < 0 ||
      MBdeftab(m) < 0) {
    MMsetPP(m, pp);
    return -1;
  }
  const int32_t record = MMpull(m);
  return answer(m, 3, record);
}

int LOGsetlogmask(Mmachine* m)
{
  // Pulling the mask leaves the record on top, where it stays as the result. A nil mask is stored
  // too, and makes LOGlogsentence answer nil.
  const int32_t mask = MMpull(m);
  const int32_t record = MMget(m, 0);
  if (!isRecord(m, record)) {
    MMset(m, 0, NIL);
    return 0;
  }
  MMstore(m, OTOP(record), LOG_MASK, mask);
  return 0;
}

int LOGgetlogmask(Mmachine* m)
{
  const int32_t record = MMget(m, 0);
  MMset(m, 0, isRecord(m, record) ? MMfetch(m, OTOP(record), LOG_MASK) : NIL);
  return 0;
}

// Answers 1 when the sentence was written, 0 when the file could not be opened, 2 when the mask
// filters it out, and nil for unusable arguments or a record with a nil field.
int LOGlogsentence(Mmachine* m)
{
  const int32_t level = MMget(m, 0), record = MMget(m, 2);
  bool ok = false;
  const std::string text(SCstringView(m, MMget(m, 1), &ok));
  if (!ok || level == NIL || !isRecord(m, record)) return answer(m, 3, NIL);
  const int32_t* r = MMstart(m, OTOP(record));
  bool named = false;
  const std::string name(SCstringView(m, r[LOG_NAME], &named));
  if (!named || r[LOG_MASK] == NIL || r[LOG_INTERVAL] == NIL || r[LOG_LAST] == NIL) return answer(m, 3, NIL);
  // Level and mask need one bit in common: with mask 5, level 4 is written and level 2 is not.
  if ((OTOI(r[LOG_MASK]) & OTOI(level)) == 0) return answer(m, 3, ITOO(2));
  const time_t now = time(nullptr);
  const std::vector<std::string> words = timeWords(now);
  FILE* f = openLogFile(name, words);
  if (!f) return answer(m, 3, ITOO(0));
  // Nothing was allocated since r was read.
  const int32_t stamp = scriptTime(now);
  // The sum is taken in 64 bits so it cannot overflow. With last 1000 and interval 60, a time line
  // appears from 1061 on, not at 1060. LOG_LAST moves only when such a line is written, so the
  // interval runs from the last time line, not the last sentence.
  if (static_cast<int64_t>(OTOI(r[LOG_LAST])) + OTOI(r[LOG_INTERVAL]) < stamp) {
    fprintf(f, "%s %s %s\n", words[1].c_str(), words[2].c_str(), words[3].c_str());
    MMstore(m, OTOP(record), LOG_LAST, ITOO(stamp));
  }
  fprintf(f, "%s\n", text.c_str());
  fclose(f);
  return answer(m, 3, ITOO(1));
}

int KIVOloadlogger(Mmachine* m)
{
  // The four arrays are parallel: an entry added to one needs its counterpart at the same index in
  // the others, and the count passed below raised.
  static const char* const names[] = {"_openlog", "_setlogmask", "_getlogmask", "_logsentence", "Logfile"};
  static const NativeFunction functions[] = {LOGopenlog, LOGsetlogmask, LOGgetlogmask, LOGlogsentence, nullptr};
  static const int argcs[] = {3, 2, 1, 3, -3};
  static const char* const types[] = {"fun [S I I] Logfile", "fun [Logfile I] Logfile", "fun [Logfile] I",
                                      "fun [Logfile S I] I", nullptr};
  return PKhardpak(m, "logger.pkg", 5, names, functions, argcs, types);
}
