// The "sxml" plug-in: XML documents for scripts. A document is the object
// ObjSXML; an element is the value ObjSXMLNode, a tuple
//   [pointer block of the node, document block]
// where the document block is a raw block of three words: the SXml's
// pointer (two words) and the document's serial, so that a node value of a
// destroyed document is refused even when a later document and its nodes
// take the same addresses. A node value is accepted only while its
// document exists and the node is live in it.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "plugins/plugin.h"
#include "plugins/plugin_table.h"
#include "plugins/sxml/sxml_document.h"

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace sxml {

// Lets scripts build, read, change and save XML trees through natives that take their arguments
// from the machine's stack and leave one result there. Natives that read or change a tree first
// resolve their argument with documentOf() or nodeOf(), then work on the tinyxml2 tree and finish
// with give(), giveNil() or giveTop(), which put the result in place of the arguments. A non-zero
// code returned early passes on a machine error instead. Elements reach scripts through
// pushNode(), which enters them in the live set that nodeOf() consults. Machine calls go through
// ww, so it must be bound before anything else runs.
PluginKernel ww;
// Set by InitSXML(); object lookups and creation need the registered type.
int OBJTYPSXML = -1;

// NODE_WORDS is both the size pushNode() gives the tuple and the size nodeOf() demands, so the two
// stay in step through this enum.
enum { NODE_NODE = 0, NODE_DOC = 1, NODE_WORDS = 2 };
constexpr int32_t DOC_BLOCK_WORDS = 3;

// Copies by stored size rather than up to a zero byte. The word must not be nil: callers test for
// that first.
static std::string textOf(Mmachine* m, int32_t word)
{
  return std::string(ww.MMstartstr(m, OTOP(word)), static_cast<size_t>(ww.MMsizestr(m, OTOP(word))));
}

// The document behind an ObjSXML value; null once it is destroyed.
static SXml* documentOf(Mmachine* m, int32_t value)
{
  if (!ISREF(value)) return nullptr;
  return static_cast<SXml*>(ww.MMreadPointer(m, value));
}

// The node check: both pointers set, the document object alive, the
// serial its own and the node live in it.
static XMLNode* nodeOf(Mmachine* m, int32_t value, SXml** docOut = nullptr)
{
  if (!ISREF(value)) return nullptr;
  const int32_t p = OTOP(value);
  // The shape is checked before any field is fetched, so a block of another type or length is
  // refused rather than misread.
  if (ww.MMtype(m, p) != MM_VALUES || ww.MMsize(m, p) != NODE_WORDS) return nullptr;
  auto* node = static_cast<XMLNode*>(ww.MMreadPointer(m, ww.MMfetch(m, p, NODE_NODE)));
  const int32_t docWord = ww.MMfetch(m, p, NODE_DOC);
  if (!node || !ISREF(docWord)) return nullptr;
  const int32_t d = OTOP(docWord);
  if (ww.MMtype(m, d) != MM_RAW || ww.MMsize(m, d) != DOC_BLOCK_WORDS) return nullptr;
  SXml* doc;
  memcpy(&doc, ww.MMstart(m, d), sizeof doc);
  // The serial comes from the script's block, not from the document, so reading it here does not
  // touch doc.
  const uint32_t serial = static_cast<uint32_t>(ww.MMstart(m, d)[2]);
  // The object lookup comes first: only then may doc be read.
  if (!doc || ww.OBJfindTH(m, OBJTYPSXML, reinterpret_cast<intptr_t>(doc)) < 0) return nullptr;
  // isLive() only looks the address up in a set, so a stale node pointer is compared without being
  // followed.
  if (doc->serial() != serial || !doc->isLive(node)) return nullptr;
  if (docOut) *docOut = doc;
  return node;
}

// Pushes a new node value and marks the node live.
static int pushNode(Mmachine* m, SXml* doc, XMLNode* node)
{
  // Marking a node already live changes nothing, so the same element may be handed out many times;
  // each value stays usable until the node is removed.
  doc->markLive(node);
  if (int rc = ww.MMpushPointer(m, node)) return rc;
  const int32_t d = ww.MMmalloc(m, DOC_BLOCK_WORDS, MM_RAW);
  if (d < 0) return d;
  int32_t* w = ww.MMstart(m, d);
  // A pointer of 4 bytes would fill only the first word; clearing both keeps the second one
  // defined.
  w[0] = w[1] = 0;
  memcpy(w, &doc, sizeof doc);
  w[2] = static_cast<int32_t>(doc->serial());
  if (int rc = ww.MMpush(m, PTOO(d))) return rc;
  // The tuple is built from the stack: node pointer, document block, then the count 2 on top for
  // MBdeftab.
  if (int rc = ww.MMpush(m, ITOO(NODE_WORDS))) return rc;
  return ww.MBdeftab(m);
}

// Drops n arguments and leaves `result` in their place.
static int give(Mmachine* m, int n, int32_t result)
{
  // Pulls n - 1 words and overwrites the last: with n = 2, one pull and one set. With n = 1
  // nothing is pulled and the argument itself is replaced.
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, result);
  return 0;
}
static int giveNil(Mmachine* m, int n) { return give(m, n, NIL); }

