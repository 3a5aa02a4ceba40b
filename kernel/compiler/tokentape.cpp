#include "kernel/compiler/tokentape.h"

#include <cstring>

void TokenTape::start(const char* text)
{
  clear();
  text_ = text;
  textLength_ = text ? strlen(text) : 0;
  keeping_ = true;
}

void TokenTape::clear()
{
  // The memory goes too: a tape is as long as its package.
  std::vector<std::unique_ptr<Kept[]>>().swap(chunks_);
  count_ = 0;
  std::vector<Aside>().swap(aside_);
  text_ = nullptr;
  textLength_ = 0;
  keeping_ = false;
}

// A string is plain too when no backslash-newline was dropped from it.
void TokenTape::keepAside(const Lexer& lexer, int32_t mode)
{
  const Token& t = lexer.current;
  Kept k{t.span.startLine, t.span.startPosition, static_cast<uint16_t>(t.length), static_cast<uint8_t>(t.kind),
         static_cast<uint8_t>(mode), 1};
  const bool plain = text_ && lexer.input == text_ && t.span.endLine == t.span.startLine &&
                     t.span.endPosition == t.span.startPosition + t.length - 1 &&
                     memcmp(text_ + t.span.startPosition, t.text, static_cast<size_t>(t.length)) == 0;
  if (!plain) {
    k.plain = 0;
    k.startPosition = static_cast<int32_t>(aside_.size());
    aside_.push_back({std::string(t.text, static_cast<size_t>(t.length)), t.span});
  }
  push(k);
}

TextSpan TokenTape::spanOf(const Kept& k) const
{
  if (!k.plain) return aside_[static_cast<size_t>(k.startPosition)].span;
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
  if (i == 0 || count_ == 0) {
    lexer.resumeAt(0, 0);
    return;
  }
  const TextSpan s = spanOf(at((i < count_ ? i : count_) - 1));
  // The lexer ends a token with its position just past the last character
  // and its line that of the position.
  lexer.resumeAt(s.endPosition + 1, s.endLine);
}
