// Reading type texts into type graphs, and the small helpers over nodes.
//
// The reader builds each node on the stack: a nil link, the label, the
// children read one after the other, then the word count and MBdeftab. So
// every node of a graph being read is on the stack or inside a block that
// is, whatever the collector does in between.
#include "kernel/compiler/typegraph.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typenode.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "support/log.h"

static const char* const kSource = "typegraph.cpp";
static const int kTooLong = -3;  // a signature text the reader has no room for

TPcounters TPstate;


int TPgetfresh(int n)
{
  if (n > TPmax) TPmax = n;
  return (n + TPfresh) & 0xffff;
}

void TPupdatefresh() { TPfresh = (TPfresh + TPmax + 1) & 0xffff; }

static int syntaxError(int line) { return merrlog(line, kSource, MERRSYN); }

// ---- nodes -------------------------------------------------------------------

int32_t TPtrouver(Mmachine* m, int32_t node)
{
  // Binding only ever links a representative to another one, so the chain
  // has no cycle.
  while (ISREF(node)) {
    int32_t link = MMstart(m, OTOP(node))[TP_LINK];
    if (!ISREF(link)) break;
    node = link;
  }
  return node;
}

// The label string holding text, in a heap known to have room for it.
static int32_t placeLabel(Mmachine* m, const char* text, size_t length) { return PTOO(Mplacename(m, text, length)); }

// A leaf's node labelled text, in a heap known to have room for it: its
// label, then its node, the blocks the steps of a leaf make in that order.
static int32_t placeLeaf(Mmachine* m, const char* text, size_t length)
{
  const int32_t label = placeLabel(m, text, length);
  const int32_t p = MMplace(m, 2, MM_VALUES);
  MMstart(m, p)[TP_LINK] = NIL;
  MMstart(m, p)[TP_LABEL] = label;
  return PTOO(p);
}

int TPpushleafn(Mmachine* m, const char* label, size_t length)
{
  const int64_t words = MMnamewords(static_cast<int64_t>(length)) + 2 + 2 * MM_HEADER;
  const int32_t entry = m->pp;
  if (!MMcollectAlways && MMroomFor(m, words)) {
    if (MMpush(m, placeLeaf(m, label, length)) == 0) return 0;
  } else if (MMpush(m, NIL) == 0 && Mpushstring(m, label) == 0 && MMpush(m, ITOO(2)) == 0 && MBdeftab(m) == 0) {
    return 0;
  }
  m->pp = entry;
  return -1;
}

int TPnil(Mmachine* m)
{
  char label[10];
  const size_t length = TPnumberText(label, 'u', static_cast<unsigned>(TPfresh & 0xffff));
  if (TPpushleafn(m, label, length) < 0) return -1;
  TPfresh = (TPfresh + 1) & 0xffff;
  return 0;
}

int TPnbarg(Mmachine* m, int32_t node)
{
  if (!ISREF(node) || MMsize(m, OTOP(node)) < 4 || !TPisfunction(TPlabeltext(m, node))) return -1;
  int32_t arg = TPchild(m, node, 0);
  if (!ISREF(arg) || !TPistuple(TPlabeltext(m, arg))) return -1;
  return TPchildcount(m, arg);
}

// ---- variable maps -----------------------------------------------------------

int32_t TPaddlabeln(Mmachine* m, int32_t listIndex, const char* name, size_t length)
{
  // Most often the heap has room for the node, its label and the entry:
  // all are made at once, in the order of the way through the stack below.
  if (!MMcollectAlways && MMroomFor(m, MMnamewords(static_cast<int64_t>(length)) + 2 + 3 + 3 * MM_HEADER)) {
    const int32_t node = placeLeaf(m, name, length);
    const int32_t p = MMplace(m, 3, MM_VALUES);
    int32_t* words = MMstart(m, p);
    words[0] = MMstart(m, OTOP(node))[TP_LABEL];
    words[1] = node;
    words[2] = m->tapeEnd[listIndex];
    m->tapeEnd[listIndex] = PTOO(p);
    return node;
  }
  const int32_t entry = m->pp;
  if (TPpushleafn(m, name, length) < 0) return NIL;
  // The entry shares the node's label string. Every push may collect, so
  // the node is read from the stack each time, and the head only after the
  // pushes that may have moved it.
  if (MMpush(m, MMstart(m, OTOP(MMget(m, 0)))[TP_LABEL]) < 0 || MMpush(m, MMget(m, 1)) < 0 ||
      MMpush(m, m->tapeEnd[listIndex]) < 0 || MMpush(m, ITOO(3)) < 0 || MBdeftab(m) < 0) {
    m->pp = entry;
    return NIL;
  }
  m->tapeEnd[listIndex] = MMget(m, 0);
  const int32_t node = MMget(m, 1);
  m->pp = entry;
  return node;  // reachable from the list
}

int32_t TPsearchtype(Mmachine* m, int32_t list, const char* name)
{
  return name ? TPsearchtypeafter(m, list, name[0], name[0] ? name + 1 : name) : NIL;
}