// Drops n arguments under the value just pushed, which becomes the result.
static int giveTop(Mmachine* m, int n)
{
  // The result has to come off first, since it lies above the arguments that give() drops.
  const int32_t v = ww.MMpull(m);
  return give(m, n, v);
}

static int badNode(Mmachine* m, int n, const char* native)
{
  ww.MMechostr(16, "%s : bad ObjSXMLNode object.\n", native);
  return giveNil(m, n);
}

static int invalid(Mmachine* m, int n, const char* native)
{
  ww.MMechostr(16, "%s : invalid XML name or text.\n", native);
  return giveNil(m, n);
}

// The type test comes before the string is read. The word must not be nil, as it is turned into an
// address at once.
static bool validName(Mmachine* m, int32_t word)
{
  return ww.MMtype(m, OTOP(word)) == MM_RAW &&
         SXml::isName(ww.MMstartstr(m, OTOP(word)), static_cast<size_t>(ww.MMsizestr(m, OTOP(word))));
}
// Nil passes as a text; the callers store it as an empty one.
static bool validText(Mmachine* m, int32_t word)
{
  return word == NIL ||
         SXml::isText(ww.MMstartstr(m, OTOP(word)), static_cast<size_t>(ww.MMsizestr(m, OTOP(word))));
}

// Stack: channel, then the pointer block of doc (top). Creates the object;
// the object's value is left as the native's single result.
static int createObject(Mmachine* m, SXml* doc, int args)
{
  // The channel is the first argument; keep it and drop the others.
  const int32_t channel = ww.MMget(m, args - 1);
  for (int i = 0; i < args; i++) ww.MMpull(m);
  ww.MMpush(m, channel);
  if (int rc = ww.MMpushPointer(m, doc)) {
    delete doc;
    ww.MMset(m, 0, NIL);
    return rc;
  }
  // On failure the stack holds the channel with the pointer block above it. The pointer is cleared
  // before the delete so that no value keeps the address, then the block is pulled and nil takes
  // the channel's place.
  if (int rc = ww.OBJcreate(m, OBJTYPSXML, reinterpret_cast<intptr_t>(doc), -1, 0)) {
    ww.MMclearPointer(m, ww.MMget(m, 0));
    delete doc;
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
    return rc;
  }
  return 0;
}

// ---- natives ---------------------------------------------------------------

static int _CreateXml(Mmachine* m)
{
  // With a single argument the channel is on top. An object is not created without one.
  if (ww.MMget(m, 0) == NIL) return giveNil(m, 1);
  return createObject(m, new SXml(), 1);
}

static int _OpenXml(Mmachine* m)
{
  const int32_t path = ww.MMget(m, 0);
  // The last argument is on top, so the path is at depth 0 and the channel at depth 1.
  if (ww.MMget(m, 1) == NIL) {
    ww.MMechostr(16, "_OpenXml : Channel nil.\n");
    return giveNil(m, 2);
  }
  if (path == NIL) {
    ww.MMechostr(16, "_OpenXml : File nil.\n");
    return giveNil(m, 2);
  }
  const std::string name = textOf(m, path);
  auto* doc = new SXml();
  // load() also fails for a file that opens but does not parse, so one message covers both; doc is
  // still owned here and must be deleted.
  if (!doc->load(name.c_str())) {
    delete doc;
    ww.MMechostr(16, "_OpenXml : load of %s failed\n", name.c_str());
    return giveNil(m, 2);
  }
  return createObject(m, doc, 2);
}

