// XML documents of any bytes through the XML plug-in's natives, on a fresh
// machine with the plug-in loaded through a real function table, each
// native called as the interpreter calls it: the input loaded from a file
// (_OpenXml) and as a script string (_OpenXmlS); every element walked as a
// script walks it (the root list, each element's name, content, attributes
// and children), with the lookups by name a script makes over those lists:
// on every element, the attribute named as the first root's first one, and
// the first child named as the element itself. The file's document is then
// saved in the target's own temporary directory and loaded back.
//
// What must hold: both loads take the same bytes to the same document (the
// parser reads either up to its first zero byte); the
// saved file holds exactly what _GetXmlContent gives; a document the plug-in
// took prints back as one it takes again, with the same elements, and
// which prints the same (but for carriage returns: see one()).
//
// Input: the document, nothing else.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/plugin_fuzz.h"
#include "kernel/compiler/codegen.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"
#include "plugins/plugin.h"
#include "support/config.h"

extern const PluginEntry kivoPlugin_sxml;

namespace {

std::string stringAt(Mmachine* m, int32_t w)
{
  return std::string(MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w))));
}

// A machine as the launcher leaves it after its resets, with the base types
// and the plug-in loaded. Values the target keeps across calls stay on the
// stack and are read by their stack index: a collection moves blocks.
class XmlRun : public FZpluginMachine {
 public:
  XmlRun() : FZpluginMachine(kivoPlugin_sxml, 1 << 24) {}

  Mmachine* machine() { return &m; }
  int32_t at(int32_t slot) { return m.tapeEnd[slot]; }
  int32_t top() { return m.pp; }
  void push(int32_t v) { MMpush(&m, v); }
  void pushText(const std::string& s) { Mpushstrblocn(&m, s.data(), static_cast<int32_t>(s.size())); }
  void pop() { MMpull(&m); }

  // Calls a native over its pushed arguments; its result stays pushed, at
  // the returned stack index.
  int32_t call(const char* name)
  {
    const int32_t below = m.pp;
    if (native(name)(&m) != 0) abort();
    // Every native leaves one result in place of its arguments.
    if (m.pp < below) abort();
    return m.pp;
  }

  // An ObjSXML opened from the file at path or from text; its stack index.
  int32_t openFile(const std::string& path)
  {
    push(kFZchannel);
    pushText(path);
    return call("_OpenXml");
  }
  int32_t openText(const std::string& text)
  {
    push(kFZchannel);
    pushText(text);
    return call("_OpenXmlS");
  }
  std::string content(int32_t doc)
  {
    push(at(doc));
    const int32_t r = call("_GetXmlContent");
    if (at(r) == NIL) abort();  // a live document always prints
    std::string s = stringAt(&m, at(r));
    pop();
    return s;
  }

  // Walks every element below the list at stack index list; the number of
  // elements. The parser bounds the depth, and so this recursion.
  size_t walk(int32_t list, const std::string& lookup)
  {
    size_t n = 0;
    push(at(list));
    const int32_t cell = top();
    while (at(cell) != NIL) {
      push(MMfetch(&m, OTOP(at(cell)), 0));
      const int32_t node = top();
      n += 1 + visit(node, lookup);
      pop();
      m.tapeEnd[cell] = MMfetch(&m, OTOP(at(cell)), 1);
    }
    pop();
    return n;
  }

