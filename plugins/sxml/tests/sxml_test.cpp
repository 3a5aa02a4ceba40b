// The XML plug-in through scripts: registration, round trips, walking and
// editing, node validity and the refusals, each saved file checked by
// xmllint. Tables run also with a collection at every allocation.
#include <string>
#include <vector>

#include "plugins/plugin.h"
#include "plugins/tests/document_harness.h"

// The plug-in under test, by its registration.
extern const PluginEntry kivoPlugin_sxml;

namespace {

// Script helpers every test package starts with.
const char* const kPrelude = R"(
fun first(l) = let l -> [h t] in h;;
fun nth(l, i) = if i == 0 then first l else let l -> [h t] in nth t i - 1;;
fun names(l) = if l == nil then "" else let l -> [h t] in
  strcat (_GetXmlNodeValue h) (if t == nil then "" else strcat " " names t);;
fun attrs(l) = if l == nil then "" else let l -> [h t] in let h -> [n v] in
  strcat (strcat (strcat n "=") v) (if t == nil then "" else strcat " " attrs t);;
fun mark(x) = if x == nil then "." else "X";;
var acc = "";;
fun note(x) = set acc = strcat acc mark x;;
)";

// Standard error is folded into the returned text, so a complaint from the tool shows up in a
// comparison or a failure message. The arguments reach the command line as they are, without
// quoting.
std::string xmllint(const std::string& args) { return runTool("xmllint " + args + " 2>&1"); }
// The expression is wrapped in single quotes for the shell, so it must not contain one itself.
// That is why string literals inside the expressions of these tests use double quotes, as in
// contains(.,"lost").
std::string xpath(const std::string& file, const std::string& expr)
{
  // The --huge switch lifts the tool's built-in limits on size and depth, which can matter for the
  // document of a thousand nested elements at the end. Errors are merged into the output, so a
  // failed query gives a text that matches no expected answer.
  std::string out = runTool("xmllint --huge --xpath '" + expr + "' '" + file + "' 2>&1");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // Attribute sets print one per line, each after a space.
  for (size_t at; (at = out.find("\n ")) != std::string::npos;) out.replace(at, 2, " ");
  // The loop above handles the space before the second and later attributes. The first one has a
  // space too but no line break before it, so it is cut here: ' x="1"', line break, ' y="two"'
  // ends up as 'x="1" y="two"'.
  if (!out.empty() && out[0] == ' ') out.erase(0, 1);
  return out;
}
// Only the exit status decides; the printed diagnostics are dropped here, which is why callers
// that want them run xmllint again in their failure message.
bool wellFormed(const std::string& file)
{
  // Starts at a failing value, so a document counts as well-formed only once a status of zero has
  // been reported.
  int status = -1;
  runTool("xmllint --huge --noout '" + file + "' 2>&1", &status);
  return status == 0;
}

// Fixture for the tests that run twice. The boolean goes to the harness and selects when
// collection happens: false as needed, true at every allocation, as the suite names at the
// instantiation say. A value the plug-in fails to keep reachable has the best chance to show in
// the second run.
class SxmlTest : public DocumentScriptTest, public ::testing::WithParamInterface<bool> {
 protected:
  SxmlTest() : DocumentScriptTest(kivoPlugin_sxml.load, GetParam()) {}
  std::string prelude() override { return kPrelude; }
};

// Fixture for tests that run once, with no collection parameter: the registration check, which has
// little to do with scripts, and the loop of 100000 turns at the end.
class SxmlPlainTest : public DocumentScriptTest {
 protected:
  SxmlPlainTest() : DocumentScriptTest(kivoPlugin_sxml.load) {}
  std::string prelude() override { return kPrelude; }
};

// ---- registration ----------------------------------------------------------

std::vector<std::string>& registeredTypes()
{
  // recordType is handed over as a plain function pointer and can carry no state of its own, so
  // the list it fills and the test reads lives in this function-local static. It lasts for the
  // whole process, so a test must clear it before use.
  static std::vector<std::string> types;
  return types;
}
// Takes the place of OBJregister in the machine table: it notes the call, then forwards it
// unchanged, so the plug-in still gets a real type number back and its load can go on normally.
int recordType(int reflexes, int flag, OBJdestroyCallback destroy, const char* name)
{
  // One line per call, in the order name, reflexes, flag. The single registration expected below
  // reads "OBJTYPSXML 0 1", that is reflexes 0 and flag 1; the destroy callback is not recorded.
  registeredTypes().push_back(std::string(name) + " " + std::to_string(reflexes) + " " + std::to_string(flag));
  return OBJregister(reflexes, flag, destroy, name);
}