int32_t TPsearchtypeafter(Mmachine* m, int32_t list, char first, const char* name)
{
  for (int32_t l = list; ISREF(l); l = MMstart(m, OTOP(l))[2])
    if (Mnameequalafter(m, MMstart(m, OTOP(l))[0], first, name)) return MMstart(m, OTOP(l))[1];
  return NIL;
}

int TPcountlabel(Mmachine* m, int32_t list)
{
  int n = 0;
  for (int32_t l = list; ISREF(l); l = MMstart(m, OTOP(l))[2]) n++;
  return n;
}

void TPdelnlabel(Mmachine* m, int32_t listIndex, int n)
{
  int32_t l = m->tapeEnd[listIndex];
  for (; n > 0 && ISREF(l); n--) l = MMstart(m, OTOP(l))[2];
  m->tapeEnd[listIndex] = l;
}

// ---- reading -----------------------------------------------------------------

// The number written by the whole of s in hexadecimal, false when s is empty
// or holds anything else. value saturates; low keeps the number mod 65536.
static bool hexNumber(const char* s, uint32_t* value, uint32_t* low)
{
  if (!*s) return false;
  uint32_t v = 0, l = 0;
  for (; *s; s++) {
    const unsigned char c = static_cast<unsigned char>(*s);
    uint32_t d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v > (UINT32_MAX >> 4) ? UINT32_MAX : (v << 4) | d;
    l = ((l << 4) | d) & 0xffff;
  }
  *value = v;
  if (low) *low = l;
  return true;
}

namespace {
struct Reader {
  Mmachine* m;
  TPcontext* c;
  int32_t map;  // stack index of the variable map
  bool mono;    // variables refused
};
}  // namespace

// Reads one type and pushes its node. allowNew: a variable not yet in the
// map may be introduced here (inside the argument part of a function).
static int readType(Reader& r, bool allowNew, int depth)
{
  Mmachine* m = r.m;
  if (depth > TP_DEPTH_MAX) {
    MMechostr(2, "type nested more than %d levels deep\n", TP_DEPTH_MAX);
    return syntaxError(__LINE__);
  }
  if (r.c->readToken() != 0) return syntaxError(__LINE__);
  // The reader's own text, not the heap's: it stays put across the pushes
  // below, and is only read before the next token.
  const char* token = r.c->tokenText();
  const unsigned char first = static_cast<unsigned char>(token[0]);
  if (MMpush(m, NIL) < 0) return -1;  // the link
  int32_t words = 2;
  if (first >= 'A' && first <= 'Z') {
    char label[kNameMax + 3];  // "#", a name token and the NUL
    const size_t length = strlen(token);
    if (length + 2 <= sizeof label) {
      label[0] = '#';
      memcpy(label + 1, token, length + 1);
      if (Mpushstring(m, label) < 0) return -1;
    } else if (Mpushstring(m, ("#" + std::string(token)).c_str()) < 0) {
      return -1;
    }
  } else if (first == 'u' && !r.mono) {
    uint32_t n, low;
    if (!hexNumber(token + 1, &n, &low)) return syntaxError(__LINE__);
    char label[10];
    TPnumberText(label, 'u', static_cast<unsigned>(TPgetfresh(static_cast<int>(low))));
    int32_t node = TPsearchtype(m, m->tapeEnd[r.map], label);
    if (node == NIL) {
      if (!allowNew) return syntaxError(__LINE__);
      node = TPaddlabel(m, r.map, label);
      if (node == NIL) return -1;
    }
    MMset(m, 0, node);  // in place of the link pushed above
    return 0;
  } else if (first == 'r') {
    // r0 would make a variable that escapes the rule on where variables
    // first appear, written back as a text that no longer reads: refused.
    uint32_t n;
    if (!hexNumber(token + 1, &n, nullptr) || n == 0) return syntaxError(__LINE__);
    if (Mpushstring(m, token) < 0) return -1;
  } else if (token[0] == 't' && token[1] == 'a' && token[2] == 'b' && token[3] == 0) {
    if (Mpushstring(m, "#tab") < 0) return -1;
    if (int rc = readType(r, allowNew, depth + 1)) return rc;
    words = 3;
  } else if (token[0] == 'f' && token[1] == 'u' && token[2] == 'n' && token[3] == 0) {
    if (r.c->readToken() != 0) return syntaxError(__LINE__);
    r.c->pushBack();
    if (Mpushstring(m, "#fun") < 0) return -1;
    if (allowNew) {
      if (int rc = readType(r, true, depth + 1)) return rc;
      if (int rc = readType(r, true, depth + 1)) return rc;
    } else {
      // Variables introduced by the argument part are visible in the result
      // and nowhere after this function type.
      const int before = TPcountlabel(m, m->tapeEnd[r.map]);
      if (int rc = readType(r, true, depth + 1)) return rc;
      const int introduced = TPcountlabel(m, m->tapeEnd[r.map]) - before;
      if (int rc = readType(r, false, depth + 1)) return rc;
      TPdelnlabel(m, r.map, introduced);
    }
    words = 4;
  } else if (token[0] == '[' && token[1] == 0) {
    if (Mpushstring(m, "#tup") < 0) return -1;
    for (;;) {
      if (r.c->readToken() != 0) return syntaxError(__LINE__);
      const char* close = r.c->tokenText();
      if (close[0] == ']' && close[1] == 0) break;
      r.c->pushBack();
      if (int rc = readType(r, allowNew, depth + 1)) return rc;
      words++;
    }
  } else {
    return syntaxError(__LINE__);
  }
  if (MMpush(m, ITOO(words)) < 0 || MBdeftab(m) < 0) return -1;
  return 0;
}

