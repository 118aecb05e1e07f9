// The HTML5 parser of the asset server: a tokenizer and tree builder that follow the HTML standard's parsing
// algorithm, over a small document tree. It lives in a library of its own, beside the asset server that is its only
// user, because no platform library for it exists on every platform the shell runs on; it knows nothing of the asset
// server. The parser runs with scripting disabled ("noscript" holds ordinary markup), as the index rewriting needs.
//
// This header is the tree: a document owns its children; an element owns its children, its attributes and, for a
// "template" element in the HTML namespace, its template contents (a document fragment). Text is UTF-8. A tree is a
// plain value owned by one thread at a time; nothing here is shared.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace frelo::html5 {

enum class Namespace { kHTML, kSVG, kMathML };

// The namespace of an attribute; only foreign elements carry attributes outside the null namespace.
enum class AttributeNamespace { kNone, kXLink, kXML, kXMLNS };

struct Attribute {
  AttributeNamespace ns = AttributeNamespace::kNone;
  std::string name;  // the local name ("href" of "xlink:href")
  std::string value;
};

enum class NodeType { kDocument, kDocumentType, kElement, kText, kComment, kDocumentFragment };

class Node {
 public:
  explicit Node(NodeType type) : type(type) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const NodeType type;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;

  // Element: local name and namespace. Document type: its name.
  std::string name;
  Namespace ns = Namespace::kHTML;
  std::vector<Attribute> attributes;
  std::unique_ptr<Node> template_contents;  // a "template" element's document fragment

  std::string data;                  // text and comment data
  std::string public_id, system_id;  // document type

  bool IsElement(Namespace n, std::string_view local) const {
    return type == NodeType::kElement && ns == n && name == local;
  }
  bool IsHTML(std::string_view local) const { return IsElement(Namespace::kHTML, local); }
  const Attribute* FindAttribute(std::string_view local) const;

  // Tree changes. `child` must have no parent; `before` must be a child of this node (or null for the end).
  Node* Append(std::unique_ptr<Node> child);
  Node* InsertBefore(std::unique_ptr<Node> child, const Node* before);
  // Takes this node out of its parent and hands it over.
  std::unique_ptr<Node> Detach();
};

// The result of parsing a whole document.
struct Document {
  std::unique_ptr<Node> root = std::make_unique<Node>(NodeType::kDocument);
};

// Parses `html` (UTF-8; invalid sequences read as U+FFFD) as a whole document. Never fails: every input has a tree.
Document Parse(std::string_view html);

}  // namespace frelo::html5