// Calls load by hand with a doctored copy of the machine table, then compares what was registered,
// in which order, and whether the machine's stack pointer came back unmoved.
TEST_F(SxmlPlainTest, RegistersItsTypeAndNineteenRowsInOrder)
{
  // Both records are emptied first, so that only the rows and types of the load call below are
  // compared and nothing left from the fixture's own setup.
  registeredTypes().clear();
  pluginRecord().rows.clear();
  // Static storage keeps the table alive after the test returns; a local one would leave the
  // pointer held by the plug-in dangling.
  static CBmachine table;  // the plug-in keeps it
  // Working on a copy leaves the harness's own table_ untouched. The copy differs from it in one
  // slot only.
  table = table_;
  // The slot holds an untyped pointer, so the compiler cannot check the match: recordType must
  // keep exactly the parameters and result of OBJregister, or the call through the table goes
  // wrong.
  table.slot[40] = reinterpret_cast<void*>(&recordType);
  // A known stack position is set before the load, so that the check after it can tell whether
  // load pushed or popped something without restoring it.
  m.pp = envSlot_;
  ASSERT_EQ(kivoPlugin_sxml.load(&m, &table), 0);
  EXPECT_EQ(m.pp, envSlot_);
  EXPECT_EQ(pluginRecord().package, "sXml.pkg-1.0");
  EXPECT_EQ(registeredTypes(), (std::vector<std::string>{"OBJTYPSXML 0 1"}));
  std::vector<std::string> rows;
  // Each row is flattened to name, argument count and signature, with "-" for an empty signature,
  // so a mismatch prints as readable text rather than as a struct.
  for (const RegisteredRow& r : pluginRecord().rows)
    rows.push_back(r.name + " " + std::to_string(r.argc) + " " + (r.signature.empty() ? "-" : r.signature));
  // The comparison is element by element, so order counts as much as content. The first two rows
  // are the types, with count -3 and no signature; the other seventeen are functions, whose count
  // equals the number of arguments in the signature, for instance 2 for fun [Chn P] ObjSXML.
  const std::vector<std::string> expected = {
      "ObjSXML -3 -",
      "ObjSXMLNode -3 -",
      "_CreateXml 1 fun [Chn] ObjSXML",
      "_OpenXml 2 fun [Chn P] ObjSXML",
      "_OpenXmlS 2 fun [Chn S] ObjSXML",
      "_SaveXml 2 fun [ObjSXML W] I",
      "_DestroyXml 1 fun [ObjSXML] I",
      "_GetXmlRootNodes 1 fun [ObjSXML] [ObjSXMLNode r1]",
      "_GetXmlNodeChilds 1 fun [ObjSXMLNode] [ObjSXMLNode r1]",
      "_GetXmlNodeValue 1 fun [ObjSXMLNode] S",
      "_SetXmlNodeValue 2 fun [ObjSXMLNode S] ObjSXMLNode",
      "_GetXmlNodeContent 1 fun [ObjSXMLNode] S",
      "_SetXmlNodeContent 2 fun [ObjSXMLNode S] ObjSXMLNode",
      "_GetXmlNodeAttributes 1 fun [ObjSXMLNode] [[S S] r1]",
      "_SetXmlNodeAttributes 2 fun [ObjSXMLNode [[S S] r1]] ObjSXMLNode",
      "_RemoveXmlNode 1 fun [ObjSXMLNode] I",
      "_AddXmlRootNode 2 fun [ObjSXML S] ObjSXMLNode",
      "_AddXmlNode 2 fun [ObjSXMLNode S] ObjSXMLNode",
      "_GetXmlContent 1 fun [ObjSXML] S",
  };
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(kivoPlugin_sxml.unload(), 0);
}

// ---- round trip ------------------------------------------------------------

const char* const kRich = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a catalogue of things -->
<cat:catalogue xmlns:cat="urn:example:cat" xmlns:x="urn:example:x" version='2' title="A &amp; B &quot;quoted&quot;">
    <cat:book id="b1" lang='en' x:flag="yes">
        <title>Caf&#233; &#x263A; &lt;tags&gt; &amp; more</title>
        <note><![CDATA[if (a < b && c > d) { s = "]]]]><![CDATA[>"; }]]></note>
        <p>Some <em>mixed</em> content, with <br/> a break and <x:i a='1'>inline</x:i> tail.</p>
        <empty></empty>
        <self/>
    </cat:book>
    <cat:book id="b2"/>
</cat:catalogue>
)";

// Loads the same source once from a file and once from a string, and saves both. Three things must
// agree: the saved file with _GetXmlContent, the saved file with the source in canonical form, and
// the two saved files byte for byte.
TEST_P(SxmlTest, RoundTripKeepsTheCanonicalDocument)
{
  const std::string src = file("src.xml"), out = file("out.xml"), outS = file("outS.xml");
  writeFile(src, kRich);
  ASSERT_TRUE(wellFormed(src));
  // The value of a script sequence is its last expression, so the file is written first and the
  // text of the same document comes back as the result. The two must be the same bytes.
  const std::string saved = script("fun main() = let _OpenXml _channel _P " + kv(src) +
                                   " -> d in (_SaveXml d _W " + kv(out) + "; _GetXmlContent d);;");
  ASSERT_TRUE(wellFormed(out)) << xmllint("--noout " + out);
  EXPECT_EQ(saved, q(readFile(out)));
  // Canonical form evens out what a printer may freely change: quote style, attribute order,
  // character references, CDATA against escaped text, and <self/> against <self></self>. Dropping
  // blank nodes takes indentation out of the comparison as well.
  const std::string c14n = "--noblanks --c14n ";
  EXPECT_EQ(xmllint(c14n + out), xmllint(c14n + src));
  // Guards the comparison above, which would also hold if both runs of the tool had printed
  // nothing.
  EXPECT_NE(xmllint(c14n + src), "");

  const std::string fromText = script("fun main() = let _OpenXmlS _channel " + kv(kRich) + " -> d in (_SaveXml d _W " +
                                      kv(outS) + "; _GetXmlContent d);;");
  EXPECT_EQ(fromText, q(readFile(outS)));
  EXPECT_EQ(readFile(outS), readFile(out));
  EXPECT_EQ(messages(), "");
}

// ---- walking and editing, answers compared with xmllint ----------------------

const char* const kWalk = R"(<?xml version="1.0"?>
<!-- leading comment -->
<r x="1" y='two'>
  <a>alpha</a>
  text between
  <b k="v"/>
  <!-- inner comment -->
  <c><d/><e/></c>
</r>
)";