// Replaces every recursion marker below the node on top by the ancestor it
// names. The node sits at `depth`, its ancestors in the stack words below
// it, nearest first; the graph is still a tree (markers are leaves and are
// not walked into once replaced).
static int resolveMarkers(Mmachine* m, int depth)
{
  if (!TPisstructure(TPlabeltext(m, MMget(m, 0)))) return 0;
  const int32_t count = TPchildcount(m, MMget(m, 0));
  for (int32_t i = 0; i < count; i++) {
    int32_t child = TPchild(m, MMget(m, 0), i);
    if (!ISREF(child)) continue;
    const char* label = TPlabeltext(m, child);
    if (label[0] == 'r') {
      uint32_t n = 0;
      hexNumber(label + 1, &n, nullptr);  // checked when read
      if (n > static_cast<uint32_t>(depth) + 1) return syntaxError(__LINE__);  // above the root
      // n levels up from the marker is n - 1 up from its parent on top.
      TPsetchild(m, MMget(m, 0), i, MMget(m, static_cast<int32_t>(n) - 1));
    } else if (TPisstructure(label)) {
      if (MMpush(m, child) < 0) return -1;
      int rc = resolveMarkers(m, depth + 1);
      MMpull(m);
      if (rc) return rc;
    }
  }
  return 0;
}

// Enters every named type of the tree on top that the package being
// compiled cannot see as a weak type at the head of its declaration list.
// Runs before markers are resolved, while the graph is a tree.
static void enterWeakTypes(Mmachine* m, int32_t base)
{
  const char* label = TPlabeltext(m, MMget(m, 0));
  if (TPisstructure(label)) {
    const int32_t count = TPchildcount(m, MMget(m, 0));
    for (int32_t i = 0; i < count; i++) {
      int32_t child = TPchild(m, MMget(m, 0), i);
      if (!ISREF(child)) continue;
      if (MMpush(m, child) < 0) {
        MMpull(m);
        return;
      }
      enterWeakTypes(m, base);
      MMpull(m);
    }
    return;
  }
  if (!TPisnamed(label)) return;
  const std::string name = label + 1;  // the label moves with the next allocation
  if (Msearchvartyp(m, m->tapeEnd[base - 2], name.c_str()) >= 0) return;
  if (Msearchtypinpak(m, m->tapeEnd[base - 1], name.c_str()) >= 0) return;
  MMechostr(8, "weak type : %s\n", name.c_str());
  // A failure (a constructor of that name, exhausted memory) is not
  // reported: the name is simply not declared yet.
  Maddvar(m, base - 2, name.c_str(), VAR_KIND_TYPE);
}

// Reads one whole type from c and pushes its root; base is null outside a
// declaration (no weak types). The stack is as on entry after a failure.
static int readRoot(Mmachine* m, TPcontext* c, bool mono, const int32_t* base)
{
  const int32_t entry = m->pp;
  int rc = MMpush(m, NIL);  // the variable map
  if (rc == 0) {
    Reader r{m, c, m->pp, mono};
    TPmax = -1;
    rc = readType(r, false, 0);
  }
  if (rc == 0) {
    TPupdatefresh();
    MMset(m, 1, MMget(m, 0));  // the root in place of the map
    MMpull(m);
    if (base) enterWeakTypes(m, *base);
    // A root has no ancestor for a marker to name.
    if (TPlabeltext(m, MMget(m, 0))[0] == 'r')
      rc = syntaxError(__LINE__);
    else
      rc = resolveMarkers(m, 0);
  }
  if (rc) m->pp = entry;
  return rc;
}

