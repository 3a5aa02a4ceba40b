// The tokens of a text's first pass, kept so that a later pass over the
// same text takes them instead of lexing it again.
//
// Invariant: the kept tokens are exactly those the lexer delivered from the
// start of the text, in order, each with the mode it was read in. A pass
// that asks for a token in another mode, or reads past the last kept one,
// goes on lexing from the end of the token before it: between tokens the
// lexer's whole state is the position and line after the last token, as
// characters it gave back are those of the text at that position.
// A failed token, and one whose reading logged a note, is never kept: the
// tape stops before it, so a later pass reads it again and logs the same.
//
// A big text is read ahead: another thread lexes it in normal mode into the
// tape while the first pass takes the tokens as a later pass would. Until
// that reader is done it alone adds tokens, and a pass sees only those
// below `visible_`. It stops before any token it cannot keep plain (it logs
// nothing), and the pass lexes from there itself.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/compiler/lexer.h"

class TokenTape {
 public:
  TokenTape() = default;
  ~TokenTape() { clear(); }
  TokenTape(const TokenTape&) = delete;
  TokenTape& operator=(const TokenTape&) = delete;

  // Empties the tape and keeps the tokens delivered from now on.
  void start(const char* text);
  // The same, and another thread starts reading the text ahead into the
  // tape. False when no thread could be started: the tape is as after start.
  bool startAhead(const char* text);
  // Empties the tape and keeps nothing.
  void clear();
  // No token after the kept ones is kept.
  void stop() { keeping_ = false; }
  bool keeping() const { return keeping_; }
  // The tokens a pass may take.
  size_t size() const { return visible_; }

  // True while the text is read ahead: the pass takes, keeps nothing.
  bool readingAhead() const { return ahead_ != nullptr; }
  // Makes the tokens read ahead since visible, waiting for them while the
  // reader goes on. False once it has ended and every token it read is
  // visible: the thread is gone then, and the pass lexes on and keeps.
  bool awaitAhead();
  // Ends the reading ahead, keeping the first `kept` tokens at most.
  void stopAhead(size_t kept);
  // True when the lexer's current token is kept token i, read in another
  // mode: its kind, span and text. The tape then holds it as read in the
  // lexer's mode.
  bool takeInMode(const Lexer& lexer, size_t i);

  // Keeps the lexer's current token, read in mode. Every token but a
  // string is its span of the text as the lexer read it (what it gave back
  // is the text's own characters): on one line, it is kept plain.
  void keep(const Lexer& lexer, int32_t mode)
  {
    const Token& t = lexer.current;
    if (t.kind == kTokenString || t.span.endLine != t.span.startLine ||
        t.span.endPosition != t.span.startPosition + t.length - 1 || lexer.input != text_)
      keepAside(lexer, mode);
    else
      push(plainKept(t, mode));
    visible_ = count_;
  }
  // Makes kept token i the lexer's current token when it was read in the
  // lexer's mode; false, and nothing changed, otherwise.
  bool deliver(Lexer& lexer, size_t i) const
  {
    if (i >= visible_ || (at(i).tag & kModeBits) != lexer.mode) return false;
    const Kept& k = at(i);
    if (!(k.tag & kPlain)) return deliverAside(lexer, k);
    place(lexer.current, k, (k.tag & kShort) ? kShortCopy : k.length);
    return true;
  }
  // The same for a plain kept token of at most kShortCopy bytes only, most
  // tokens: it calls nothing. False, and nothing changed, for any other.
  bool deliverShort(Lexer& lexer, size_t i) const
  {
    if (i >= visible_) return false;
    const Kept& k = at(i);
    if (k.tag != (static_cast<uint32_t>(lexer.mode) | kPlain | kShort)) return false;
    // The tape and the text are read in order, the tape written by the
    // reader's thread: asked for ahead, they arrive before they are read.
    __builtin_prefetch(&k + 16);
    __builtin_prefetch(text_ + k.startPosition + 192);
    place(lexer.current, k, kShortCopy);
    return true;
  }
  // Puts the lexer just after kept token i - 1 (at the start for 0), with
  // no current token, to read token i itself.
  void resume(Lexer& lexer, size_t i) const;