// Each answer from the plug-in is set beside the answer xmllint gives for the same file, so the
// expected values do not rest on the literals alone.
TEST_P(SxmlTest, WalkAnswersAsXpathDoes)
{
  const std::string src = file("walk.xml");
  writeFile(src, kWalk);
  // A script fragment that binds d to the document and roots to its root list and stops after
  // "in". Each check appends its own expression, so each one loads the file afresh.
  const std::string open = "let _OpenXml _channel _P " + kv(src) + " -> d in let _GetXmlRootNodes d -> roots in ";
  // The file opens with a comment, yet the list starts with r: only elements are listed as roots.
  // The tail check further down shows that nothing follows it.
  EXPECT_EQ(script("fun main() = " + open + "names roots;;"), "\"r\"");
  EXPECT_EQ(xpath(src, "name(/*)"), "r");
  EXPECT_EQ(script("fun main() = " + open + "if (let roots -> [h t] in t) == nil then 1 else 0;;"), "1");

  const std::string kids = script("fun main() = " + open + "names _GetXmlNodeChilds first roots;;");
  std::string byXpath;
  // XPath counts positions from 1, while the script helper nth counts from 0. Joining with single
  // spaces gives "a b c", the same form the helper names builds. The text and the comment between
  // the elements appear in neither.
  for (int i = 1; i <= 3; i++) byXpath += (i > 1 ? " " : "") + xpath(src, "name(/r/*[" + std::to_string(i) + "])");
  EXPECT_EQ(xpath(src, "count(/r/*)"), "3");
  EXPECT_EQ(kids, q(byXpath));
  EXPECT_EQ(kids, "\"a b c\"");
  // Index 2 picks c, the third child, whose own children are d and e; the inner call is evaluated
  // first and its list is passed to nth.
  EXPECT_EQ(script("fun main() = " + open + "names _GetXmlNodeChilds nth _GetXmlNodeChilds first roots 2;;"),
            "\"d e\"");

  // No children, no attributes: nil.
  EXPECT_EQ(script("fun main() = " + open + "_GetXmlNodeChilds nth _GetXmlNodeChilds first roots 1;;"), "nil");
  EXPECT_EQ(script("fun main() = " + open + "_GetXmlNodeAttributes nth _GetXmlNodeChilds first roots 0;;"), "nil");
  EXPECT_EQ(xpath(src, "count(/r/a/@*)"), "0");

  // The source writes y='two' with single quotes. The helper attrs prints bare values, so the
  // quote style plays no part and document order is what is checked.
  EXPECT_EQ(script("fun main() = " + open + "attrs _GetXmlNodeAttributes first roots;;"), "\"x=1 y=two\"");
  EXPECT_EQ(xpath(src, "/r/@*"), "x=\"1\" y=\"two\"");
  EXPECT_EQ(script("fun main() = " + open + "_GetXmlNodeContent nth _GetXmlNodeChilds first roots 0;;"),
            q(xpath(src, "string(/r/a)")));
  // The first child of r is the element a: no content.
  EXPECT_EQ(script("fun main() = " + open + "_GetXmlNodeContent first roots;;"), "nil");
  EXPECT_EQ(messages(), "");
}