static int _OpenXmlS(Mmachine* m)
{
  const int32_t text = ww.MMget(m, 0);
  if (ww.MMget(m, 1) == NIL || text == NIL) return giveNil(m, 2);
  auto* doc = new SXml();
  // The content is passed as a C string, so it is read up to its first zero byte.
  if (!doc->parse(ww.MMstartstr(m, OTOP(text)))) {
    delete doc;
    ww.MMechostr(16, "_OpenXmlS : load of content failed\n");
    return giveNil(m, 2);
  }
  return createObject(m, doc, 2);
}

static int _SaveXml(Mmachine* m)
{
  const int32_t path = ww.MMget(m, 0);
  const int32_t value = ww.MMget(m, 1);
  if (value == NIL || path == NIL) {
    ww.MMechostr(16, "_SaveXml : param nil.\n");
    return giveNil(m, 2);
  }
  SXml* doc = documentOf(m, value);
  if (!doc) {
    ww.MMechostr(16, "_SaveXml : bad ObjSXML object.\n");
    return giveNil(m, 2);
  }
  // The result is 1 when the file was written and nil for every failure.
  if (!doc->save(textOf(m, path).c_str())) {
    ww.MMechostr(16, "_SaveXml : error on save file.\n");
    return giveNil(m, 2);
  }
  return give(m, 2, ITOO(1));
}

static int _DestroyXml(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0);
  if (value == NIL) {
    ww.MMechostr(16, "_DestroyXml : object NIL");
    return giveNil(m, 1);
  }
  // The deletion goes through the object table, where destroyXmlObj() is registered to free the
  // document and clear the pointer in its value. Deleting the SXml directly would leave the table
  // naming a freed document, which nodeOf() would then accept as alive.
  ww.OBJdelTM(m, OBJTYPSXML, value);
  return give(m, 1, ITOO(0));
}

// Pushes the element children of parent as a list (nil when none).
static int pushElementList(Mmachine* m, SXml* doc, XMLNode* parent)
{
  int n = 0;
  for (XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement(), n++)
    if (int rc = pushNode(m, doc, e)) return rc;
  // The list is folded from its end. With children a, b, c the stack holds a b c nil; each turn
  // joins the top two words, giving [c nil], then [b [c nil]], then [a [b [c nil]]], so document
  // order is kept without reversing.
  if (int rc = ww.MMpush(m, NIL)) return rc;
  for (int i = 0; i < n; i++) {
    if (int rc = ww.MMpush(m, ITOO(2))) return rc;
    if (int rc = ww.MBdeftab(m)) return rc;
  }
  return 0;
}

static int _GetXmlRootNodes(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0);
  if (value == NIL) return giveNil(m, 1);
  SXml* doc = documentOf(m, value);
  if (!doc) {
    ww.MMechostr(16, "_GetXmlRootNodes : bad ObjSXML object.\n");
    return giveNil(m, 1);
  }
  // The tinyxml2 document is itself a node, so its root elements are listed just as an element's
  // children are.
  if (int rc = pushElementList(m, doc, &doc->document())) return rc;
  return giveTop(m, 1);
}

static int _GetXmlNodeChilds(Mmachine* m)
{
  SXml* doc = nullptr;
  XMLNode* node = nodeOf(m, ww.MMget(m, 0), &doc);
  if (!node) return badNode(m, 1, "_GetXmlNodeChilds");
  if (int rc = pushElementList(m, doc, node)) return rc;
  return giveTop(m, 1);
}

static int _GetXmlNodeValue(Mmachine* m)
{
  XMLNode* node = nodeOf(m, ww.MMget(m, 0));
  if (!node) return badNode(m, 1, "_GetXmlNodeValue");
  // For an element, Value() is its tag name; its text is read by _GetXmlNodeContent.
  if (int rc = ww.Mpushstrbloc(m, node->Value())) return rc;
  return giveTop(m, 1);
}

static int _SetXmlNodeValue(Mmachine* m)
{
  const int32_t name = ww.MMget(m, 0);
  const int32_t value = ww.MMget(m, 1);
  if (value == NIL || name == NIL) return giveNil(m, 2);
  SXml* doc = nullptr;
  XMLNode* node = nodeOf(m, value, &doc);
  if (!node) return badNode(m, 2, "_SetXmlNodeValue");
  if (!validName(m, name)) return invalid(m, 2, "_SetXmlNodeValue");
  // Renames the element in place, keeping its children and attributes. tinyxml2 copies the string,
  // so the temporary may end with this statement.
  node->SetValue(textOf(m, name).c_str());
  // The result is a fresh value for the same node; the one passed in stays valid too.
  if (int rc = pushNode(m, doc, node)) return rc;
  return giveTop(m, 2);
}