namespace {
// The tokens of signature texts already read. The same few texts (the
// types of the operators, of every declared name) are read at every use,
// and their tokens depend on the text alone. A text is kept only while its
// tokens came without a lexical error and it holds no control character
// the lexer would log as ignored, so serving them again logs nothing the
// lexer would have logged. Each entry holds the tokens read so far, in
// order; the end of the text is not one of them.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
// A text without recursion markers (the types of the operators, of `set`,
// `let`, `if` and most primitives) also keeps the steps that make its
// graph: a label opens a node, a word count closes it, a variable is made
// at its first use and shared by the later ones. Made from them, the graph
// is the one the reader makes, without the tokens being walked again.
struct TypeStep {
  enum Kind : int8_t { kOpen, kClose, kNewVariable, kVariable } kind;
  int32_t value;      // kClose: words; kNewVariable: its number; kVariable: which one made before
  std::string label;  // kOpen
};
struct Signature {
  std::vector<std::string> tokens;
  enum : int8_t { kUnknown, kRead, kSteps } form = kUnknown;
  std::vector<TypeStep> steps;
  int32_t variables = 0;  // made by kNewVariable
  int32_t highest = -1;   // highest variable number: what TPgetfresh leaves in TPmax
  int64_t heapWords = 0;  // of all the graph's blocks, headers included; an upper bound
  // A function whose arguments are named leaves and variables and whose
  // result is a variable or a type without variables ("fun [I I] I",
  // "fun [I u0 u0] u0"): what each argument expects, and the result.
  enum : int8_t { kLeavesUnknown, kLeavesNo, kLeavesYes } leaves = kLeavesUnknown;
  struct Expected {
    bool variable;
    int32_t which;  // a variable: its index in order of making; a leaf: its kOpen step
  };
  std::vector<Expected> arguments;
  std::vector<int32_t> variableNumbers;  // of each variable, as kNewVariable holds it
  int32_t resultVariable = -1;           // or the result's steps, before the function's kClose
  size_t resultFirst = 0;
  int64_t applyWords = 0;  // an upper bound of what an application makes
};
struct SignatureTokens {
  static constexpr size_t kMaxTexts = 1024;  // then it starts afresh
  // Looked up by a view of the text: a text read before makes no string.
  std::unordered_map<std::string, Signature, TextHash, std::equal_to<>> texts;
};
SignatureTokens signatureTokens;
// Moved on whenever signatureTokens is emptied: entries that point into it
// from an older one are stale.
uint32_t signatureGeneration = 0;

bool cacheable(const char* text, size_t length)
{
  for (size_t i = 0; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 && c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') return false;
  }
  return true;
}

// The reader of signature texts: a lexer over a copy of the text, so no
// compilation's own context is touched. Tokens of a text read before are
// served from signatureTokens; the lexer catches up, without a message
// (those tokens read cleanly), only when more are asked for.
class SignatureReader final : public TPcontext {
 public:
  void open(const char* text, size_t length)
  {
    memcpy(text_, text, length);
    text_[length] = 0;
    lexer_.redirect(text_);
    lexer_.rewind();
    pushedBack_ = false;
    served_ = 0;
    lexed_ = 0;
    current_ = lexer_.current.text;
    known_ = nullptr;
    signature_ = nullptr;
    if (cacheable(text_, length)) {
      auto& texts = signatureTokens.texts;
      const std::string_view key(text_, length);
      auto found = texts.find(key);
      if (found == texts.end()) {
        if (texts.size() >= SignatureTokens::kMaxTexts) {
          texts.clear();
          signatureGeneration++;
        }
        found = texts.emplace(std::string(key), Signature()).first;
      }
      signature_ = &found->second;
      known_ = &signature_->tokens;
    }
  }
  int readToken() override
  {
    if (pushedBack_) {
      pushedBack_ = false;
      return 0;
    }
    if (known_ && served_ < known_->size()) {
      current_ = (*known_)[served_++].c_str();
      return 0;
    }
    for (; lexed_ < served_; lexed_++) lexer_.advance();
    lexer_.advance();
    lexed_++;
    served_++;
    current_ = lexer_.current.text;
    if (lexer_.error) {
      known_ = nullptr;  // what was kept before the error stays true
      return -1;
    }
    if (lexer_.current.kind == kTokenEnd) return -2;
    if (known_ && known_->size() + 1 == served_) known_->emplace_back(lexer_.current.text);
    return 0;
  }
  const char* tokenText() const override { return current_; }
  // The kept entry of the open text, or null when its tokens are not kept
  // (a text that cannot be kept, or a lexical error since it was opened).
  Signature* signature() const { return known_ ? signature_ : nullptr; }
  void pushBack() override { pushedBack_ = true; }
  char* messageBuffer() override { return message_; }
  size_t messageSize() const override { return sizeof message_; }

 private:
  Lexer lexer_;
  bool pushedBack_ = false;
  std::vector<std::string>* known_ = nullptr;
  Signature* signature_ = nullptr;
  size_t served_ = 0;  // tokens delivered since open
  size_t lexed_ = 0;   // tokens the lexer has read since open
  const char* current_ = "";
  char text_[TP_SIGNATURE_MAX + 1];
  char message_[256] = "";
};
}  // namespace

void TPreset()
{
  TPstate = TPcounters();
  signatureTokens = SignatureTokens();
  signatureGeneration++;
}

namespace {
// Replays readType over kept tokens, writing steps instead of nodes; the
// variables in scope stand for the reader's variable map, latest last.
struct StepScan {
  const std::vector<std::string>& tokens;
  Signature* out;
  size_t at = 0;
  std::vector<std::pair<uint32_t, int32_t>> scope;  // (number mod 65536, variable)
};
}  // namespace