// Runs one edit per case on a fresh load of the same file, saves, and inspects the result through
// xmllint and through the raw text. Each case is independent of the others, since the source file
// is never written after the start.
TEST_P(SxmlTest, EditsShowInTheSavedFile)
{
  const std::string src = file("walk.xml"), out = file("out.xml");
  writeFile(src, kWalk);
  // Binds r to the root and a, b, c to its three children, then ends in an open "let". The body of
  // a case is dropped in as the bound expression, and the save fragment closes the binding with
  // "-> res in".
  const std::string head = "fun main() = let _OpenXml _channel _P " + kv(src) +
                           " -> d in let first _GetXmlRootNodes d -> r in let _GetXmlNodeChilds r -> k in "
                           "let nth k 0 -> a in let nth k 1 -> b in let nth k 2 -> c in let ";
  // Binding the result to res forces the order: the edit runs first, the save sees its effect, and
  // the script still returns the value of the edit rather than that of _SaveXml.
  const std::string save = " -> res in (_SaveXml d _W " + kv(out) + "; res);;";
  struct Case {
    const char* name;
    std::string body;  // a sequence whose value is the script's result
    std::string result;
    std::vector<std::pair<std::string, std::string>> xpaths;  // expression, answer
    // A piece of text the saved file must contain. It pins down the printed form, such as CDATA
    // against escaped text, which XPath cannot tell apart.
    const char* savedHas;
  };
  // In the attribute case the old k="v" goes first. The nil item and the item with a nil name are
  // skipped, k3 with a nil value becomes empty, and the second k2 overwrites the value but keeps
  // the first position: k2=last k3= k=w. Content holding "]]>" is printed as escaped text, because
  // that sequence would end a CDATA section early. Content set on r is refused with nil, as its
  // first child is an element.
  const std::vector<Case> cases = {
      {"content becomes CDATA", "mark _SetXmlNodeContent a \"beta & <gamma>\"", "\"X\"",
       {{"string(/r/a)", "beta & <gamma>"}, {"count(/r/a/node())", "1"}}, "<a><![CDATA[beta & <gamma>]]></a>"},
      {"empty content removes the text", "mark _SetXmlNodeContent a \"\"", "\"X\"",
       {{"count(/r/a/node())", "0"}}, "<a/>"},
      {"nil content removes the text", "mark _SetXmlNodeContent a nil", "\"X\"", {{"count(/r/a/node())", "0"}},
       "<a/>"},
      {"content into an empty element", "mark _SetXmlNodeContent b \"new\"", "\"X\"", {{"string(/r/b)", "new"}},
       "<![CDATA[new]]>"},
      {"no content over an element child", "mark _SetXmlNodeContent r \"lost\"", "\".\"",
       {{"name(/r/*[1])", "a"}, {"count(/r/text()[contains(.,\"lost\")])", "0"}}, "<a>alpha</a>"},
      {"content with the CDATA end marker", "_GetXmlNodeContent _SetXmlNodeContent a \"x ]]> y\"", "\"x ]]> y\"",
       {{"string(/r/a)", "x ]]> y"}}, "<a>x ]]&gt; y</a>"},
      {"attributes replaced: nil item, nil name, nil value, repeated name",
       "attrs _GetXmlNodeAttributes _SetXmlNodeAttributes b "
       "[\"k2\" \"v2\"] :: nil :: [nil \"skipped\"] :: [\"k3\" nil] :: [\"k\" \"w\"] :: [\"k2\" \"last\"] :: nil",
       "\"k2=last k3= k=w\"", {{"/r/b/@*", "k2=\"last\" k3=\"\" k=\"w\""}}, "<b k2=\"last\" k3=\"\" k=\"w\"/>"},
      {"a nil list removes every attribute", "mark _SetXmlNodeAttributes r nil", "\"X\"",
       {{"count(/r/@*)", "0"}}, "<r>"},
      {"a new child goes last", "_GetXmlNodeValue _AddXmlNode r \"z\"", "\"z\"",
       {{"name(/r/*[last()])", "z"}, {"count(/r/*)", "4"}}, "<z/>"},
      {"a new grandchild goes last", "_GetXmlNodeValue _AddXmlNode c \"f\"", "\"f\"",
       {{"name(/r/c/*[last()])", "f"}, {"count(/r/c/*)", "3"}}, "<f/>"},
      {"renamed element", "_GetXmlNodeValue _SetXmlNodeValue b \"bee\"", "\"bee\"",
       {{"name(/r/*[2])", "bee"}, {"string(/r/bee/@k)", "v"}}, "<bee k=\"v\"/>"},
      {"removed subtree", "_RemoveXmlNode c", "1", {{"count(/r/c)", "0"}, {"count(//d)", "0"}}, "<b k=\"v\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(script(head + c.body + save), c.result);
    ASSERT_TRUE(wellFormed(out)) << xmllint("--noout " + out);
    for (const auto& [expr, answer] : c.xpaths) EXPECT_EQ(xpath(out, expr), answer) << expr;
    EXPECT_NE(readFile(out).find(c.savedHas), std::string::npos) << readFile(out);
    // Holds for the refused case too: putting content over an element child gives nil without a
    // log line.
    EXPECT_EQ(messages(), "");
  }
}

// Covers documents that start with a comment only, with one root, and with nothing at all. A new
// root is appended after what is there, and the document may hold several; the result with three
// roots is checked by name only, since XML itself allows just one.
TEST_P(SxmlTest, NewRootsGoLast)
{
  const std::string out = file("roots.xml");
  // Calls nest without parentheses: _AddXmlRootNode takes d and "top", and the node it returns
  // becomes the first argument of _AddXmlNode. The printed text indents by four spaces per level
  // and ends with a line break.
  EXPECT_EQ(script("fun main() = let _OpenXmlS _channel \"<!-- lead -->\" -> d in (_AddXmlNode _AddXmlRootNode d "
                   "\"top\" \"kid\"; _SaveXml d _W " + kv(out) + "; _GetXmlContent d);;"),
            "\"<!-- lead -->\n<top>\n    <kid/>\n</top>\n\"");
  ASSERT_TRUE(wellFormed(out));
  EXPECT_EQ(xpath(out, "name(/*)"), "top");
  EXPECT_EQ(xpath(out, "name(/*/*)"), "kid");
  EXPECT_EQ(script("fun main() = let _OpenXmlS _channel \"<r/>\" -> d in (_AddXmlRootNode d \"s\"; _AddXmlRootNode d "
                   "\"t\"; names _GetXmlRootNodes d);;"),
            "\"r s t\"");
  // A created document gets no XML declaration of its own, so the printed text is the element
  // alone.
  EXPECT_EQ(script("fun main() = let _CreateXml _channel -> d in (_AddXmlRootNode d \"only\"; _GetXmlContent d);;"),
            "\"<only/>\n\"");
  EXPECT_EQ(script("fun main() = _GetXmlRootNodes _CreateXml _channel;;"), "nil");
  EXPECT_EQ(messages(), "");
}

// ---- validity and refusals ------------------------------------------------------

TEST_P(SxmlTest, ARemovedParentRefusesItsChildren)
{
  // q is fetched before its parent p is removed, and must be refused afterwards although it was
  // not removed itself. The result lists the 1 from the removal, nil for q, p shown as [0 0], and
  // the root left empty.
  EXPECT_EQ(script("fun main() = let _OpenXmlS _channel \"<r><p><q/></p></r>\" -> d in "
                   "let first _GetXmlNodeChilds first _GetXmlRootNodes d -> p in "
                   "let first _GetXmlNodeChilds p -> q in let _RemoveXmlNode p -> done in "
                   "[done (_GetXmlNodeValue q) p (_GetXmlContent d)];;"),
            "[1 nil [0 0] \"<r/>\n\"]");
  EXPECT_EQ(messages(), "<16>_GetXmlNodeValue : bad ObjSXMLNode object.\n");
}

// Builds one string from the outcomes of many calls and compares the log as a whole, so a missing,
// extra or misplaced message fails the test.
TEST_P(SxmlTest, EveryRefusalLogsItsLine)
{
  // This path is given to _SaveXml on a destroyed document and must not exist at the end.
  const std::string path = file("never.xml");
  // a and stale come from two separate calls and stand for the same element, so removing it
  // through a must also invalidate stale. Ten refusals on nodes give ten dots, _DestroyXml answers
  // 0, and six more refusals on the dead document, its node r and a nil give six dots.
  const std::string body =
      "fun main() = let _OpenXmlS _channel \"<r><a/></r>\" -> d in let first _GetXmlRootNodes d -> r in "
      "let first _GetXmlNodeChilds r -> a in let first _GetXmlNodeChilds r -> stale in ("
      "  _RemoveXmlNode a;"
      "  note _GetXmlNodeChilds stale; note _GetXmlNodeValue stale; note _SetXmlNodeValue stale \"n\";"
      "  note _GetXmlNodeContent stale; note _SetXmlNodeContent stale \"c\"; note _GetXmlNodeAttributes stale;"
      "  note _SetXmlNodeAttributes stale nil; note _RemoveXmlNode stale; note _AddXmlNode stale \"n\";"
      "  note _GetXmlNodeValue a;"
      "  set acc = strcat acc itoa _DestroyXml d;"
      "  note _SaveXml d _W " + kv(path) + "; note _GetXmlRootNodes d; note _AddXmlRootNode d \"n\";"
      "  note _GetXmlContent d; note _GetXmlNodeValue r; note _DestroyXml nil;"
      "  acc);;";
  EXPECT_EQ(script(body), "\"..........0......\"");
  EXPECT_EQ(messages(),
            "<16>_GetXmlNodeChilds : bad ObjSXMLNode object.\n"
            "<16>_GetXmlNodeValue : bad ObjSXMLNode object.\n"
            "<16>_SetXmlNodeValue : bad ObjSXMLNode object.\n"
            "<16>_GetXmlNodeContent : bad ObjSXMLNode object.\n"
            "<16>_SetXmlNodeContent : bad ObjSXMLNode object.\n"
            "<16>_GetXmlNodeAttributes : bad ObjSXMLNode object.\n"
            "<16>_SetXmlNodeAttributes : bad ObjSXMLNode object.\n"
            "<16>_RemoveXmlNode : bad ObjSXMLNode object.\n"
            "<16>_AddXmlNode : bad ObjSXMLNode object.\n"
            "<16>_GetXmlNodeValue : bad ObjSXMLNode object.\n"
            "<16>_SaveXml : bad ObjSXML object.\n"
            "<16>_GetXmlRootNodes : bad ObjSXML object.\n"
            "<16>_AddXmlRootNode : bad ObjSXML object.\n"
            "<16>_GetXmlContent : bad ObjSXML object.\n"
            "<16>_GetXmlNodeValue : bad ObjSXMLNode object.\n"
            "<16>_DestroyXml : object NIL");
  // The refusal has to come before the file is opened; otherwise an empty file would be left
  // behind.
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "nothing saved";
}

// Each call must give nil; the table separates those that also log from those that stay silent. A
// failed load names the file when it came from a path, and says "content" when it came from a
// string.
TEST_P(SxmlTest, NilArgumentsAndLoadFailures)
{
  const std::string broken = file("broken.xml"), junk = file("junk.xml"), dtd = file("dtd.xml"),
                    bom = file("bom.xml");
  writeFile(broken, "<r><a></r>");
  writeFile(junk, "junk<r/>");
  writeFile(bom, "\xEF\xBB\xBF\n");  // a byte-order mark, then nothing but white space
  // A sound document with a DOCTYPE and an entity. The check below confirms that xmllint accepts
  // it, so the failed load comes from the plug-in turning down such a declaration and not from
  // broken input.
  writeFile(dtd, "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e \"x\">\n]>\n<r>&e;</r>\n");
  ASSERT_TRUE(wellFormed(dtd));
  struct Case {
    std::string call;
    std::string log;
  };
  // Nil is not treated alike everywhere: _GetXmlRootNodes nil is silent, while _GetXmlNodeChilds
  // nil logs a bad object. The script escapes are decimal, so \239\187\191 is the byte-order mark
  // EF BB BF, here with one space behind it, the text counterpart of the bom file.
  const std::vector<Case> cases = {
      {"_CreateXml nil", ""},
      {"_OpenXml nil _P \"x.xml\"", "<16>_OpenXml : Channel nil.\n"},
      {"_OpenXml _channel nil", "<16>_OpenXml : File nil.\n"},
      {"_OpenXml _channel _P " + kv(file("missing.xml")), "<16>_OpenXml : load of " + file("missing.xml") + " failed\n"},
      {"_OpenXml _channel _P " + kv(broken), "<16>_OpenXml : load of " + broken + " failed\n"},
      {"_OpenXml _channel _P " + kv(junk), "<16>_OpenXml : load of " + junk + " failed\n"},
      {"_OpenXml _channel _P " + kv(dtd), "<16>_OpenXml : load of " + dtd + " failed\n"},
      {"_OpenXml _channel _P " + kv(bom), "<16>_OpenXml : load of " + bom + " failed\n"},
      {"_OpenXml _channel _P " + kv(dir_), "<16>_OpenXml : load of " + dir_ + " failed\n"},
      {"_OpenXmlS nil \"<r/>\"", ""},
      {"_OpenXmlS _channel nil", ""},
      {"_OpenXmlS _channel \"\"", "<16>_OpenXmlS : load of content failed\n"},
      {"_OpenXmlS _channel \"\\239\\187\\191 \"", "<16>_OpenXmlS : load of content failed\n"},
      {"_OpenXmlS _channel \"<r>\"", "<16>_OpenXmlS : load of content failed\n"},
      {"_OpenXmlS _channel \"junk<r/>\"", "<16>_OpenXmlS : load of content failed\n"},
      {"_OpenXmlS _channel \"<r/>tail\"", "<16>_OpenXmlS : load of content failed\n"},
      {"_OpenXmlS _channel " + kv(readFile(dtd)), "<16>_OpenXmlS : load of content failed\n"},
      {"_SaveXml nil _W \"x\"", "<16>_SaveXml : param nil.\n"},
      {"_SaveXml _CreateXml _channel nil", "<16>_SaveXml : param nil.\n"},
      {"_SaveXml _OpenXmlS _channel \"<r/>\" _W " + kv(dir_), "<16>_SaveXml : error on save file.\n"},
      {"_GetXmlRootNodes nil", ""},
      {"_GetXmlNodeChilds nil", "<16>_GetXmlNodeChilds : bad ObjSXMLNode object.\n"},
      {"_GetXmlNodeValue nil", "<16>_GetXmlNodeValue : bad ObjSXMLNode object.\n"},
      {"_SetXmlNodeValue nil \"a\"", ""},
      {"_SetXmlNodeValue first _GetXmlRootNodes _OpenXmlS _channel \"<r/>\" nil", ""},
      {"_GetXmlNodeContent nil", "<16>_GetXmlNodeContent : bad ObjSXMLNode object.\n"},
      {"_SetXmlNodeContent nil \"a\"", "<16>_SetXmlNodeContent : bad ObjSXMLNode object.\n"},
      {"_GetXmlNodeAttributes nil", "<16>_GetXmlNodeAttributes : bad ObjSXMLNode object.\n"},
      {"_SetXmlNodeAttributes nil nil", ""},
      {"_RemoveXmlNode nil", ""},
      {"_AddXmlRootNode nil \"a\"", ""},
      {"_AddXmlRootNode _CreateXml _channel nil", ""},
      {"_AddXmlNode nil \"a\"", ""},
      {"_AddXmlNode first _GetXmlRootNodes _OpenXmlS _channel \"<r/>\" nil", ""},
      {"_GetXmlContent nil", "<16>_GetXmlContent : param nil.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(script("fun main() = mark " + c.call + ";;"), "\".\"");
    EXPECT_EQ(messages(), c.log);
  }
}

// The parser leaves a document at an end tag outside every element without
// an error: the load fails there, from a file and from a text alike, and
// never gives the part before it (nor an empty document for "</e>").
TEST_P(SxmlTest, AnEndTagOutsideEveryElementFailsTheLoad)
{
  struct Case {
    std::string text;
    bool taken;
  };
  // The accepted rows show the limits of the check: trailing white space, a trailing comment and a
  // second root still load. Among the refused ones, "<a></a></a>" has an end tag whose name
  // matches the element just closed, so the name does not excuse it.
  const std::vector<Case> cases = {
      {"</e>", false},
      {"<a/></x><b/>", false},
      {"<a/></x>junk", false},
      {"<a></a></a>", false},
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n</r>\n<r/>\n", false},
      {"<a/>  \n", true},
      {"<a/><!-- c -->", true},
      {"<a/><b/>", true},
      {"<a><b></b></a>", true},
  };
  const std::string path = file("stray.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(path, c.text);
    // Asked for refused texts only, because "<a/><b/>" loads here although xmllint rejects a
    // second root.
    if (!c.taken) { EXPECT_FALSE(wellFormed(path)); }
    const char* mark = c.taken ? "\"X\"" : "\".\"";
    EXPECT_EQ(script("fun main() = mark _OpenXml _channel _P " + kv(path) + ";;"), mark);
    EXPECT_EQ(script("fun main() = mark _OpenXmlS _channel " + kv(c.text) + ";;"), mark);
    // The file is loaded before the text, and both lines are read together, so their order is
    // fixed.
    EXPECT_EQ(messages(),
              c.taken ? "" : "<16>_OpenXml : load of " + path + " failed\n<16>_OpenXmlS : load of content failed\n");
  }
}

// A character reference the parser would read as a zero byte (cutting the
// text there), as nothing, or as a character XML cannot hold fails the
// load; sound ones, and anything in a CDATA section or a comment, load.
TEST_P(SxmlTest, ABadCharacterReferenceFailsTheLoad)
{
  struct Case {
    std::string text;
    std::string content;  // of the first root: its text, "nil", or "" when refused
  };
  // The number 4294967361 is 2 to the power 32 plus 65, which would wrap round to the letter A in
  // 32 bits. D800 is a surrogate, and 110000 lies one past the last code point, 10FFFF, which is
  // accepted and comes out as the bytes F4 8F BF BF. A missing semicolon and a capital X are
  // refused; leading zeros are fine.
  const std::vector<Case> cases = {
      {"<t>&#;</t>", ""},
      {"<t>ab&#0;cd</t>", ""},
      {"<t a=\"x&#0;y\"/>", ""},
      {"<t>a<b/>&#x;</t>", ""},
      {"<t>&#xD800;</t>", ""},
      {"<t>&#1;</t>", ""},
      {"<t>&#xFFFE;</t>", ""},
      {"<t>&#x110000;</t>", ""},
      {"<t>&#4294967361;</t>", ""},
      {"<t>&#65</t>", ""},
      {"<t>&#X41;</t>", ""},
      {"<t>&#65;&#x42;&#x00043;&#x10FFFF;</t>", "\"ABC\xF4\x8F\xBF\xBF\""},
      {"<t a=\"&#9;&#10;\">x</t>", "\"x\""},
      {"<t><![CDATA[&#0;]]></t>", "\"&#0;\""},
      {"<!-- &#0; --><t/>", "nil"},
  };
  const std::string path = file("refs.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(path, c.text);
    // An empty string can serve as the mark for a refusal, because an element without text is
    // expected as "nil" and so does not collide with it.
    const bool taken = !c.content.empty();
    if (!taken) { EXPECT_FALSE(wellFormed(path)); }
    // The test for nil comes before any node call, so a refused load adds no bad-object line to
    // the log, which must hold the two load failures alone.
    const std::string first = " -> d in if d == nil then \"refused\" else _GetXmlNodeContent first _GetXmlRootNodes d;;";
    const std::string expected = taken ? c.content : "\"refused\"";
    EXPECT_EQ(script("fun main() = let _OpenXml _channel _P " + kv(path) + first), expected);
    EXPECT_EQ(script("fun main() = let _OpenXmlS _channel " + kv(c.text) + first), expected);
    EXPECT_EQ(messages(),
              taken ? "" : "<16>_OpenXml : load of " + path + " failed\n<16>_OpenXmlS : load of content failed\n");
  }
}

// The limit lies between 98 nested elements, which load, and 99, which fail, both from a file and
// from a string.
TEST_P(SxmlTest, ParsingStopsAtNinetyNineLevels)
{
  // Opens all the elements, then closes them: a depth of 2 gives <e><e></e></e>.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; i++) s += "<e>";
    for (int i = 0; i < depth; i++) s += "</e>";
    return s;
  };
  const std::string ok = file("ok.xml"), deep = file("deep.xml");
  writeFile(ok, nested(98));
  writeFile(deep, nested(99));
  // Shows that the deeper file is sound XML, so its refusal can only come from the depth limit.
  ASSERT_TRUE(wellFormed(deep));
  EXPECT_EQ(script("fun main() = mark _OpenXml _channel _P " + kv(ok) + ";;"), "\"X\"");
  EXPECT_EQ(script("fun main() = mark _OpenXml _channel _P " + kv(deep) + ";;"), "\".\"");
  EXPECT_EQ(script("fun main() = mark _OpenXmlS _channel " + kv(nested(99)) + ";;"), "\".\"");
  EXPECT_EQ(messages(), "<16>_OpenXml : load of " + deep + " failed\n<16>_OpenXmlS : load of content failed\n");
}