static int _GetXmlNodeContent(Mmachine* m)
{
  XMLNode* node = nodeOf(m, ww.MMget(m, 0));
  if (!node) return badNode(m, 1, "_GetXmlNodeContent");
  XMLNode* first = node->FirstChild();
  // Only the first child counts: <a>hi<b/></a> gives "hi", while <a><b/>hi</a> and an empty
  // element give nil.
  if (!first || !first->ToText()) return giveNil(m, 1);
  if (int rc = ww.Mpushstrbloc(m, first->Value())) return rc;
  return giveTop(m, 1);
}

static int _SetXmlNodeContent(Mmachine* m)
{
  const int32_t textWord = ww.MMget(m, 0);
  SXml* doc = nullptr;
  XMLNode* node = nodeOf(m, ww.MMget(m, 1), &doc);
  if (!node) return badNode(m, 2, "_SetXmlNodeContent");
  if (!validText(m, textWord)) return invalid(m, 2, "_SetXmlNodeContent");
  // Nil and the empty string are treated alike from here on: both remove the text.
  const std::string text = textWord == NIL ? std::string() : textOf(m, textWord);
  // A CDATA section cannot hold its own end marker: such a text is stored
  // as ordinary (escaped) text, which reads back the same.
  const bool cdata = text.find("]]>") == std::string::npos;
  XMLNode* first = node->FirstChild();
  if (first) {
    tinyxml2::XMLText* t = first->ToText();
    // An element whose first child is not text is left as it is, and the result is nil.
    if (!t) return giveNil(m, 2);
    if (text.empty()) {
      // Freeing the node outright is possible because only elements are handed to scripts, so no
      // live entry names a text. Elements go through SXml::remove() instead.
      node->DeleteChild(t);
    } else {
      // The flag is set again on an existing text, since the old content may have needed the other
      // form. "a<b" goes into a CDATA section, "a]]>b" is stored as ordinary text.
      t->SetCData(cdata);
      t->SetValue(text.c_str());
    }
  } else if (!text.empty()) {
    tinyxml2::XMLText* t = doc->document().NewText(text.c_str());
    t->SetCData(cdata);
    node->InsertFirstChild(t);
  }
  if (int rc = pushNode(m, doc, node)) return rc;
  return giveTop(m, 2);
}

static int _GetXmlNodeAttributes(Mmachine* m)
{
  XMLNode* node = nodeOf(m, ww.MMget(m, 0));
  if (!node) return badNode(m, 1, "_GetXmlNodeAttributes");
  XMLElement* e = node->ToElement();
  // Attributes exist only on elements, so another kind of node gets a message and nil.
  if (!e) {
    ww.MMechostr(16, "_GetXmlNodeAttributes : Can not convert ObjXMLNode %s to Element.\n", node->Value());
    return giveNil(m, 1);
  }
  int n = 0;
  for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next(), n++) {
    if (int rc = ww.Mpushstrbloc(m, a->Name())) return rc;
    if (int rc = ww.Mpushstrbloc(m, a->Value())) return rc;
    if (int rc = ww.MMpush(m, ITOO(2))) return rc;
    if (int rc = ww.MBdeftab(m)) return rc;
  }
  // Each pair is already a tuple on the stack, so the list is folded from nil exactly as in
  // pushElementList().
  if (int rc = ww.MMpush(m, NIL)) return rc;
  for (int i = 0; i < n; i++) {
    if (int rc = ww.MMpush(m, ITOO(2))) return rc;
    if (int rc = ww.MBdeftab(m)) return rc;
  }
  return giveTop(m, 1);
}