 private:
  // One element: every reader native on it, its children after.
  size_t visit(int32_t node, const std::string& lookup)
  {
    push(at(node));
    const int32_t name = call("_GetXmlNodeValue");
    if (at(name) == NIL) abort();  // a live node has a name
    const std::string own = stringAt(&m, at(name));
    pop();

    push(at(node));
    call("_GetXmlNodeContent");
    pop();

    push(at(node));
    const int32_t attributes = call("_GetXmlNodeAttributes");
    // The lookup a script makes: the first attribute of that name.
    for (int32_t c = at(attributes); c != NIL; c = MMfetch(&m, OTOP(c), 1)) {
      const int32_t pair = MMfetch(&m, OTOP(c), 0);
      if (stringAt(&m, MMfetch(&m, OTOP(pair), 0)) == lookup) {
        if (MMfetch(&m, OTOP(pair), 1) == NIL) abort();
        break;
      }
    }
    pop();

    push(at(node));
    const int32_t children = call("_GetXmlNodeChilds");
    // The first child named as this element, found as a script finds it,
    // and read again through the natives.
    push(at(children));
    const int32_t cell = top();
    while (at(cell) != NIL) {
      push(MMfetch(&m, OTOP(at(cell)), 0));
      const int32_t child = top();
      push(at(child));
      const int32_t value = call("_GetXmlNodeValue");
      const bool same = at(value) != NIL && stringAt(&m, at(value)) == own;
      pop();
      if (same) {
        push(at(child));
        call("_GetXmlNodeContent");
        pop();
      }
      pop();
      if (same) break;
      m.tapeEnd[cell] = MMfetch(&m, OTOP(at(cell)), 1);
    }
    pop();
    const size_t below = walk(children, lookup);
    pop();
    return below;
  }
};

// The name of the first attribute of the first root element, or "".
std::string firstAttributeName(XmlRun& run, int32_t doc)
{
  run.push(run.at(doc));
  const int32_t roots = run.call("_GetXmlRootNodes");
  std::string name;
  if (run.at(roots) != NIL) {
    run.push(MMfetch(run.machine(), OTOP(run.at(roots)), 0));
    const int32_t a = run.call("_GetXmlNodeAttributes");
    if (run.at(a) != NIL) name = stringAt(run.machine(), MMfetch(run.machine(), OTOP(MMfetch(run.machine(), OTOP(run.at(a)), 0)), 0));
    run.pop();
  }
  run.pop();
  return name;
}

// Every element of the document at stack index doc.
size_t walkDocument(XmlRun& run, int32_t doc, const std::string& lookup)
{
  run.push(run.at(doc));
  const int32_t roots = run.call("_GetXmlRootNodes");
  const size_t n = run.walk(roots, lookup);
  run.pop();
  return n;
}

std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void one(const uint8_t* data, size_t size, const std::string& dir)
{
  const std::string input = dir + "/input.xml", saved = dir + "/saved.xml";
  FZwriteFile(input, data, size);
  XmlRun run;
  const int32_t fromFile = run.openFile(input);
  const int32_t fromText = run.openText(std::string(reinterpret_cast<const char*>(data), size));
  if ((run.at(fromFile) == NIL) != (run.at(fromText) == NIL)) abort();
  if (run.at(fromFile) == NIL) return;

  const std::string printed = run.content(fromFile);
  if (run.content(fromText) != printed) abort();
  const std::string lookup = firstAttributeName(run, fromFile);
  const size_t elements = walkDocument(run, fromFile, lookup);
  if (walkDocument(run, fromText, lookup) != elements) abort();

  run.push(run.at(fromFile));
  run.pushText(saved);
  const int32_t done = run.call("_SaveXml");
  if (run.at(done) != ITOO(1)) abort();  // the directory is the target's own
  run.pop();
  if (readFile(saved) != printed) abort();

  const int32_t back = run.openFile(saved);
  if (run.at(back) == NIL) abort();
  if (walkDocument(run, back, lookup) != elements) abort();
  // tinyxml2 prints a carriage return of a text or an attribute value (one
  // a reference gave) as it is, and every reader of the file, tinyxml2
  // too, takes it as a line feed: such a document prints otherwise once
  // read back.
  if (printed.find('\r') == std::string::npos && run.content(back) != printed) abort();

  run.push(run.at(fromText));
  run.call("_DestroyXml");
  run.pop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string dir = FZtempDir("xml_fuzz");
  FZonVmStack([&] { one(data, size, dir); });
  FZremoveTree(dir);
  return 0;
}