TEST_P(SxmlTest, DestroyedDocumentsRefuseEveryNode)
{
  // The root and the child list are fetched while the document lives and used after it is
  // destroyed. The four dots are r, its two children and the save of d, which account for three
  // node messages and one document message in the log.
  EXPECT_EQ(script("fun main() = let _OpenXmlS _channel \"<r><a/><b/></r>\" -> d in "
                   "let first _GetXmlRootNodes d -> r in let _GetXmlNodeChilds r -> k in (_DestroyXml d; "
                   "strcat (strcat (mark _GetXmlNodeValue r) (mark _GetXmlNodeValue first k)) "
                   "(strcat (mark _GetXmlNodeValue nth k 1) (mark _SaveXml d _W \"/tmp/never\")));;"),
            "\"....\"");
  EXPECT_EQ(messages(),
            "<16>_GetXmlNodeValue : bad ObjSXMLNode object.\n<16>_GetXmlNodeValue : bad ObjSXMLNode object.\n"
            "<16>_GetXmlNodeValue : bad ObjSXMLNode object.\n<16>_SaveXml : bad ObjSXML object.\n");
}

// A node value of a destroyed document stays refused when a later document
// and its nodes take the same addresses.
TEST_P(SxmlTest, NodesOfAnEarlierDocumentStayRefused)
{
  // The global old carries a node from one turn to the next. Each turn loads a new document of the
  // same shape, which makes reuse of the freed addresses likely, tries old, then replaces it and
  // destroys the document. In the first turn old is nil, so 19 of the 20 turns do the check, and
  // none may pass.
  EXPECT_EQ(script("typeof old = ObjSXMLNode;; fun main() = let 0 -> i in let 0 -> passed in ("
                   "while i < 20 do (let _OpenXmlS _channel \"<r><a/></r>\" -> d in ("
                   "if old != nil && (_GetXmlNodeValue old) != nil then set passed = passed + 1 else nil;"
                   "set old = first _GetXmlNodeChilds first _GetXmlRootNodes d; _DestroyXml d); set i = i + 1);"
                   "passed);;"),
            "0");
}