// False when the type holds a marker, or does not read: the reader then
// keeps reading this text itself.
static bool scanType(StepScan& s, bool allowNew, int depth)
{
  if (depth > TP_DEPTH_MAX || s.at >= s.tokens.size()) return false;
  const std::string& token = s.tokens[s.at++];
  const unsigned char first = static_cast<unsigned char>(token[0]);
  std::vector<TypeStep>& steps = s.out->steps;
  int32_t words = 2;
  if (first >= 'A' && first <= 'Z') {
    std::string label = "#";
    label += token;
    steps.push_back({TypeStep::kOpen, 0, label});
  } else if (first == 'u') {
    uint32_t n, low;
    if (!hexNumber(token.c_str() + 1, &n, &low)) return false;
    if (static_cast<int32_t>(low) > s.out->highest) s.out->highest = static_cast<int32_t>(low);
    for (auto v = s.scope.rbegin(); v != s.scope.rend(); ++v) {
      if (v->first == low) {
        steps.push_back({TypeStep::kVariable, v->second, std::string()});
        return true;
      }
    }
    if (!allowNew) return false;
    s.scope.emplace_back(low, s.out->variables);
    steps.push_back({TypeStep::kNewVariable, static_cast<int32_t>(low), std::string()});
    s.out->variables++;
    return true;
  } else if (token == "tab") {
    steps.push_back({TypeStep::kOpen, 0, "#tab"});
    if (!scanType(s, allowNew, depth + 1)) return false;
    words = 3;
  } else if (token == "fun") {
    if (s.at >= s.tokens.size()) return false;
    steps.push_back({TypeStep::kOpen, 0, "#fun"});
    const size_t before = s.scope.size();
    if (!scanType(s, true, depth + 1)) return false;
    if (!scanType(s, allowNew, depth + 1)) return false;
    // Variables of the argument part end with this type, unless the
    // enclosing part may introduce them itself.
    if (!allowNew) s.scope.resize(before);
    words = 4;
  } else if (token == "[") {
    steps.push_back({TypeStep::kOpen, 0, "#tup"});
    for (;;) {
      if (s.at >= s.tokens.size()) return false;
      if (s.tokens[s.at] == "]") {
        s.at++;
        break;
      }
      if (!scanType(s, allowNew, depth + 1)) return false;
      words++;
    }
  } else {
    return false;
  }
  steps.push_back({TypeStep::kClose, words, std::string()});
  return true;
}

// Heap words of the blocks steps [first, last) make, headers included.
static int64_t stepWords(const std::vector<TypeStep>& steps, size_t first, size_t last)
{
  constexpr int32_t kVariableLabelWords = 2;  // "u" and at most four hex digits, and the NUL
  int64_t words = 0;
  for (size_t i = first; i < last; i++) {
    const TypeStep& step = steps[i];
    if (step.kind == TypeStep::kOpen)
      words += MM_HEADER + MMnamewords(static_cast<int64_t>(step.label.size()));
    else if (step.kind == TypeStep::kClose)
      words += MM_HEADER + step.value;
    else if (step.kind == TypeStep::kNewVariable)
      words += 2 * MM_HEADER + kVariableLabelWords + 2;
  }
  return words;
}

// Whether the tokens of a text read without error make steps.
static bool makeSteps(Signature* sig)
{
  StepScan scan{sig->tokens, sig, 0, {}};
  if (!scanType(scan, false, 0)) return false;
  sig->heapWords = stepWords(sig->steps, 0, sig->steps.size());
  return true;
}

// Whether the steps are those of a function whose arguments are named
// leaves (label, close 2) and variables and whose result is a variable or
// a type without variables: #fun, #tup, the arguments, close, the result,
// close 4. Tuples, functions and arrays are no leaves: unifying them would
// unify their children too.
static bool findLeaves(Signature* sig)
{
  const std::vector<TypeStep>& st = sig->steps;
  if (st.size() < 5) return false;
  auto opens = [&](size_t i, const char* label) { return st[i].kind == TypeStep::kOpen && st[i].label == label; };
  auto closes = [&](size_t i, int32_t words) { return st[i].kind == TypeStep::kClose && st[i].value == words; };
  if (!opens(0, "#fun") || !opens(1, "#tup") || !closes(st.size() - 1, 4)) return false;
  constexpr int32_t kVariableLabelWords = 2;
  const int64_t leafWords = 2 * MM_HEADER + 2;
  const int64_t variableWords = 2 * MM_HEADER + kVariableLabelWords + 2;
  sig->arguments.clear();
  sig->variableNumbers.clear();
  sig->applyWords = 0;
  size_t i = 2;
  for (;;) {
    if (i >= st.size()) return false;
    const TypeStep& step = st[i];
    if (step.kind == TypeStep::kNewVariable) {
      sig->arguments.push_back({true, static_cast<int32_t>(sig->variableNumbers.size())});
      sig->variableNumbers.push_back(step.value);
      sig->applyWords += variableWords;
      i++;
    } else if (step.kind == TypeStep::kVariable) {
      sig->arguments.push_back({true, step.value});
      i++;
    } else if (step.kind == TypeStep::kOpen && i + 1 < st.size() && closes(i + 1, 2)) {
      if (!TPisnamed(step.label.c_str()) || TPisstructure(step.label.c_str())) return false;
      sig->arguments.push_back({false, static_cast<int32_t>(i)});
      sig->applyWords += leafWords + MMnamewords(static_cast<int64_t>(step.label.size()));
      i += 2;
    } else {
      break;
    }
  }
  if (sig->arguments.empty() || !closes(i, static_cast<int32_t>(sig->arguments.size()) + 2)) return false;
  sig->resultFirst = i + 1;
  const size_t last = st.size() - 1;
  if (sig->resultFirst >= last) return false;
  sig->resultVariable = -1;
  if (st[sig->resultFirst].kind == TypeStep::kVariable && sig->resultFirst + 1 == last) {
    sig->resultVariable = st[sig->resultFirst].value;
    return true;
  }
  for (size_t k = sig->resultFirst; k < last; k++)
    if (st[k].kind == TypeStep::kVariable || st[k].kind == TypeStep::kNewVariable) return false;
  sig->applyWords += stepWords(st, sig->resultFirst, last);
  return true;
}