 private:
  // A plain token's text is its span of the source, on one line: its end
  // is its start plus its length (a token's text is shorter than
  // kTokenTextSize, so it fits 16 bits). Any other token keeps its text and
  // span aside, and `startPosition` is their index. Twelve bytes a token:
  // a big package's tape is millions of them.
  struct Kept {
    int32_t startLine;
    int32_t startPosition;
    uint16_t length;
    uint8_t kind;
    uint8_t tag;  // the mode it was read in, kPlain and kShort
  };
  static_assert(kTokenTextSize <= 65536, "a token's length fits Kept::length");
  // A short token's text is copied as a fixed 16 bytes, two moves where a
  // copy of its length is a call: the text has the 16 bytes to read, and a
  // token's text has room for them. Told when it is kept, so that a pass
  // tests one byte for most tokens.
  static constexpr uint8_t kModeBits = 0x3f, kPlain = 0x40, kShort = 0x80;
  static_assert(Lexer::kModeComponent <= kModeBits && Lexer::kModeLine <= kModeBits, "a mode fits its bits");
  struct Aside {
    std::string text;
    TextSpan span;
  };
  // The tokens are kept in chunks that never move: a tape as long as a big
  // package grows without copying what it holds (each copy to fresh memory
  // costs the page faults of the new block as well).
  static constexpr size_t kChunk = 4096;
  static constexpr size_t kShortCopy = 16;
  static_assert(kShortCopy < kTokenTextSize, "a token's text holds a short copy");
  const Kept& at(size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  // Token t kept plain, read in mode.
  Kept plainKept(const Token& t, int32_t mode) const
  {
    const bool isShort = t.length <= static_cast<int32_t>(kShortCopy) &&
                         static_cast<size_t>(t.span.startPosition) + kShortCopy <= textLength_;
    return {t.span.startLine, t.span.startPosition, static_cast<uint16_t>(t.length), static_cast<uint8_t>(t.kind),
            static_cast<uint8_t>(mode | kPlain | (isShort ? kShort : 0))};
  }
  // Makes k the token t, copying `bytes` of the text from its start. The
  // entry is read once: the text's bytes are chars, which may alias it.
  void place(Token& t, const Kept& entry, size_t bytes) const
  {
    const Kept k = entry;
    char* text = t.text;
    memcpy(text, text_ + k.startPosition, bytes);
    text[k.length] = 0;
    t.kind = k.kind;
    t.length = k.length;
    t.span = {k.startLine, k.startPosition, k.startLine, k.startPosition + k.length - 1};
  }
  void push(const Kept& k)
  {
    if (count_ % kChunk == 0) chunks_.push_back(newChunk());
    chunks_.back()[count_ % kChunk] = k;
    count_++;
  }
  // A chunk from the newest slab, mapping a new one when it is used up;
  // std::bad_alloc when no memory can be mapped.
  Kept* newChunk();
  TextSpan spanOf(const Kept& k) const;
  // Kept plain as k when the token is its span of the text.
  bool plainOf(const Lexer& lexer, int32_t mode, Kept* k) const;
  void keepAside(const Lexer& lexer, int32_t mode);
  bool deliverAside(Lexer& lexer, const Kept& k) const;
  struct Ahead;
  void readAhead(Ahead* ahead);  // the reader's thread
  void truncate(size_t count);

  const char* text_ = nullptr;
  size_t textLength_ = 0;  // strlen(text_)
  bool keeping_ = false;
  // The whole chunk table is made before reading ahead: the reader fills
  // its slots, and the pointers a pass reads never move.
  std::vector<Kept*> chunks_;
  // The chunks' memory: slabs mapped whole, each twice the chunks of the one
  // before up to kSlabChunksMost, and kept until the tape is emptied. Taken
  // from malloc a chunk at a time, they would grow the reader's arena by
  // one mprotect every few chunks, each waiting for the page faults of
  // every other thread of the process (the tape's filler holds them for a
  // whole slice).
  static constexpr size_t kSlabChunksMost = 64;
  struct Slab {
    void* base;
    size_t bytes;
  };
  std::vector<Slab> slabs_;
  size_t slabUsed_ = 0;  // chunks taken from the newest slab
  size_t slabChunks_ = 0;  // chunks of the newest slab
  size_t count_ = 0;    // kept tokens; not counted while read ahead
  size_t visible_ = 0;  // the tokens a pass takes
  std::vector<Aside> aside_;

  // The reader's side, on cache lines of its own: the pass reads the
  // fields above on every token.
  struct alignas(64) Ahead {
    std::thread thread;
    // `shown` tokens are there, and `done` once the reader ends; `signals`
    // changes when a pass that waits for `wanted` tokens (0: none waits)
    // has them, or at the end, and a waiting pass waits on it.
    std::atomic<size_t> shown{0};
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::atomic<size_t> wanted{0};
    std::atomic<uint32_t> signals{0};
  };
  std::unique_ptr<Ahead> ahead_;
};