// ---- decided here: removed nodes never pass as later ones ---------------------

TEST_P(SxmlTest, ARemovedNodeNeverPassesAsALaterOne)
{
  // Each turn adds x, takes a second value old for it, removes it through n and adds y, which may
  // land in the freed memory. Then old must be refused and fresh must answer; bad counts a failure
  // of either kind. Removing fresh brings the document back to <r/> for the next turn.
  EXPECT_EQ(script("fun main() = let _OpenXmlS _channel \"<r/>\" -> d in let first _GetXmlRootNodes d -> r in "
                   "let 0 -> i in let 0 -> bad in (while i < 50 do ("
                   "let _AddXmlNode r \"x\" -> n in let first _GetXmlNodeChilds r -> old in ("
                   "_RemoveXmlNode n; let _AddXmlNode r \"y\" -> fresh in ("
                   "if (_GetXmlNodeValue old) != nil then set bad = bad + 1 else nil;"
                   "if (_GetXmlNodeValue fresh) == nil then set bad = bad + 1 else nil;"
                   "_RemoveXmlNode fresh)); set i = i + 1); [bad (_GetXmlContent d)]);;"),
            "[0 \"<r/>\n\"]");
  const std::string log = messages();
  // One refusal per turn is expected, all from old, so 50 turns give 50 messages. Together with a
  // bad count of 0 this shows that fresh was not refused even once.
  size_t count = 0;
  for (size_t at = log.find("_GetXmlNodeValue : bad"); at != std::string::npos;
       at = log.find("_GetXmlNodeValue : bad", at + 1))
    count++;
  EXPECT_EQ(count, 50u);
}