// The graph of steps [first, last), one whole type; the heap has room for
// all its blocks, so nothing collects while their references are held in
// `work` alone.
static int32_t buildSteps(Mmachine* m, const std::vector<TypeStep>& steps, size_t first, size_t last)
{
  // A leaf ("I", the result of most applications).
  if (last - first == 2 && steps[first].kind == TypeStep::kOpen && steps[first + 1].kind == TypeStep::kClose &&
      steps[first + 1].value == 2)
    return placeLeaf(m, steps[first].label.c_str(), steps[first].label.size());
  static std::vector<int32_t> work;
  static std::vector<int32_t> made;  // the variables' nodes
  work.clear();
  made.clear();
  for (size_t i = first; i < last; i++) {
    const TypeStep& step = steps[i];
    switch (step.kind) {
      case TypeStep::kOpen:
        work.push_back(NIL);
        work.push_back(placeLabel(m, step.label.c_str(), step.label.size()));
        break;
      case TypeStep::kClose: {
        const int32_t p = MMplace(m, step.value, MM_VALUES);
        const size_t first = work.size() - static_cast<size_t>(step.value);
        memcpy(MMstart(m, p), work.data() + first, sizeof(int32_t) * static_cast<size_t>(step.value));
        work.resize(first);
        work.push_back(PTOO(p));
        break;
      }
      case TypeStep::kNewVariable: {
        char label[10];
        const size_t length = TPnumberText(label, 'u', static_cast<unsigned>((step.value + TPfresh) & 0xffff));
        const int32_t text = placeLabel(m, label, length);
        const int32_t p = MMplace(m, 2, MM_VALUES);
        MMstart(m, p)[TP_LINK] = NIL;
        MMstart(m, p)[TP_LABEL] = text;
        made.push_back(PTOO(p));
        work.push_back(PTOO(p));
        break;
      }
      case TypeStep::kVariable:
        work.push_back(made[static_cast<size_t>(step.value)]);
        break;
    }
  }
  return work[0];
}

// The graph of the steps, pushed, as readRoot leaves it.
static int makeFromSteps(Mmachine* m, const Signature& sig)
{
  const int32_t entry = m->pp;
  const int32_t root = buildSteps(m, sig.steps, 0, sig.steps.size());
  TPmax = sig.highest;
  TPupdatefresh();
  if (MMpush(m, root) < 0) {
    m->pp = entry;
    return -1;
  }
  return 0;
}

int TPtypgraph(Mmachine* m)
{
  int32_t text = MMget(m, 0);
  if (!ISREF(text) || MMtype(m, OTOP(text)) != MM_RAW) return syntaxError(__LINE__);
  // A name string holds its NUL inside its block; never read past it.
  const char* s = reinterpret_cast<const char*>(MMstart(m, OTOP(text)));
  const size_t length = strnlen(s, static_cast<size_t>(MMsize(m, OTOP(text))) * sizeof(int32_t));
  if (length > static_cast<size_t>(TP_SIGNATURE_MAX)) return merrlog(__LINE__, kSource, kTooLong);
  // One reader for the process: reading never starts another read.
  static SignatureReader reader;
  reader.open(s, length);
  Signature* known = reader.signature();
  int rc;
  if (known && known->form == Signature::kSteps && !MMcollectAlways && MMroomFor(m, known->heapWords)) {
    rc = makeFromSteps(m, *known);
  } else {
    rc = readRoot(m, &reader, false, nullptr);
    known = reader.signature();
    if (rc == 0 && known && known->form == Signature::kUnknown) {
      known->form = makeSteps(known) ? Signature::kSteps : Signature::kRead;
      if (known->form == Signature::kRead) known->steps.clear();
    }
  }
  if (rc) return rc;
  MMset(m, 1, MMget(m, 0));  // the root in place of the text
  MMpull(m);
  return 0;
}

namespace {
// The application of a function of leaves to its arguments, as building
// the function's graph and unifying its argument tuple with them would do
// it, with the graph's nodes made only where they stay reachable: the
// function, its tuple and the leaves bound to an argument are garbage
// after the application. A node is a heap node, or one of the graph's
// leaves or variables not made yet; the links unification would set are
// gathered first, and set only once every argument is known to unify
// without a report.
class LeafApplication {
 public:
  // The most arguments and variables an application is made for here.
  static constexpr size_t kMost = 8;

