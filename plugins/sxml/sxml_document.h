// One XML document of a script: the tinyxml2 tree and the set of live
// nodes, which decides whether a node a script holds may still be used.
//
// Invariant: a node is live from the moment it is handed to a script until
// it or one of its ancestors is removed. Removed subtrees are unlinked and
// kept, not freed, until the document ends, so no later node of the same
// document can take the address of a node a script may still hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include <tinyxml2.h>

class SXml {
 public:
  // Nesting bound for elements added by scripts: tinyxml2 prints and frees
  // a tree recursively, one stack frame per level.
  static constexpr int kMaxDepth = 1000;

  SXml();
  SXml(const SXml&) = delete;
  SXml& operator=(const SXml&) = delete;

  tinyxml2::XMLDocument& document() { return doc_; }
  // Distinguishes this document from any earlier one at the same address.
  uint32_t serial() const { return serial_; }

  // Parse a file or a text; false for a parse error, for a document of no
  // node, for one that holds text at its top level, which would not print
  // back as XML, for one the parser left before its end (at an end tag
  // outside every element), or for one with a character reference that is
  // malformed or names a character XML cannot hold.
  bool load(const char* path);
  bool parse(const char* text);
  // The whole document, indented.
  std::string print();
  bool save(const char* path);

  bool isLive(const tinyxml2::XMLNode* node) const { return live_.count(node) != 0; }
  void markLive(const tinyxml2::XMLNode* node) { live_.insert(node); }
  // Takes the node and every node below it out of the live set and out of
  // the tree.
  void remove(tinyxml2::XMLNode* node);

  // Elements from the document (depth 0) down.
  static int depthOf(const tinyxml2::XMLNode* node);
  // An XML 1.0 name (UTF-8), and a text every byte of which XML can carry.
  static bool isName(const char* text, size_t size);
  static bool isText(const char* text, size_t size);

 private:
  bool checkTopLevel();

  tinyxml2::XMLDocument doc_;
  std::set<const tinyxml2::XMLNode*> live_;
  tinyxml2::XMLElement* removed_ = nullptr;  // unlinked holder of removed subtrees
  uint32_t serial_;
};
