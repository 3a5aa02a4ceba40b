#include "kernel/compiler/tokentape.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include <sys/mman.h>

void TokenTape::start(const char* text)
{
  clear();
  text_ = text;
  textLength_ = text ? strlen(text) : 0;
  keeping_ = true;
}

void TokenTape::clear()
{
  stopAhead(0);
  // The memory goes too: a tape is as long as its package.
  std::vector<Kept*>().swap(chunks_);
  for (const Slab& slab : slabs_) munmap(slab.base, slab.bytes);
  std::vector<Slab>().swap(slabs_);
  slabUsed_ = slabChunks_ = 0;
  count_ = 0;
  visible_ = 0;
  std::vector<Aside>().swap(aside_);
  text_ = nullptr;
  textLength_ = 0;
  keeping_ = false;
}

// A string is plain too when no backslash-newline was dropped from it.
bool TokenTape::plainOf(const Lexer& lexer, int32_t mode, Kept* k) const
{
  const Token& t = lexer.current;
  *k = plainKept(t, mode);
  return text_ && lexer.input == text_ && t.span.endLine == t.span.startLine &&
         t.span.endPosition == t.span.startPosition + t.length - 1 &&
         memcmp(text_ + t.span.startPosition, t.text, static_cast<size_t>(t.length)) == 0;
}

void TokenTape::keepAside(const Lexer& lexer, int32_t mode)
{
  Kept k;
  if (!plainOf(lexer, mode, &k)) {
    const Token& t = lexer.current;
    k.tag = static_cast<uint8_t>(mode);
    k.startPosition = static_cast<int32_t>(aside_.size());
    aside_.push_back({std::string(t.text, static_cast<size_t>(t.length)), t.span});
  }
  push(k);
}

TextSpan TokenTape::spanOf(const Kept& k) const
{
  if (!(k.tag & kPlain)) return aside_[static_cast<size_t>(k.startPosition)].span;
  return {k.startLine, k.startPosition, k.startLine, k.startPosition + k.length - 1};
}

bool TokenTape::deliverAside(Lexer& lexer, const Kept& k) const
{
  const Aside& a = aside_[static_cast<size_t>(k.startPosition)];
  Token& t = lexer.current;
  t.kind = k.kind;
  t.length = static_cast<int32_t>(a.text.size());
  memcpy(t.text, a.text.c_str(), a.text.size() + 1);
  t.span = a.span;
  return true;
}

void TokenTape::resume(Lexer& lexer, size_t i) const
{
  if (i == 0 || visible_ == 0) {
    lexer.resumeAt(0, 0);
    return;
  }
  const TextSpan s = spanOf(at((i < visible_ ? i : visible_) - 1));
  // The lexer ends a token with its position just past the last character
  // and its line that of the position.
  lexer.resumeAt(s.endPosition + 1, s.endLine);
}

TokenTape::Kept* TokenTape::newChunk()
{
  if (slabUsed_ == slabChunks_) {
    const size_t chunks = slabChunks_ == 0 ? 1 : std::min(2 * slabChunks_, kSlabChunksMost);
    const size_t bytes = chunks * kChunk * sizeof(Kept);
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    try {
      slabs_.push_back(Slab{base, bytes});
    } catch (...) {
      munmap(base, bytes);
      throw;
    }
    slabChunks_ = chunks;
    slabUsed_ = 0;
  }
  Kept* chunk = static_cast<Kept*>(slabs_.back().base) + slabUsed_ * kChunk;
  slabUsed_++;
  return chunk;
}

// ---- reading ahead ----------------------------------------------------------

// Tokens are shown in batches: a pass that catches up with the reader
// waits for the next batch rather than for each token.
static constexpr size_t kShowBatch = 64;
// A pass that caught up waits until the reader is this far ahead again:
// woken for every batch, a pass behind a slow reader would take a wait
// and a wake (a system call on each side) every few batches.
static constexpr size_t kCatchUp = 16 * kShowBatch;

bool TokenTape::startAhead(const char* text)
{
  start(text);
  // Every token but the end takes a character at least, and the reader
  // stops after the end.
  chunks_.resize((textLength_ + 1) / kChunk + 1);
  ahead_ = std::make_unique<Ahead>();
  try {
    ahead_->thread = std::thread([this, a = ahead_.get()] { readAhead(a); });
  } catch (const std::system_error&) {
    ahead_.reset();
    chunks_.clear();
    return false;
  }
  return true;
}

// Writes only the chunks and `a`: the tape's own fields are the pass's.
void TokenTape::readAhead(Ahead* a)
{
  Kept** table = chunks_.data();
  const size_t room = chunks_.size() * kChunk;
  // Stored, then the wanted count read, both sequentially consistent, as
  // the pass stores what it wants and then reads `shown`: one of the two
  // sees the other, so a pass never waits for a count already shown.
  auto show = [a](size_t count, bool done) {
    a->shown.store(count);
    if (done) a->done.store(true);
    const size_t wanted = a->wanted.load();
    if (!done && (wanted == 0 || count < wanted)) return;
    a->signals.fetch_add(1, std::memory_order_release);
    a->signals.notify_one();
  };
  size_t n = 0;
  try {
    Lexer lexer(text_);
    lexer.silent = true;
    while (n < room && !a->cancel.load(std::memory_order_relaxed)) {
      const int32_t notes = lexer.notes;
      lexer.advance();
      Kept k;
      // A failed token, one that logged a note and one kept aside are the
      // pass's to read.
      if (lexer.error || lexer.notes != notes || !plainOf(lexer, Lexer::kModeNormal, &k)) break;
      if (n % kChunk == 0) table[n / kChunk] = newChunk();
      table[n / kChunk][n % kChunk] = k;
      ++n;
      if (k.kind == kTokenEnd) break;
      if (n % kShowBatch == 0) show(n, false);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the pass lexes on from the last token shown.
  }
  show(n, true);
}

bool TokenTape::awaitAhead()
{
  if (!ahead_) return false;
  Ahead& a = *ahead_;
  for (;;) {
    // The signal is read first: one given after it wakes the wait below.
    const uint32_t signal = a.signals.load(std::memory_order_acquire);
    const bool done = a.done.load(std::memory_order_acquire);
    const size_t shown = a.shown.load(std::memory_order_acquire);
    if (shown > visible_) {
      visible_ = shown;
      return true;
    }
    if (done) {
      stopAhead(shown);
      return false;
    }
    const size_t wanted = visible_ + kCatchUp;
    a.wanted.store(wanted);
    if (a.shown.load() >= wanted || a.done.load()) continue;
    a.signals.wait(signal, std::memory_order_acquire);
  }
}

void TokenTape::stopAhead(size_t kept)
{
  if (!ahead_) return;
  ahead_->cancel.store(true, std::memory_order_relaxed);
  ahead_->thread.join();
  const size_t shown = ahead_->shown.load(std::memory_order_relaxed);
  ahead_.reset();
  truncate(kept < shown ? kept : shown);
}

void TokenTape::truncate(size_t count)
{
  count_ = visible_ = count;
  chunks_.resize((count + kChunk - 1) / kChunk);
}

bool TokenTape::takeInMode(const Lexer& lexer, size_t i)
{
  if (i >= visible_) return false;
  Kept& k = chunks_[i / kChunk][i % kChunk];
  Kept now;
  if (!(k.tag & kPlain) || !plainOf(lexer, lexer.mode, &now) || now.kind != k.kind ||
      now.startLine != k.startLine || now.startPosition != k.startPosition || now.length != k.length)
    return false;
  k.tag = now.tag;
  return true;
}