// ---- names and texts keep the printed document well-formed --------------------

TEST_P(SxmlTest, NamesAndTextsAreChecked)
{
  const std::string out = file("names.xml");
  struct Case {
    std::string call;  // on the document d, its root r
    bool accepted;
  };
  // The escapes are decimal bytes: \195 alone is the first half of a two-byte sequence, while
  // \195\169 is a complete letter. Tab, line feed and carriage return pass in an attribute value,
  // the bell does not. In a list, one bad name or value refuses the whole list, even after a good
  // item.
  const std::vector<Case> cases = {
      {"_AddXmlNode r \"x><evil/\"", false},
      {"_AddXmlNode r \"\"", false},
      {"_AddXmlNode r \"1abc\"", false},
      {"_AddXmlNode r \"a b\"", false},
      {"_AddXmlNode r \"-x\"", false},
      {"_AddXmlNode r \"a\\1b\"", false},
      {"_AddXmlNode r \"\\195\"", false},  // a cut UTF-8 sequence
      {"_AddXmlNode r \"ok\"", true},
      {"_AddXmlNode r \"ns:a-b.c_1\"", true},
      {"_AddXmlNode r \"_x\"", true},
      {"_AddXmlNode r \"\\195\\169t\\195\\169\"", true},  // "été"
      {"_AddXmlRootNode d \"x><evil/\"", false},
      {"_AddXmlRootNode d \"a&b\"", false},
      {"_SetXmlNodeValue r \"x><evil/\"", false},
      {"_SetXmlNodeValue r \"1\"", false},
      {"_SetXmlNodeValue r \"r2\"", true},
      {"_SetXmlNodeAttributes r [\"a b\" \"1\"] :: nil", false},
      {"_SetXmlNodeAttributes r [\"ok\" \"1\"] :: [\"x=\\\"1\\\" y\" \"2\"] :: nil", false},
      {"_SetXmlNodeAttributes r [\"ok\" \"bell\\7\"] :: nil", false},
      {"_SetXmlNodeAttributes r [\"ok\" \"tab\\9lf\\10cr\\13 <&>\\\"'\"] :: nil", true},
      {"_SetXmlNodeContent r \"a\\1b\"", false},
      {"_SetXmlNodeContent r \"nul\\zinside\"", false},
      {"_SetXmlNodeContent r \"tab\\9 lf\\10 ]]> <&>\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The function's name is the text up to the first space, so "_AddXmlNode r ..." gives
    // "_AddXmlNode", which the expected log line starts with.
    const std::string native = c.call.substr(0, c.call.find(' '));
    // The document as printed after the call, whether the call was accepted or not. The file is
    // saved in both cases, so its soundness can be checked below for refused input as well.
    const std::string before = script("fun main() = let _OpenXmlS _channel \"<r a='1'/>\" -> d in "
                                      "let first _GetXmlRootNodes d -> r in (mark " +
                                      c.call + "; _SaveXml d _W " + kv(out) + "; _GetXmlContent d);;");
    EXPECT_TRUE(wellFormed(out)) << readFile(out);
    // The call is run a second time on a fresh document to get its own outcome, since the first
    // script returned the document text instead.
    EXPECT_EQ(script("fun main() = let _OpenXmlS _channel \"<r a='1'/>\" -> d in let first _GetXmlRootNodes d -> r in "
                     "mark " + c.call + ";;"),
              c.accepted ? "\"X\"" : "\".\"");
    if (c.accepted) {
      EXPECT_EQ(messages(), "");
    } else {
      // Two scripts have made the same call since the log was last read, so the line appears
      // twice.
      EXPECT_EQ(messages(), "<16>" + native + " : invalid XML name or text.\n<16>" + native +
                                " : invalid XML name or text.\n");
      EXPECT_EQ(before, "\"<r a=\"1\"/>\n\"") << "nothing changes";
    }
  }
}

// Reads the text back twice: from the tree in memory right after the edit, and from the saved file
// after a new load. Both must give the original five characters, with no trace of the escaping the
// file needs.
TEST_P(SxmlTest, ContentHoldingTheCdataEndReadsBackUnchanged)
{
  const std::string out = file("cdata.xml");
  EXPECT_EQ(script("fun main() = let _OpenXmlS _channel \"<r>old</r>\" -> d in let first _GetXmlRootNodes d -> r in ("
                   "_SetXmlNodeContent r \"a]]>b\"; _SaveXml d _W " + kv(out) + "; _GetXmlNodeContent r);;"),
            "\"a]]>b\"");
  ASSERT_TRUE(wellFormed(out));
  EXPECT_EQ(xpath(out, "string(/r)"), "a]]>b");
  EXPECT_EQ(script("fun main() = _GetXmlNodeContent first _GetXmlRootNodes _OpenXml _channel _P " + kv(out) + ";;"),
            "\"a]]>b\"");
}

// Turns each parameterized test into two, whose names end in AsNeeded or AtEveryAllocation instead
// of a bare index, so a failure tells at once which way of collecting it ran under.
INSTANTIATE_TEST_SUITE_P(Collect, SxmlTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AtEveryAllocation" : "AsNeeded";
                         });