  LeafApplication(Mmachine* m, const Signature& sig) : m_(m), sig_(sig), variables_(sig.variableNumbers.size())
  {
    memset(link_, kNoLink, sizeof link_);
  }

  // Unifies each argument (deepest first on the stack) with what it
  // expects; false when one would fail or unify children.
  bool unifyAll(int n)
  {
    for (int i = 0; i < n; i++) {
      const int32_t word = MMget(m_, n - 1 - i);
      if (!ISREF(word)) continue;  // unification takes no word that is no node
      const Signature::Expected& e = sig_.arguments[static_cast<size_t>(i)];
      int expected;
      if (e.variable) {
        expected = kVariables + e.which;
      } else {
        expected = i;
        label_[i] = sig_.steps[static_cast<size_t>(e.which)].label.c_str();
      }
      if (!unify(find(realSlot(TPtrouver(m_, word))), find(expected))) return false;
    }
    return true;
  }

  // Sets the gathered links, making the nodes they reach and the result;
  // the heap has room for all of them.
  int32_t apply()
  {
    const int leaves = static_cast<int>(sig_.arguments.size()), variables = static_cast<int>(variables_);
    // A made node is one that a link or the result reaches; 1 marks it
    // until it is made.
    int32_t made[kReals] = {};
    auto need = [&](int slot) {
      if (slot >= 0 && slot < kReals) made[slot] = 1;
    };
    if (sig_.resultVariable >= 0) need(kVariables + sig_.resultVariable);
    for (int k = 0; k < reals_; k++) need(link_[kReals + k]);
    for (int k = 0; k < leaves; k++) need(link_[k]);
    for (int k = 0; k < variables; k++) need(link_[kVariables + k]);
    for (int k = 0; k < leaves; k++)
      if (made[k]) {
        const std::string& label = sig_.steps[static_cast<size_t>(sig_.arguments[static_cast<size_t>(k)].which)].label;
        made[k] = makeNode(placeLabel(m_, label.c_str(), label.size()));
      }
    for (int k = 0; k < variables; k++)
      if (made[kVariables + k]) {
        char label[10];
        const size_t length =
            TPnumberText(label, 'u', static_cast<unsigned>((sig_.variableNumbers[static_cast<size_t>(k)] + TPfresh) & 0xffff));
        made[kVariables + k] = makeNode(placeLabel(m_, label, length));
      }
    auto node = [&](int slot) { return slot < kReals ? made[slot] : word_[slot - kReals]; };
    // Each link leaves a representative, so no node is linked twice and
    // the order they are set in does not matter.
    for (int k = 0; k < reals_; k++)
      if (link_[kReals + k] != kNoLink) setLink(word_[k], node(link_[kReals + k]));
    for (int k = 0; k < leaves; k++)
      if (made[k] && link_[k] != kNoLink) setLink(made[k], node(link_[k]));
    for (int k = kVariables; k < kVariables + variables; k++)
      if (made[k] && link_[k] != kNoLink) setLink(made[k], node(link_[k]));
    if (sig_.resultVariable >= 0) return made[kVariables + sig_.resultVariable];
    return buildSteps(m_, sig_.steps, sig_.resultFirst, sig_.steps.size() - 1);
  }

 private:
  // A node is a slot: the graph's leaves by argument, its variables, then
  // the heap's representatives met, each once. A slot's link is the slot
  // unification bound it to.
  static constexpr int kVariables = kMost, kReals = 2 * kMost, kSlots = 3 * kMost;
  static constexpr int8_t kNoLink = -1;

  int32_t makeNode(int32_t label)
  {
    const int32_t p = MMplace(m_, 2, MM_VALUES);
    MMstart(m_, p)[TP_LINK] = NIL;
    MMstart(m_, p)[TP_LABEL] = label;
    return PTOO(p);
  }
  void setLink(int32_t node, int32_t to) { MMstart(m_, OTOP(node))[TP_LINK] = to; }

  // The slot of a heap representative, made when first met.
  int realSlot(int32_t word)
  {
    for (int k = 0; k < reals_; k++)
      if (word_[k] == word) return kReals + k;
    word_[reals_] = word;
    label_[kReals + reals_] = TPlabeltext(m_, word);
    return kReals + reals_++;
  }
  // The representative: no heap link is set before apply, so the gathered
  // ones are all there is to follow.
  int find(int slot) const
  {
    while (link_[slot] != kNoLink) slot = link_[slot];
    return slot;
  }
  // A variable's label is never compared but by its first byte.
  const char* label(int slot) const { return slot >= kVariables && slot < kReals ? "u" : label_[slot]; }
  // unify2 on one pair of representatives, children excepted.
  bool unify(int a, int b)
  {
    if (a == b) return true;
    const char* la = label(a);
    const char* lb = label(b);
    if (TPisnamed(la) && TPisnamed(lb) && !TPsamelabel(la, lb)) return false;
    if (TPsamelabel(la, lb) && TPisstructure(la)) return false;
    if (TPisnamed(la)) link_[b] = static_cast<int8_t>(a);
    else link_[a] = static_cast<int8_t>(b);
    return true;
  }