static int _SetXmlNodeAttributes(Mmachine* m)
{
  const int32_t list = ww.MMget(m, 0);
  const int32_t value = ww.MMget(m, 1);
  if (value == NIL) return giveNil(m, 2);
  SXml* doc = nullptr;
  XMLNode* node = nodeOf(m, value, &doc);
  if (!node) return badNode(m, 2, "_SetXmlNodeAttributes");
  XMLElement* e = node->ToElement();
  if (!e) {
    ww.MMechostr(16, "_SetXmlNodeAttributes : Can not convert ObjXMLNode %s to Element.\n", node->Value());
    return giveNil(m, 2);
  }
  // Items as (name, value) word pairs; nil items and nil names are skipped.
  // Everything is checked before anything changes.
  std::vector<std::pair<int32_t, int32_t>> items;
  // Each cell is [item, next], and the walk ends at the first word that is not a reference. A nil
  // list therefore leaves items empty, and the call just clears the attributes.
  for (int32_t cell = list; ISREF(cell); cell = ww.MMfetch(m, OTOP(cell), 1)) {
    const int32_t item = ww.MMfetch(m, OTOP(cell), 0);
    if (!ISREF(item)) continue;
    const int32_t n = ww.MMfetch(m, OTOP(item), 0);
    const int32_t v = ww.MMfetch(m, OTOP(item), 1);
    if (n == NIL) continue;
    // Returning here leaves the old attributes untouched, since the deletion comes only after the
    // whole list has passed.
    if (!validName(m, n) || !validText(m, v)) return invalid(m, 2, "_SetXmlNodeAttributes");
    items.emplace_back(n, v);
  }
  while (const tinyxml2::XMLAttribute* a = e->FirstAttribute()) e->DeleteAttribute(a->Name());
  // The list replaces all former attributes. A name given twice keeps its last value: [a 1] then
  // [a 2] leaves a="2". A nil value is written as an empty string.
  for (const auto& [n, v] : items)
    e->SetAttribute(textOf(m, n).c_str(), v == NIL ? "" : textOf(m, v).c_str());
  if (int rc = pushNode(m, doc, node)) return rc;
  return giveTop(m, 2);
}

static int _RemoveXmlNode(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0);
  if (value == NIL) return giveNil(m, 1);
  SXml* doc = nullptr;
  XMLNode* node = nodeOf(m, value, &doc);
  if (!node) return badNode(m, 1, "_RemoveXmlNode");
  // The subtree is unlinked and kept by the document, so other values naming this node or one
  // below it are refused by the live set, not by a changed address.
  doc->remove(node);
  // Puts integers in place of both blocks of this value, so it no longer refers to the node or the
  // document.
  for (int i = 0; i < NODE_WORDS; i++) ww.MMstore(m, OTOP(value), i, ITOO(0));
  return give(m, 1, ITOO(1));
}

static int _AddXmlRootNode(Mmachine* m)
{
  const int32_t name = ww.MMget(m, 0);
  const int32_t value = ww.MMget(m, 1);
  if (value == NIL || name == NIL) return giveNil(m, 2);
  SXml* doc = documentOf(m, value);
  if (!doc) {
    ww.MMechostr(16, "_AddXmlRootNode : bad ObjSXML object.\n");
    return giveNil(m, 2);
  }
  if (!validName(m, name)) return invalid(m, 2, "_AddXmlRootNode");
  XMLElement* e = doc->document().NewElement(textOf(m, name).c_str());
  // New roots go after the existing ones, so repeated calls give siblings in call order. No depth
  // test is needed, as a root is at depth 1.
  doc->document().InsertEndChild(e);
  if (int rc = pushNode(m, doc, e)) return rc;
  return giveTop(m, 2);
}

static int _AddXmlNode(Mmachine* m)
{
  const int32_t name = ww.MMget(m, 0);
  const int32_t value = ww.MMget(m, 1);
  if (value == NIL || name == NIL) return giveNil(m, 2);
  SXml* doc = nullptr;
  XMLNode* node = nodeOf(m, value, &doc);
  if (!node) return badNode(m, 2, "_AddXmlNode");
  if (!validName(m, name)) return invalid(m, 2, "_AddXmlNode");
  // The test is on the parent: one at depth 999 may still get a child, at depth 1000, while one at
  // depth 1000 is refused. This bounds the recursion when the tree is printed or freed.
  if (SXml::depthOf(node) >= SXml::kMaxDepth) {
    ww.MMechostr(16, "_AddXmlNode : too deep.\n");
    return giveNil(m, 2);
  }
  XMLElement* e = doc->document().NewElement(textOf(m, name).c_str());
  // The element is created by the same document that holds the parent, which tinyxml2 requires for
  // an insertion.
  node->InsertEndChild(e);
  if (int rc = pushNode(m, doc, e)) return rc;
  return giveTop(m, 2);
}

