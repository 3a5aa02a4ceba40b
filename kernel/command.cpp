#include "kernel/command.h"

#include <cstring>
#include <utility>

#include "kernel/channel.h"
#include "kernel/compiler/lexer.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/vm/interpreter.h"
#include "support/log.h"
#include "support/numconv.h"

static const char* const kSource = "command.cpp";

Script::Script(Mmachine* machine, const char* text) : m_(machine), own_(text ? text : ""), text_(own_.c_str()) {}
Script::Script(Mmachine* machine, std::string&& text) : m_(machine), own_(std::move(text)), text_(own_.c_str()) {}
Script::Script(Mmachine* machine, InPlace text) : m_(machine), text_(text.text ? text.text : "") {}

// The text of a name string, never read past its block; empty for nil.
static std::string nameText(Mmachine* m, int32_t word)
{
  if (!ISREF(word)) return std::string();
  const char* s = reinterpret_cast<const char*>(MMstart(m, OTOP(word)));
  return std::string(s, strnlen(s, static_cast<size_t>(MMsize(m, OTOP(word))) * sizeof(int32_t)));
}

static bool endsLine(const Token& t) { return t.kind == kTokenNewline || t.kind == kTokenEnd; }

int Script::execute(bool dropResults)
{
  Mmachine* const m = m_;
  Lexer lx(text_);
  lx.mode = Lexer::kModeLine;
  lx.stringsInPlace = true;  // each string is decoded from the line at once
  const int32_t base = m->pp;
  auto fail = [m, base](int code) {
    m->pp = base;
    return code;
  };
  // A skipped line: everything this run left goes, and nil stands for it.
  auto skip = [&]() -> int {
    lx.printPosition(lx.current);
    MMechostr(4, "(!) Function call was skipped since it could not be resolved\n");
    m->pp = base;
    if (!endsLine(lx.current)) lx.discardLine();
    return dropResults ? 0 : MMpush(m, NIL);
  };

  for (;;) {
    Token& t = lx.next();
    // A comment left open reaches the end of the text and leaves the token
    // before it as it was, which must not be taken again.
    if (t.kind == kTokenEnd || lx.error == kLexOpenComment) return 0;
    if (t.kind == kTokenNewline) continue;
    if (t.kind != kTokenName) {
      if (skip() < 0) return fail(-1);
      continue;
    }
    const std::string name = t.text;
    const int32_t chn = MMgetglobal(m, MM_GLOBAL_CHANNEL);
    if (!ISREF(chn)) {
      MMechostr(2, "(!) Environment is null\n");
      m->pp = base;
      return merrlog(__LINE__, kSource, MERRSYN);
    }
    if (receiverOnly_ && name.compare(0, 2, "__") != 0) {
      MMechostr(4, "(!) '%s' is not a receiver of channel messages\n", name.c_str());
      if (skip() < 0) return fail(-1);
      continue;
    }
    const int32_t def = Msearchinpak(m, MMfetch(m, OTOP(chn), 1), name.c_str());
    if (def < 0) {
      MMechostr(4, "(!) Function '%s' is not defined in channel environment\n", name.c_str());
      if (skip() < 0) return fail(-1);
      continue;
    }
    const int argc = OTOI(MMfetch(m, def, VAR_KIND));
    if (argc < 0) {
      MMechostr(4, "(!) '%s' is not a function\n", name.c_str());
      if (skip() < 0) return fail(-1);
      continue;
    }
    const std::string typeText = nameText(m, MMfetch(m, def, VAR_TYPE));
    Lexer types(typeText.c_str());
    types.next();  // fun
    types.next();  // [
    if (MMpush(m, PTOO(def)) < 0) return fail(-1);
    const int32_t defSlot = m->pp;

    bool resolved = true;
    for (int i = 1; i <= argc && resolved; i++) {
      Token& a = lx.next();
      const char* given = nullptr;  // nil has no type
      int pushed = 0;
      if (a.kind == kTokenString) {
        pushed = Mpushstrtokn(m, a.source ? a.source : a.text, static_cast<size_t>(a.length));
        given = "S";
      } else if (a.kind == kTokenInteger ||
                 (a.kind == kTokenName && strcmp(a.text, "nil") != 0 && strcmp(a.text, "NIL") != 0)) {
        // Names such as ffffffff are hexadecimal digits too: that is how
        // negative numbers travel.
        int v = 0;
        h2i(a.text, &v);
        pushed = MMpush(m, ITOO(v));
        given = "I";
      } else if (a.kind == kTokenName) {
        pushed = MMpush(m, NIL);
      } else if (endsLine(a)) {
        MMechostr(4, "(!) Function expects %d argument(s)\n", argc);
        resolved = false;
        break;
      } else {
        MMechostr(4, "(!) Only integer and string literals are valid in commands\n");
        resolved = false;
        break;
      }
      if (pushed < 0) return fail(-1);
      Token& expected = types.next();
      const bool supported = expected.kind == kTokenName && (strcmp(expected.text, "I") == 0 ||
                                                            strcmp(expected.text, "S") == 0 || expected.text[0] == 'u');
      if (!supported) {
        MMechostr(4, "(!) Warning: Function expects an argument of unsupported type\n");
        lx.printPosition(lx.current);
      }
      if (given && expected.text[0] != 'u' && strcmp(expected.text, given) != 0) {
        MMechostr(4, "(!) Argument #%d should be of type '%s', not '%s'\n", i, expected.text, given);
        resolved = false;
      }
    }
    if (resolved && !endsLine(lx.next())) {
      MMechostr(4, "(!) Function expects %d argument(s)\n", argc);
      resolved = false;
    }
    if (!resolved) {
      if (skip() < 0) return fail(-1);
      continue;
    }

    if (MMpush(m, MMfetch(m, OTOP(m->tapeEnd[defSlot]), VAR_VALUE)) < 0) return fail(-1);
    const int r = Minterpreter(m);
    if (r < 0) return fail(r);
    if (dropResults) {
      m->pp = defSlot + 1;
    } else {
      MMset(m, 1, MMget(m, 0));
      m->pp++;
    }
    if (lx.current.kind == kTokenEnd) return 0;
  }
}

int SCexeccomm(Mmachine* m, const char* text)
{
  Script script(m, text);
  return script.execute(true);
}

int SCexecreceived(Mmachine* m, const char* text)
{
  return SCexecreceived(m, std::string(text ? text : ""));
}

int SCexecreceived(Mmachine* m, std::string&& text)
{
  Script script(m, std::move(text));
  script.receivedText(true);
  return script.execute(true);
}

int SCexecreceivedInPlace(Mmachine* m, const char* text)
{
  Script script(m, Script::InPlace{text});
  script.receivedText(true);
  return script.execute(true);
}
