#include "shell/assetserver/html.h"

#include <algorithm>
#include <cctype>

#include "shell/assetserver/html5/dom.h"

namespace frelo::assetserver {

namespace {

using html5::AttributeNamespace;
using html5::Namespace;
using html5::Node;
using html5::NodeType;

bool IsVoid(const Node& el) {
  return el.ns == Namespace::kHTML &&
         (el.name == "area" || el.name == "base" || el.name == "basefont" || el.name == "bgsound" || el.name == "br" ||
          el.name == "col" || el.name == "embed" || el.name == "frame" || el.name == "hr" || el.name == "img" ||
          el.name == "input" || el.name == "keygen" || el.name == "link" || el.name == "meta" || el.name == "param" ||
          el.name == "source" || el.name == "track" || el.name == "wbr");
}

// Elements whose text children are written without escaping. The parser runs with scripting off, so "noscript"
// holds ordinary nodes and is not among them: its text is escaped like any other.
bool IsRawText(const Node& el) {
  return el.ns == Namespace::kHTML &&
         (el.name == "style" || el.name == "script" || el.name == "xmp" || el.name == "iframe" ||
          el.name == "noembed" || el.name == "noframes" || el.name == "plaintext");
}

void Escape(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else if (c == '"' && attribute) {
      out += "&quot;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out.push_back(c);
    }
  }
}

// The web view runs scripts, so it reads everything inside "noscript" as raw text up to the first "</noscript".
// Text that the parser kept unescaped below a noscript element (a comment, or the content of a style or script
// element) must not contain that sequence, or what follows it would become live markup. Its "<" is written as
// "&lt;" there; such content is never shown while scripts run.
void WriteInsideNoscript(std::string& out, std::string_view text) {
  static constexpr std::string_view kEnd = "</noscript";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<' && text.size() - i >= kEnd.size() &&
        std::equal(kEnd.begin(), kEnd.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
      out += "&lt;";
    } else {
      out.push_back(text[i]);
    }
  }
}

std::string AttributeName(const html5::Attribute& attr) {
  switch (attr.ns) {
    case AttributeNamespace::kXLink:
      return "xlink:" + attr.name;
    case AttributeNamespace::kXML:
      return "xml:" + attr.name;
    case AttributeNamespace::kXMLNS:
      return attr.name == "xmlns" ? "xmlns" : "xmlns:" + attr.name;
    case AttributeNamespace::kNone:
      break;
  }
  return attr.name;
}

class Serializer {
 public:
  Serializer(const Node* inject_into, Serialization mode) : inject_into_(inject_into), mode_(mode) {}

  void Document(const Node& doc) { Children(doc, /*raw=*/false); }

  std::string Take() { return std::move(out_); }

 private:
  void Children(const Node& node, bool raw) {
    const Node& container = node.template_contents ? *node.template_contents : node;
    for (const auto& child : container.children)
      Write(*child, raw);
  }

  void Write(const Node& node, bool raw) {
    const bool guard = mode_ == Serialization::kWebView && noscript_depth_ > 0;
    switch (node.type) {
      case NodeType::kElement:
        Element(node);
        break;
      case NodeType::kText:
        if (raw && guard) {
          WriteInsideNoscript(out_, node.data);
        } else if (raw) {
          out_ += node.data;
        } else {
          Escape(out_, node.data, /*attribute=*/false);
        }
        break;
      case NodeType::kComment:
        out_ += "<!--";
        if (guard)
          WriteInsideNoscript(out_, node.data);
        else
          out_ += node.data;
        out_ += "-->";
        break;
      case NodeType::kDocumentType:
        out_ += "<!DOCTYPE ";
        out_ += node.name;
        out_ += ">";
        break;
      case NodeType::kDocument:
      case NodeType::kDocumentFragment:
        break;
    }
  }

  void Element(const Node& el) {
    out_ += "<" + el.name;
    for (const auto& attr : el.attributes) {
      out_ += " " + AttributeName(attr) + "=\"";
      Escape(out_, attr.value, /*attribute=*/true);
      out_ += "\"";
    }
    out_ += ">";
    if (IsVoid(el))
      return;
    if (&el == inject_into_) {
      out_ += "<script src=\"/frelo/ipc.js\"></script><script src=\"/frelo/runtime.js\"></script>";
    }
    const bool html = el.ns == Namespace::kHTML;
    if (mode_ == Serialization::kWebView && html &&
        (el.name == "pre" || el.name == "textarea" || el.name == "listing") && !el.children.empty()) {
      // The parser drops one line feed right after these start tags; write one so a leading one survives.
      const Node& first = *el.children.front();
      if (first.type == NodeType::kText && first.data.starts_with('\n'))
        out_ += "\n";
    }
    const bool noscript = html && el.name == "noscript";
    noscript_depth_ += noscript ? 1 : 0;
    Children(el, IsRawText(el));
    noscript_depth_ -= noscript ? 1 : 0;
    out_ += "</" + el.name + ">";
  }

  const Node* inject_into_;
  Serialization mode_;
  int noscript_depth_ = 0;  // how many noscript elements enclose the node being written
  std::string out_;
};

const Node* FindHead(const Node& node) {
  if (node.IsHTML("head"))
    return &node;
  for (const auto& child : node.children) {
    if (const Node* found = FindHead(*child))
      return found;
  }
  return nullptr;
}

}  // namespace

std::string SerializeHTML(const html5::Document& doc, Serialization mode) {
  Serializer s(nullptr, mode);
  s.Document(*doc.root);
  return s.Take();
}

base::Result<std::string> ProcessIndexHTML(std::string_view html) {
  html5::Document doc = html5::Parse(html);
  const Node* head = FindHead(*doc.root);
  if (head == nullptr)
    return base::Fail("cannot find head in HTML");
  Serializer s(head, Serialization::kWebView);
  s.Document(*doc.root);
  return s.Take();
}

base::Result<std::string> NormalizeHTML(std::string_view html) {
  return SerializeHTML(html5::Parse(html), Serialization::kWebView);
}

}  // namespace frelo::assetserver