static int _GetXmlContent(Mmachine* m)
{
  const int32_t value = ww.MMget(m, 0);
  if (value == NIL) {
    ww.MMechostr(16, "_GetXmlContent : param nil.\n");
    return giveNil(m, 1);
  }
  SXml* doc = documentOf(m, value);
  if (!doc) {
    ww.MMechostr(16, "_GetXmlContent : bad ObjSXML object.\n");
    return giveNil(m, 1);
  }
  const std::string text = doc->print();
  // The length is passed explicitly, from a text that print() has already cut before its
  // terminator.
  if (int rc = ww.Mpushstrblocn(m, text.data(), static_cast<int32_t>(text.size()))) return rc;
  return giveTop(m, 1);
}

// Deleting the document frees its nodes, including the removed subtrees it kept. Clearing the
// pointer makes documentOf() give null for this value afterwards.
static int destroyXmlObj(Mmachine* m, int64_t handle, int32_t value)
{
  delete reinterpret_cast<SXml*>(static_cast<intptr_t>(handle));
  ww.MMclearPointer(m, value);
  return 0;
}

// The second column of a native is its argument count and must match the n it passes to give(),
// giveNil() or giveTop(); otherwise the stack is left unbalanced.
static const NativeDefinition sxmlDef[] = {
    {"ObjSXML", -3, nullptr, nullptr},
    {"ObjSXMLNode", -3, nullptr, nullptr},
    {"_CreateXml", 1, "fun [Chn] ObjSXML", _CreateXml},
    {"_OpenXml", 2, "fun [Chn P] ObjSXML", _OpenXml},
    {"_OpenXmlS", 2, "fun [Chn S] ObjSXML", _OpenXmlS},
    {"_SaveXml", 2, "fun [ObjSXML W] I", _SaveXml},
    {"_DestroyXml", 1, "fun [ObjSXML] I", _DestroyXml},
    {"_GetXmlRootNodes", 1, "fun [ObjSXML] [ObjSXMLNode r1]", _GetXmlRootNodes},
    {"_GetXmlNodeChilds", 1, "fun [ObjSXMLNode] [ObjSXMLNode r1]", _GetXmlNodeChilds},
    {"_GetXmlNodeValue", 1, "fun [ObjSXMLNode] S", _GetXmlNodeValue},
    {"_SetXmlNodeValue", 2, "fun [ObjSXMLNode S] ObjSXMLNode", _SetXmlNodeValue},
    {"_GetXmlNodeContent", 1, "fun [ObjSXMLNode] S", _GetXmlNodeContent},
    {"_SetXmlNodeContent", 2, "fun [ObjSXMLNode S] ObjSXMLNode", _SetXmlNodeContent},
    {"_GetXmlNodeAttributes", 1, "fun [ObjSXMLNode] [[S S] r1]", _GetXmlNodeAttributes},
    {"_SetXmlNodeAttributes", 2, "fun [ObjSXMLNode [[S S] r1]] ObjSXMLNode", _SetXmlNodeAttributes},
    {"_RemoveXmlNode", 1, "fun [ObjSXMLNode] I", _RemoveXmlNode},
    {"_AddXmlRootNode", 2, "fun [ObjSXML S] ObjSXMLNode", _AddXmlRootNode},
    {"_AddXmlNode", 2, "fun [ObjSXMLNode S] ObjSXMLNode", _AddXmlNode},
    {"_GetXmlContent", 1, "fun [ObjSXML] S", _GetXmlContent},
};
// Ties the table to the literal 19 passed in InitSXML(): a row added or dropped stops the build
// until both numbers are changed.
static_assert(sizeof sxmlDef / sizeof sxmlDef[0] == 19, "the package has 19 rows");

static int InitSXML(Mmachine* m)
{
  // The type is registered before the package, so its number is set by the time a script can call
  // a native.
  OBJTYPSXML = ww.OBJregister(0, 1, destroyXmlObj, "OBJTYPSXML");
  return ww.PKhardpak2(m, "sXml.pkg-1.0", 19, sxmlDef);
}

}  // namespace sxml

int KivoSxmlLoadPlugin(Mmachine* m, CBmachine* table)
{
  // Must come first: InitSXML() already calls the machine through ww.
  sxml::ww.bind(table);
  return sxml::InitSXML(m);
}

int KivoSxmlUnloadPlugin() { return 0; }

KIVO_PLUGIN(sxml) = {.name = "sxml", .load = KivoSxmlLoadPlugin, .unload = KivoSxmlUnloadPlugin};