  Mmachine* m_;
  const Signature& sig_;
  size_t variables_;
  int8_t link_[kSlots];
  const char* label_[kSlots];  // of the leaves expected and the heap's nodes met
  int32_t word_[kMost];        // the heap's representatives, by real slot
  int reals_ = 0;
};
}  // namespace

// True when unifying the arguments with what sig expects would link
// nothing, so that the application is its result alone: every argument is
// expected as a leaf, and each one's representative is no reference or a
// node of a named type the leaf's label does not contradict, and no
// structure whose children a unification would have to look at. The
// commonest application, an operator on operands of their types already.
static bool argumentsSettled(Mmachine* m, const Signature& sig, int n)
{
  if (sig.resultVariable >= 0) return false;
  for (int i = 0; i < n; i++) {
    const Signature::Expected& e = sig.arguments[static_cast<size_t>(i)];
    if (e.variable) return false;
    const int32_t a = TPtrouver(m, MMget(m, n - 1 - i));
    if (!ISREF(a)) continue;
    const char* la = TPlabeltext(m, a);
    const char* lb = sig.steps[static_cast<size_t>(e.which)].label.c_str();
    if (!TPisnamed(la)) return false;
    const bool same = TPsamelabel(la, lb);
    if ((TPisnamed(lb) && !same) || (same && TPisstructure(la))) return false;
  }
  return true;
}

static int applyLeaves(Mmachine* m, const char* text, int n, bool fixed);

int TPapplyleaves(Mmachine* m, const char* text, int n) { return applyLeaves(m, text, n, false); }

int TPapplyleavesfixed(Mmachine* m, const char* text, int n) { return applyLeaves(m, text, n, true); }

static int applyLeaves(Mmachine* m, const char* text, int n, bool fixed)
{
  if (n <= 0 || MMcollectAlways) return 0;
  // The checker applies a few texts, most of them string literals: the
  // entry last found for a text's address is tried first, its text compared
  // unless the text is fixed at its address.
  struct Known {
    const char* text;
    const std::string* key;
    Signature* sig;
    uint32_t generation;
  };
  static Known known[64];
  Known& k = known[(reinterpret_cast<uintptr_t>(text) >> 3) & 63];
  if (k.text != text || k.generation != signatureGeneration || (!fixed && strcmp(text, k.key->c_str()) != 0)) {
    const size_t length = strnlen(text, static_cast<size_t>(TP_SIGNATURE_MAX) + 1);
    if (length > static_cast<size_t>(TP_SIGNATURE_MAX)) return 0;
    auto found = signatureTokens.texts.find(std::string_view(text, length));
    if (found == signatureTokens.texts.end()) return 0;
    k = {text, &found->first, &found->second, signatureGeneration};
  }
  Signature& sig = *k.sig;
  if (sig.form != Signature::kSteps) return 0;
  if (sig.leaves == Signature::kLeavesUnknown)
    sig.leaves = findLeaves(&sig) ? Signature::kLeavesYes : Signature::kLeavesNo;
  if (sig.leaves != Signature::kLeavesYes || sig.arguments.size() != static_cast<size_t>(n) ||
      sig.arguments.size() > LeafApplication::kMost || sig.variableNumbers.size() > LeafApplication::kMost ||
      !MMroomFor(m, sig.applyWords))
    return 0;
  int32_t result;
  if (argumentsSettled(m, sig, n)) {
    result = buildSteps(m, sig.steps, sig.resultFirst, sig.steps.size() - 1);
  } else {
    LeafApplication application(m, sig);
    if (!application.unifyAll(n)) return 0;
    result = application.apply();
  }
  TPmax = sig.highest;
  TPupdatefresh();
  m->pp += n;
  MMpushNoGC(m, result);
  return 1;
}

int TPtypgraphanlz(Mmachine* m, TPcontext* c, int32_t base) { return readRoot(m, c, false, &base); }

int TPtypgraphanlzmono(Mmachine* m, TPcontext* c, int32_t base) { return readRoot(m, c, true, &base); }

int TPcheckfun(Mmachine* m)
{
  // A text read into steps before reads again: of the graph a read would
  // make only the fresh numbering outlives the check, moved as the read
  // moves it (a function's type is checked once for every definition).
  const int32_t text = MMget(m, 0);
  if (!MMcollectAlways && ISREF(text) && MMtype(m, OTOP(text)) == MM_RAW) {
    const char* s = reinterpret_cast<const char*>(MMstart(m, OTOP(text)));
    const size_t length = strnlen(s, static_cast<size_t>(MMsize(m, OTOP(text))) * sizeof(int32_t));
    auto found = signatureTokens.texts.find(std::string_view(s, length));
    if (found != signatureTokens.texts.end() && found->second.form == Signature::kSteps) {
      TPmax = found->second.highest;
      TPupdatefresh();
      return 0;
    }
  }
  if (MBdup(m) < 0) {
    MMpull(m);
    return -1;
  }
  int rc = TPtypgraph(m);
  MMpull(m);  // the graph, or the copy left by a failed read
  return rc;
}