// ---- deep trees -------------------------------------------------------------

TEST_F(SxmlPlainTest, NestingStopsAtAThousandLevels)
{
  const std::string out = file("deep.xml");
  // The root is level 1, so 999 additions reach level 1000 and the next one gives nil. From then
  // on n is nil, and adding to nil is silent, so the remaining turns neither add nor log and a
  // single "too deep" line is expected. Trees built by calls may thus go far deeper than parsed
  // ones, which stop before 99 levels.
  EXPECT_EQ(script("fun main() = let _CreateXml _channel -> d in let _AddXmlRootNode d \"e\" -> n in "
                   "let 0 -> i in let 0 -> made in (while i < 100000 do (set n = _AddXmlNode n \"e\"; "
                   "if n != nil then set made = made + 1 else nil; set i = i + 1); "
                   "let _GetXmlContent d -> text in (_SaveXml d _W " + kv(out) + "; _DestroyXml d; made));;"),
            "999");
  EXPECT_EQ(messages(), "<16>_AddXmlNode : too deep.\n");
  ASSERT_TRUE(wellFormed(out));
  // Counts the elements in the saved file independently: the root plus the 999 nodes the script
  // counted. Printing must therefore cope with the full depth.
  EXPECT_EQ(xpath(out, "count(//e)"), "1000");
}

}  // namespace
