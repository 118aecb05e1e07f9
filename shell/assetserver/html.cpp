#include "shell/assetserver/html.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace frelo::assetserver {

namespace {

struct OutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};
using OutputPtr = std::unique_ptr<GumboOutput, OutputDeleter>;

// The element's name as the HTML tokenizer reads it from the source text "<name ...>" (or "</name>"): the characters
// up to white space, "/" or ">", with ASCII upper case lowered and NUL read as U+FFFD. The parser's own helper for
// this stops at every character that isspace() accepts, the vertical tab among them, so "<script\vx>" (an unknown
// element for the parser) would be cut down to "script" and written back as a script element.
std::string SourceTagName(GumboStringPiece original) {
  std::string_view s(original.data, original.length);
  if (s.starts_with("</"))
    s.remove_prefix(2);
  else if (s.starts_with("<"))
    s.remove_prefix(1);
  std::string name;
  for (char c : s) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>')
      break;
    if (c >= 'A' && c <= 'Z')
      name.push_back(static_cast<char>(c - 'A' + 'a'));
    else if (c == '\0')
      name += "\xEF\xBF\xBD";
    else
      name.push_back(c);
  }
  return name;
}

// The name to write for an element; empty when no name keeps the element's meaning.
std::string TagName(const GumboElement& el) {
  std::string source = el.original_tag.data != nullptr ? SourceTagName(el.original_tag) : "";
  if (el.tag_namespace == GUMBO_NAMESPACE_SVG && !source.empty()) {
    GumboStringPiece piece{source.data(), source.size()};
    if (const char* adjusted = gumbo_normalize_svg_tagname(&piece))
      return adjusted;
  }
  if (el.tag != GUMBO_TAG_UNKNOWN)
    return gumbo_normalized_tagname(el.tag);
  // An element the parser does not know must not come out under the name of one it knows.
  if (source.empty() || gumbo_tagn_enum(source.data(), static_cast<unsigned>(source.size())) != GUMBO_TAG_UNKNOWN)
    return "";
  return source;
}

bool IsVoid(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// Elements whose text children are written without escaping. The parser runs with scripting off, so "noscript"
// holds ordinary nodes and is not among them: its text is escaped like any other.
bool IsRawText(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
      return true;
    default:
      return false;
  }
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

std::string AttributeName(const GumboAttribute& attr) {
  switch (attr.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      return std::string("xlink:") + attr.name;
    case GUMBO_ATTR_NAMESPACE_XML:
      return std::string("xml:") + attr.name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return std::string(attr.name) == "xmlns" ? "xmlns" : std::string("xmlns:") + attr.name;
    case GUMBO_ATTR_NAMESPACE_NONE:
      break;
  }
  return attr.name;
}

class Serializer {
 public:
  explicit Serializer(const GumboNode* inject_into) : inject_into_(inject_into) {}

  void Document(const GumboNode* doc) {
    const GumboDocument& d = doc->v.document;
    if (d.has_doctype) {
      out_ += "<!DOCTYPE ";
      out_ += d.name;
      out_ += ">";
    }
    Children(doc, /*raw=*/false);
  }

  std::string Take() { return std::move(out_); }

 private:
  void Children(const GumboNode* node, bool raw) {
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
      Node(static_cast<const GumboNode*>(children.data[i]), raw);
  }

  void Node(const GumboNode* node, bool raw) {
    switch (node->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        Element(node);
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        if (raw && noscript_depth_ > 0) {
          WriteInsideNoscript(out_, node->v.text.text);
        } else if (raw) {
          out_ += node->v.text.text;
        } else {
          Escape(out_, node->v.text.text, /*attribute=*/false);
        }
        break;
      case GUMBO_NODE_COMMENT:
        out_ += "<!--";
        if (noscript_depth_ > 0)
          WriteInsideNoscript(out_, node->v.text.text);
        else
          out_ += node->v.text.text;
        out_ += "-->";
        break;
      case GUMBO_NODE_DOCUMENT:
        break;
    }
  }

  void Element(const GumboNode* node) {
    const GumboElement& el = node->v.element;
    const bool html = el.tag_namespace == GUMBO_NAMESPACE_HTML;
    std::string name = TagName(el);
    if (name.empty()) {
      // No name keeps this element's meaning: its content is written without it.
      Children(node, /*raw=*/false);
      return;
    }
    out_ += "<" + name;
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      out_ += " " + AttributeName(*attr) + "=\"";
      Escape(out_, attr->value, /*attribute=*/true);
      out_ += "\"";
    }
    out_ += ">";
    if (html && IsVoid(el.tag))
      return;
    if (node == inject_into_) {
      out_ += "<script src=\"/frelo/ipc.js\"></script><script src=\"/frelo/runtime.js\"></script>";
    }
    if (html && (el.tag == GUMBO_TAG_PRE || el.tag == GUMBO_TAG_TEXTAREA || el.tag == GUMBO_TAG_LISTING) &&
        el.children.length > 0) {
      // The parser drops one line feed right after these start tags; write one so a leading one survives.
      const auto* first = static_cast<const GumboNode*>(el.children.data[0]);
      if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) && first->v.text.text[0] == '\n') {
        out_ += "\n";
      }
    }
    const bool noscript = html && el.tag == GUMBO_TAG_NOSCRIPT;
    noscript_depth_ += noscript ? 1 : 0;
    Children(node, html && IsRawText(el.tag));
    noscript_depth_ -= noscript ? 1 : 0;
    out_ += "</" + name + ">";
  }

  const GumboNode* inject_into_;
  int noscript_depth_ = 0;  // how many noscript elements enclose the node being written
  std::string out_;
};

const GumboNode* FindHead(const GumboNode* node) {
  if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_HEAD &&
      node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
    return node;
  }
  const GumboVector* children = nullptr;
  if (node->type == GUMBO_NODE_DOCUMENT)
    children = &node->v.document.children;
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
    children = &node->v.element.children;
  if (children == nullptr)
    return nullptr;
  for (unsigned i = 0; i < children->length; ++i) {
    if (const GumboNode* found = FindHead(static_cast<const GumboNode*>(children->data[i])))
      return found;
  }
  return nullptr;
}

base::Result<OutputPtr> Parse(std::string_view html) {
  OutputPtr output(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()));
  if (!output)
    return base::Fail("cannot parse HTML");
  return output;
}

}  // namespace

base::Result<std::string> ProcessIndexHTML(std::string_view html) {
  auto output = TRY(Parse(html));
  const GumboNode* head = FindHead(output->document);
  if (head == nullptr)
    return base::Fail("cannot find head in HTML");
  Serializer s(head);
  s.Document(output->document);
  return s.Take();
}

base::Result<std::string> NormalizeHTML(std::string_view html) {
  auto output = TRY(Parse(html));
  Serializer s(nullptr);
  s.Document(output->document);
  return s.Take();
}

}  // namespace frelo::assetserver
