// Writing a type graph as canonical text.
//
// Writing allocates nothing until the text is complete, so no collection
// can run during the walk and the walk may keep nodes in locals; the node
// written stays on the stack throughout.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/compiler/typegraph.h"
#include "kernel/compiler/typenode.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "support/log.h"

static const char* const kSource = "typewrite.cpp";

namespace {
struct Writer {
  Mmachine* m;
  std::vector<int32_t>& path;       // ancestors of the node being written, root first
  std::vector<std::pair<std::string, int>>& labels;  // variable label, printed number
  bool full = false;                // TPres had no room left: stop everywhere
};
}  // namespace

// Appends text to TPres, always leaving it NUL-terminated; once a text does
// not fit nothing more is written.
static void put(Writer& w, const char* text)
{
  if (w.full) return;
  // Copied a byte at a time: the pieces are a few bytes each ("[", "fun ",
  // a label), where a length and a copy are two calls. A piece that does
  // not fit is taken back whole.
  char* const start = TPres + TPind;
  char* const last = TPres + TP_TEXT_SIZE - 1;  // room for the NUL
  char* out = start;
  for (; *text; text++) {
    if (out == last) {
      *start = 0;
      w.full = true;
      return;
    }
    *out++ = *text;
  }
  *out = 0;
  TPind = static_cast<int>(out - TPres);
}

static void putNumber(Writer& w, char prefix, unsigned n)
{
  char text[16];
  TPnumberText(text, prefix, n);
  put(w, text);
}

// Each structure writes at least one character before its children, so the
// depth of this recursion is bounded by the room of TPres.
static void write(Writer& w, int32_t node)
{
  if (w.full) return;
  Mmachine* m = w.m;
  node = TPtrouver(m, node);
  if (!ISREF(node)) {  // nil: a variable of its own each time
    putNumber(w, 'u', static_cast<unsigned>(TPnum++));
    return;
  }
  for (size_t j = 1; j <= w.path.size(); j++) {
    if (w.path[w.path.size() - j] == node) {
      putNumber(w, 'r', static_cast<unsigned>(j));
      return;
    }
  }
  const char* label = TPlabeltext(m, node);
  if (!TPisstructure(label)) {
    if (TPisnamed(label)) {
      put(w, label + 1);
      return;
    }
    // Variables are numbered by label: two nodes of one label print alike.
    int number = -1;
    for (const auto& [known, n] : w.labels)
      if (known == label) number = n;
    if (number < 0) {
      number = TPnum++;
      w.labels.emplace_back(label, number);
    }
    putNumber(w, 'u', static_cast<unsigned>(number));
    return;
  }
  const int32_t count = TPchildcount(m, node);
  w.path.push_back(node);
  if (TPistuple(label)) {
    put(w, "[");
    for (int32_t i = 0; i < count; i++) {
      if (i > 0) put(w, " ");
      write(w, TPchild(m, node, i));
    }
    put(w, "]");
  } else if (TPisfunction(label)) {
    put(w, "fun ");
    write(w, count > 0 ? TPchild(m, node, 0) : NIL);
    put(w, " ");
    write(w, count > 1 ? TPchild(m, node, 1) : NIL);
  } else {
    put(w, "tab ");
    write(w, count > 0 ? TPchild(m, node, 0) : NIL);
  }
  w.path.pop_back();
}

int TPsolvenode(Mmachine* m)
{
  TPres[0] = 0;
  TPind = 0;
  TPnum = 0;
  // One pair of lists for every text written, as TPres is one buffer: a
  // function's type is written at each definition, and lists of its own
  // cost a few allocations each time.
  static std::vector<int32_t> path;
  static std::vector<std::pair<std::string, int>> labels;
  path.clear();
  labels.clear();
  Writer w{m, path, labels};
  write(w, MMget(m, 0));
  if (w.full) {
    MMechostr(2, "type text longer than %d characters: not written\n", TP_TEXT_SIZE - 1);
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  if (Mpushstring(m, TPres) < 0) return -1;
  MMset(m, 1, MMget(m, 0));  // the text in place of the node
  MMpull(m);
  return 0;
}

int TPreadSignature(Mmachine* m)
{
  int code = TPtypgraph(m);
  if (code == 0) code = TPsolvenode(m);
  return code;
}
