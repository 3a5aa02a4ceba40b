#include "plugins/sxml/sxml_document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/files.h"

using tinyxml2::XMLNode;

static uint32_t sxmlNextSerial = 1;

SXml::SXml() : doc_(true, tinyxml2::PRESERVE_WHITESPACE), serial_(sxmlNextSerial++) {}

bool SXml::checkTopLevel()
{
  for (const XMLNode* n = doc_.FirstChild(); n; n = n->NextSibling())
    if (n->ToText()) return false;
  return true;
}

static size_t topLevelCount(const tinyxml2::XMLDocument& d)
{
  size_t n = 0;
  for (const XMLNode* c = d.FirstChild(); c; c = c->NextSibling()) n++;
  return n;
}

static bool isXmlChar(uint32_t c)
{
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Every "&#" of a text as written starts "&#" digits ";" or "&#x" hex
// digits ";", naming a character XML can hold.
static bool referencesSound(const char* text)
{
  for (const char* p = strstr(text, "&#"); p; p = strstr(p, "&#")) {
    p += 2;
    const bool hex = *p == 'x';
    if (hex) p++;
    uint32_t c = 0;
    int digits = 0;
    for (;; p++, digits++) {
      uint32_t d;
      if (*p >= '0' && *p <= '9')
        d = static_cast<uint32_t>(*p - '0');
      else if (hex && *p >= 'a' && *p <= 'f')
        d = static_cast<uint32_t>(*p - 'a' + 10);
      else if (hex && *p >= 'A' && *p <= 'F')
        d = static_cast<uint32_t>(*p - 'A' + 10);
      else
        break;
      c = std::min<uint32_t>(c * (hex ? 16 : 10) + d, 0x110000);  // past the last character, and stays there
    }
    if (digits == 0 || *p != ';' || !isXmlChar(c)) return false;
  }
  return true;
}

// The texts other than CDATA sections and the attribute values of d, which
// keeps references as written.
static bool allReferencesSound(const tinyxml2::XMLDocument& d)
{
  // Depth first without recursion, as remove() walks.
  std::vector<const XMLNode*> pending{&d};
  while (!pending.empty()) {
    const XMLNode* n = pending.back();
    pending.pop_back();
    if (const tinyxml2::XMLText* t = n->ToText()) {
      if (!t->CData() && !referencesSound(t->Value())) return false;
    } else if (const tinyxml2::XMLElement* e = n->ToElement()) {
      for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
        if (!referencesSound(a->Value())) return false;
    }
    for (const XMLNode* c = n->FirstChild(); c; c = c->NextSibling()) pending.push_back(c);
  }
  return true;
}

// Two ways tinyxml2 takes a document it should refuse, without an error:
// it ends a document at an end tag outside every element, dropping what
// follows ("</a>" alone is an empty document); and it reads a character
// reference it cannot decode, or one to a character XML cannot hold, as a
// zero byte (which ends the text there), as nothing, or as that character,
// then printed raw. So the text is parsed once more, with its references
// kept as written and an element after it: it is taken only when that
// element is the one more node at the top level (a parse that stopped
// early stops at the same end tag) and every reference is sound. A
// document of no node at all (white space after a byte-order mark, which
// tinyxml2 lets pass) fails as an empty text does.
bool SXml::parse(const char* text)
{
  if (doc_.Parse(text) != tinyxml2::XML_SUCCESS || !doc_.FirstChild() || !checkTopLevel()) return false;
  tinyxml2::XMLDocument probe(false, tinyxml2::PRESERVE_WHITESPACE);
  const std::string followed = std::string(text) + "<end/>";
  return probe.Parse(followed.c_str()) == tinyxml2::XML_SUCCESS &&
         topLevelCount(probe) == topLevelCount(doc_) + 1 && allReferencesSound(probe);
}

// The whole file is read, its size taken first, then parsed as a text is:
// the parser reads either up to its first zero byte. Only a regular file
// is opened (a FIFO would hold the open for ever).
bool SXml::load(const char* path)
{
  FILE* f = kivo_fopen_regular(path);
  if (!f) return false;
  std::string text;
  bool ok = !(fgetc(f) == EOF && ferror(f)) && fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? ftell(f) : -1;
  ok = size > 0 && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    text.resize(static_cast<size_t>(size));
    ok = fread(text.data(), 1, text.size(), f) == text.size();
  }
  fclose(f);
  return ok && parse(text.c_str());
}

std::string SXml::print()
{
  tinyxml2::XMLPrinter printer(nullptr, false);
  doc_.Print(&printer);
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

bool SXml::save(const char* path) { return doc_.SaveFile(path, false) == tinyxml2::XML_SUCCESS; }

void SXml::remove(XMLNode* node)
{
  // Depth first without recursion: a subtree may be a thousand levels deep.
  std::vector<const XMLNode*> pending{node};
  while (!pending.empty()) {
    const XMLNode* n = pending.back();
    pending.pop_back();
    live_.erase(n);
    for (const XMLNode* c = n->FirstChild(); c; c = c->NextSibling()) pending.push_back(c);
  }
  if (!removed_) removed_ = doc_.NewElement("removed");  // freed with the document
  removed_->InsertEndChild(node);  // unlinks it from its parent
}

int SXml::depthOf(const XMLNode* node)
{
  int depth = 0;
  for (const XMLNode* n = node; n && !n->ToDocument(); n = n->Parent()) depth++;
  return depth;
}

// ---- names and texts -------------------------------------------------------

// The next code point of UTF-8 text at i, or -1 for a malformed sequence.
static int32_t nextCodePoint(const unsigned char* s, size_t size, size_t& i)
{
  const unsigned char c = s[i];
  int extra;
  int32_t cp;
  if (c < 0x80) {
    i++;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return -1;
  }
  if (i + static_cast<size_t>(extra) >= size) return -1;
  for (int k = 1; k <= extra; k++) {
    if ((s[i + k] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  static const int32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

static bool isNameStart(int32_t c)
{
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

static bool isNameChar(int32_t c)
{
  return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool SXml::isName(const char* text, size_t size)
{
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  if (size == 0) return false;
  for (size_t i = 0; i < size;) {
    const bool first = i == 0;
    const int32_t c = nextCodePoint(s, size, i);
    if (c < 0 || !(first ? isNameStart(c) : isNameChar(c))) return false;
  }
  return true;
}

bool SXml::isText(const char* text, size_t size)
{
  for (size_t i = 0; i < size; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}
