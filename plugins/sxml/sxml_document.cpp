#include "plugins/sxml/sxml_document.h"

#include <vector>

using tinyxml2::XMLNode;

static uint32_t sxmlNextSerial = 1;

SXml::SXml() : doc_(true, tinyxml2::PRESERVE_WHITESPACE), serial_(sxmlNextSerial++) {}

bool SXml::checkTopLevel()
{
  for (const XMLNode* n = doc_.FirstChild(); n; n = n->NextSibling())
    if (n->ToText()) return false;
  return true;
}

bool SXml::load(const char* path) { return doc_.LoadFile(path) == tinyxml2::XML_SUCCESS && checkTopLevel(); }

bool SXml::parse(const char* text) { return doc_.Parse(text) == tinyxml2::XML_SUCCESS && checkTopLevel(); }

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
