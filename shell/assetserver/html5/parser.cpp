// Tree construction: the standard's insertion modes, the stack of open elements, the list of active formatting
// elements with the adoption agency algorithm, foster parenting for content misplaced in tables, foreign content (SVG
// and MathML) with its name adjustments, and template contents. The parser builds whole documents only (no fragment
// parsing) and runs with scripting disabled.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "shell/assetserver/html5/dom.h"
#include "shell/assetserver/html5/tokenizer.h"

namespace frelo::html5 {

// Sees only attributes without a namespace, so the "href" made from "xlink:href" is not found. The
// pointer goes into the attributes vector and is good only until that vector changes.
const Attribute* Node::FindAttribute(std::string_view local) const {
  for (const auto& a : attributes) {
    if (a.name == local && a.ns == AttributeNamespace::kNone)
      return &a;
  }
  return nullptr;
}

// The returned pointer stays good while the list of children grows, because the vector moves the
// owning pointers and not the nodes. The tree builder's stack and formatting list depend on this.
Node* Node::Append(std::unique_ptr<Node> child) {
  child->parent = this;
  children.push_back(std::move(child));
  return children.back().get();
}

// A null `before` means the end, so callers can pass both halves of a Location without a test.
Node* Node::InsertBefore(std::unique_ptr<Node> child, const Node* before) {
  if (before == nullptr)
    return Append(std::move(child));
  child->parent = this;
  auto it = std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.get() == before; });
  return children.insert(it, std::move(child))->get();
}

// Needs a parent: it is dereferenced without a check. Clearing `parent` afterwards marks the node
// as free to be inserted again.
std::unique_ptr<Node> Node::Detach() {
  Node* p = parent;
  auto it = std::find_if(p->children.begin(), p->children.end(), [&](const auto& c) { return c.get() == this; });
  std::unique_ptr<Node> self = std::move(*it);
  p->children.erase(it);
  parent = nullptr;
  return self;
}

namespace {

using Names = std::initializer_list<std::string_view>;

bool OneOf(std::string_view name, Names names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The standard's ASCII white space. U+00A0 is not in it, so a non-breaking space counts as real
// text and, for example, makes a body begin.
bool IsWhitespace(char32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool StartsWithIgnoringASCIICase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && base::EqualsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix);
}

// Special elements are the barriers of the algorithm: the adoption agency takes one as its
// furthest block, "any other end tag" gives up at one, and the search for an open li, dd or dt
// stops at one. The SVG names are compared in their adjusted spelling, so AdjustSVGTagName has to
// run before an element is created.
bool IsSpecial(const Node* n) {
  switch (n->ns) {
    case Namespace::kHTML:
      return OneOf(
          n->name,
          {"address",  "applet",   "area",     "article", "aside",   "base",     "basefont",   "bgsound", "blockquote",
           "body",     "br",       "button",   "caption", "center",  "col",      "colgroup",   "dd",      "details",
           "dir",      "div",      "dl",       "dt",      "embed",   "fieldset", "figcaption", "figure",  "footer",
           "form",     "frame",    "frameset", "h1",      "h2",      "h3",       "h4",         "h5",      "h6",
           "head",     "header",   "hgroup",   "hr",      "html",    "iframe",   "img",        "input",   "keygen",
           "li",       "link",     "listing",  "main",    "marquee", "menu",     "meta",       "nav",     "noembed",
           "noframes", "noscript", "object",   "ol",      "p",       "param",    "plaintext",  "pre",     "script",
           "search",   "section",  "select",   "source",  "style",   "summary",  "table",      "tbody",   "td",
           "template", "textarea", "tfoot",    "th",      "thead",   "title",    "tr",         "track",   "ul",
           "wbr",      "xmp"});
    case Namespace::kMathML:
      return OneOf(n->name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
    case Namespace::kSVG:
      return OneOf(n->name, {"foreignObject", "desc", "title"});
  }
  return false;
}

// Inside these elements text and start tags, other than mglyph and malignmark, follow the HTML
// rules; see Dispatch.
bool IsMathMLTextIntegrationPoint(const Node* n) {
  return n->ns == Namespace::kMathML && OneOf(n->name, {"mi", "mo", "mn", "ms", "mtext"});
}

// An annotation-xml element counts only when its encoding attribute names an HTML type, in any
// letter case. The three SVG elements count whatever their attributes are.
bool IsHTMLIntegrationPoint(const Node* n) {
  if (n->ns == Namespace::kMathML && n->name == "annotation-xml") {
    const Attribute* enc = n->FindAttribute("encoding");
    return enc != nullptr && (base::EqualsIgnoreAsciiCase(enc->value, "text/html") ||
                              base::EqualsIgnoreAsciiCase(enc->value, "application/xhtml+xml"));
  }
  return n->ns == Namespace::kSVG && OneOf(n->name, {"foreignObject", "desc", "title"});
}

bool IsHeading(std::string_view name) {
  return OneOf(name, {"h1", "h2", "h3", "h4", "h5", "h6"});
}

// The keys are lower case, which is how the standard's tokenizer delivers tag names. A name not
// listed, such as "circle", is left as it is.
void AdjustSVGTagName(std::string& name) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"altglyph", "altGlyph"},
      {"altglyphdef", "altGlyphDef"},
      {"altglyphitem", "altGlyphItem"},
      {"animatecolor", "animateColor"},
      {"animatemotion", "animateMotion"},
      {"animatetransform", "animateTransform"},
      {"clippath", "clipPath"},
      {"feblend", "feBlend"},
      {"fecolormatrix", "feColorMatrix"},
      {"fecomponenttransfer", "feComponentTransfer"},
      {"fecomposite", "feComposite"},
      {"feconvolvematrix", "feConvolveMatrix"},
      {"fediffuselighting", "feDiffuseLighting"},
      {"fedisplacementmap", "feDisplacementMap"},
      {"fedistantlight", "feDistantLight"},
      {"fedropshadow", "feDropShadow"},
      {"feflood", "feFlood"},
      {"fefunca", "feFuncA"},
      {"fefuncb", "feFuncB"},
      {"fefuncg", "feFuncG"},
      {"fefuncr", "feFuncR"},
      {"fegaussianblur", "feGaussianBlur"},
      {"feimage", "feImage"},
      {"femerge", "feMerge"},
      {"femergenode", "feMergeNode"},
      {"femorphology", "feMorphology"},
      {"feoffset", "feOffset"},
      {"fepointlight", "fePointLight"},
      {"fespecularlighting", "feSpecularLighting"},
      {"fespotlight", "feSpotLight"},
      {"fetile", "feTile"},
      {"feturbulence", "feTurbulence"},
      {"foreignobject", "foreignObject"},
      {"glyphref", "glyphRef"},
      {"lineargradient", "linearGradient"},
      {"radialgradient", "radialGradient"},
      {"textpath", "textPath"},
  };
  for (const auto& [from, to] : kNames) {
    if (name == from) {
      name = to;
      return;
    }
  }
}

// Same scheme as for tag names: "viewbox" becomes "viewBox", and attributes not in the table keep
// their spelling.
void AdjustSVGAttributes(std::vector<Attribute>& attrs) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"attributename", "attributeName"},
      {"attributetype", "attributeType"},
      {"basefrequency", "baseFrequency"},
      {"baseprofile", "baseProfile"},
      {"calcmode", "calcMode"},
      {"clippathunits", "clipPathUnits"},
      {"diffuseconstant", "diffuseConstant"},
      {"edgemode", "edgeMode"},
      {"filterunits", "filterUnits"},
      {"glyphref", "glyphRef"},
      {"gradienttransform", "gradientTransform"},
      {"gradientunits", "gradientUnits"},
      {"kernelmatrix", "kernelMatrix"},
      {"kernelunitlength", "kernelUnitLength"},
      {"keypoints", "keyPoints"},
      {"keysplines", "keySplines"},
      {"keytimes", "keyTimes"},
      {"lengthadjust", "lengthAdjust"},
      {"limitingconeangle", "limitingConeAngle"},
      {"markerheight", "markerHeight"},
      {"markerunits", "markerUnits"},
      {"markerwidth", "markerWidth"},
      {"maskcontentunits", "maskContentUnits"},
      {"maskunits", "maskUnits"},
      {"numoctaves", "numOctaves"},
      {"pathlength", "pathLength"},
      {"patterncontentunits", "patternContentUnits"},
      {"patterntransform", "patternTransform"},
      {"patternunits", "patternUnits"},
      {"pointsatx", "pointsAtX"},
      {"pointsaty", "pointsAtY"},
      {"pointsatz", "pointsAtZ"},
      {"preservealpha", "preserveAlpha"},
      {"preserveaspectratio", "preserveAspectRatio"},
      {"primitiveunits", "primitiveUnits"},
      {"refx", "refX"},
      {"refy", "refY"},
      {"repeatcount", "repeatCount"},
      {"repeatdur", "repeatDur"},
      {"requiredextensions", "requiredExtensions"},
      {"requiredfeatures", "requiredFeatures"},
      {"specularconstant", "specularConstant"},
      {"specularexponent", "specularExponent"},
      {"spreadmethod", "spreadMethod"},
      {"startoffset", "startOffset"},
      {"stddeviation", "stdDeviation"},
      {"stitchtiles", "stitchTiles"},
      {"surfacescale", "surfaceScale"},
      {"systemlanguage", "systemLanguage"},
      {"tablevalues", "tableValues"},
      {"targetx", "targetX"},
      {"targety", "targetY"},
      {"textlength", "textLength"},
      {"viewbox", "viewBox"},
      {"viewtarget", "viewTarget"},
      {"xchannelselector", "xChannelSelector"},
      {"ychannelselector", "yChannelSelector"},
      {"zoomandpan", "zoomAndPan"},
  };
  for (auto& a : attrs) {
    for (const auto& [from, to] : kNames) {
      if (a.name == from) {
        a.name = to;
        break;
      }
    }
  }
}

void AdjustMathMLAttributes(std::vector<Attribute>& attrs) {
  for (auto& a : attrs) {
    if (a.name == "definitionurl")
      a.name = "definitionURL";
  }
}

// Splits a known prefix into namespace and local name: "xlink:href" becomes kXLink with "href". A
// prefixed name outside the table keeps its full text and no namespace.
void AdjustForeignAttributes(std::vector<Attribute>& attrs) {
  struct Adjust {
    std::string_view from;
    AttributeNamespace ns;
    std::string_view local;
  };
  static constexpr Adjust kNames[] = {
      {"xlink:actuate", AttributeNamespace::kXLink, "actuate"},
      {"xlink:arcrole", AttributeNamespace::kXLink, "arcrole"},
      {"xlink:href", AttributeNamespace::kXLink, "href"},
      {"xlink:role", AttributeNamespace::kXLink, "role"},
      {"xlink:show", AttributeNamespace::kXLink, "show"},
      {"xlink:title", AttributeNamespace::kXLink, "title"},
      {"xlink:type", AttributeNamespace::kXLink, "type"},
      {"xml:lang", AttributeNamespace::kXML, "lang"},
      {"xml:space", AttributeNamespace::kXML, "space"},
      {"xmlns", AttributeNamespace::kXMLNS, "xmlns"},
      {"xmlns:xlink", AttributeNamespace::kXMLNS, "xlink"},
  };
  for (auto& a : attrs) {
    for (const auto& adj : kNames) {
      if (a.name == adj.from) {
        a.ns = adj.ns;
        a.name = adj.local;
        break;
      }
    }
  }
}

// Whether a document type token puts the document in quirks mode; only "table" start tags look at the mode.
bool IsQuirks(const Token& t) {
  // These are prefixes because a language part usually follows: "-//W3C//DTD HTML 3.2 Final//EN"
  // matches "-//w3c//dtd html 3.2 final//". The comparison ignores case, so the table is kept in
  // lower case.
  static constexpr std::string_view kPublicPrefixes[] = {
      "+//silmaril//dtd html pro v0r11 19970101//",
      "-//as//dtd html 3.0 aswedit + extensions//",
      "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
      "-//ietf//dtd html 2.0 level 1//",
      "-//ietf//dtd html 2.0 level 2//",
      "-//ietf//dtd html 2.0 strict level 1//",
      "-//ietf//dtd html 2.0 strict level 2//",
      "-//ietf//dtd html 2.0 strict//",
      "-//ietf//dtd html 2.0//",
      "-//ietf//dtd html 2.1e//",
      "-//ietf//dtd html 3.0//",
      "-//ietf//dtd html 3.2 final//",
      "-//ietf//dtd html 3.2//",
      "-//ietf//dtd html 3//",
      "-//ietf//dtd html level 0//",
      "-//ietf//dtd html level 1//",
      "-//ietf//dtd html level 2//",
      "-//ietf//dtd html level 3//",
      "-//ietf//dtd html strict level 0//",
      "-//ietf//dtd html strict level 1//",
      "-//ietf//dtd html strict level 2//",
      "-//ietf//dtd html strict level 3//",
      "-//ietf//dtd html strict//",
      "-//ietf//dtd html//",
      "-//metrius//dtd metrius presentational//",
      "-//microsoft//dtd internet explorer 2.0 html strict//",
      "-//microsoft//dtd internet explorer 2.0 html//",
      "-//microsoft//dtd internet explorer 2.0 tables//",
      "-//microsoft//dtd internet explorer 3.0 html strict//",
      "-//microsoft//dtd internet explorer 3.0 html//",
      "-//microsoft//dtd internet explorer 3.0 tables//",
      "-//netscape comm. corp.//dtd html//",
      "-//netscape comm. corp.//dtd strict html//",
      "-//o'reilly and associates//dtd html 2.0//",
      "-//o'reilly and associates//dtd html extended 1.0//",
      "-//o'reilly and associates//dtd html extended relaxed 1.0//",
      "-//sq//dtd html 2.0 hotmetal + extensions//",
      "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
      "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
      "-//spyglass//dtd html 2.0 extended//",
      "-//sun microsystems corp.//dtd hotjava html//",
      "-//sun microsystems corp.//dtd hotjava strict html//",
      "-//w3c//dtd html 3 1995-03-24//",
      "-//w3c//dtd html 3.2 draft//",
      "-//w3c//dtd html 3.2 final//",
      "-//w3c//dtd html 3.2//",
      "-//w3c//dtd html 3.2s draft//",
      "-//w3c//dtd html 4.0 frameset//",
      "-//w3c//dtd html 4.0 transitional//",
      "-//w3c//dtd html experimental 19960712//",
      "-//w3c//dtd html experimental 970421//",
      "-//w3c//dtd w3 html//",
      "-//w3o//dtd w3 html 3.0//",
      "-//webtechs//dtd mozilla html 2.0//",
      "-//webtechs//dtd mozilla html//",
  };
  if (t.force_quirks || t.name != "html")
    return true;
  const std::string pub = t.public_id.value_or("");
  // These identifiers must match as a whole, unlike the prefixes above.
  for (std::string_view exact :
       {"-//w3o//dtd w3 html strict 3.0//en//", "-/w3c/dtd html 4.0 transitional/en", "html"}) {
    if (t.public_id && base::EqualsIgnoreAsciiCase(pub, exact))
      return true;
  }
  if (t.system_id &&
      base::EqualsIgnoreAsciiCase(*t.system_id, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
    return true;
  if (t.public_id) {
    for (auto prefix : kPublicPrefixes) {
      if (StartsWithIgnoringASCIICase(pub, prefix))
        return true;
    }
    // The two HTML 4.01 prefixes mean quirks only without a system identifier. With one, the
    // standard speaks of limited quirks, which this parser treats like no quirks.
    if (!t.system_id && (StartsWithIgnoringASCIICase(pub, "-//w3c//dtd html 4.01 frameset//") ||
                         StartsWithIgnoringASCIICase(pub, "-//w3c//dtd html 4.01 transitional//")))
      return true;
  }
  return false;
}

// The standard's insertion modes. ProcessIn maps each one to the method that holds its rules, so a
// new value needs a case there.
enum class Mode {
  kInitial,
  kBeforeHtml,
  kBeforeHead,
  kInHead,
  kInHeadNoscript,
  kAfterHead,
  kInBody,
  kText,
  kInTable,
  kInTableText,
  kInCaption,
  kInColumnGroup,
  kInTableBody,
  kInRow,
  kInCell,
  kInSelect,
  kInSelectInTable,
  kInTemplate,
  kAfterBody,
  kInFrameset,
  kAfterFrameset,
  kAfterAfterBody,
  kAfterAfterFrameset,
};

// Builds the tree from the token stream. Run pulls a token, Dispatch picks HTML or foreign rules,
// and the method for the current mode changes the tree, the stack of open elements and the mode. A
// method that finds a token does not belong in its mode closes or creates what is implied,
// switches mode_ and calls Process again with the same token. The document owns the nodes; the
// stack and the formatting list hold plain pointers to them.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view html) : tokenizer_(html) {}

  // To be called once, since it moves the finished document out.
  html5::Document Run() {
    for (;;) {
      // Set anew before every token, because the previous one may have changed the stack. The
      // standard recognises CDATA sections only while the current element is a foreign one.
      tokenizer_.SetForeignContent(!open_.empty() && AdjustedCurrent()->ns != Namespace::kHTML);
      Token t = tokenizer_.Next();
      // The flag lasts for exactly one token, whatever that is. In "<pre>" followed by two line
      // feeds the first is dropped and the second kept.
      if (skip_newline_) {
        skip_newline_ = false;
        if (t.type == Token::Type::kCharacter && t.ch == '\n')
          continue;
      }
      Dispatch(t);
      // End of file is dispatched before the loop ends, so the modes can still add what is
      // missing: an empty input comes out with html, head and body elements.
      if (t.type == Token::Type::kEndOfFile)
        break;
    }
    return std::move(doc_);
  }

 private:
  using T = Token::Type;

  // An insertion point, given as a parent and the child to insert in front of.
  struct Location {
    Node* parent;
    Node* before;  // null: at the end
  };

  // The start tag's token is kept with the element so that an equal element can be made again
  // later.
  struct Formatting {
    Node* element;  // null for a marker
    Token token;
  };

  Node* DocumentNode() { return doc_.root.get(); }
  Node* Current() { return open_.back(); }
  Node* AdjustedCurrent() { return open_.back(); }  // no fragment parsing, so no context element

  // ---- Dispatch between HTML content and foreign content.

  void Dispatch(Token& t) {
    // The stack is empty until BeforeHtml pushes the html element, so there is no current element
    // to ask yet.
    if (open_.empty()) {
      Process(t);
      return;
    }
    Node* n = AdjustedCurrent();
    // Foreign rules apply unless the current element is HTML or an integration point that accepts
    // this kind of token. In "<svg><title><b>" the b follows the HTML rules because an SVG title
    // is an integration point, while "</title>" is an end tag and goes to ForeignContent. End of
    // file follows the HTML rules everywhere, since ForeignContent has no case for it.
    const bool html_rules =
        n->ns == Namespace::kHTML ||
        (IsMathMLTextIntegrationPoint(n) && t.type == T::kStartTag && t.name != "mglyph" && t.name != "malignmark") ||
        (IsMathMLTextIntegrationPoint(n) && t.type == T::kCharacter) ||
        (n->IsElement(Namespace::kMathML, "annotation-xml") && t.type == T::kStartTag && t.name == "svg") ||
        (IsHTMLIntegrationPoint(n) && (t.type == T::kStartTag || t.type == T::kCharacter)) || t.type == T::kEndOfFile;
    if (html_rules)
      Process(t);
    else
      ForeignContent(t);
  }

  // Goes straight to the current mode without the foreign check of Dispatch, so a token handed on
  // after a mode change stays with the HTML rules.
  void Process(Token& t) { ProcessIn(mode_, t); }

  // Takes the mode as a parameter and leaves mode_ alone; the method called may change mode_
  // itself.
  void ProcessIn(Mode m, Token& t) {
    switch (m) {
      case Mode::kInitial:
        return Initial(t);
      case Mode::kBeforeHtml:
        return BeforeHtml(t);
      case Mode::kBeforeHead:
        return BeforeHead(t);
      case Mode::kInHead:
        return InHead(t);
      case Mode::kInHeadNoscript:
        return InHeadNoscript(t);
      case Mode::kAfterHead:
        return AfterHead(t);
      case Mode::kInBody:
        return InBody(t);
      case Mode::kText:
        return Text(t);
      case Mode::kInTable:
        return InTable(t);
      case Mode::kInTableText:
        return InTableText(t);
      case Mode::kInCaption:
        return InCaption(t);
      case Mode::kInColumnGroup:
        return InColumnGroup(t);
      case Mode::kInTableBody:
        return InTableBody(t);
      case Mode::kInRow:
        return InRow(t);
      case Mode::kInCell:
        return InCell(t);
      case Mode::kInSelect:
        return InSelect(t);
      case Mode::kInSelectInTable:
        return InSelectInTable(t);
      case Mode::kInTemplate:
        return InTemplate(t);
      case Mode::kAfterBody:
        return AfterBody(t);
      case Mode::kInFrameset:
        return InFrameset(t);
      case Mode::kAfterFrameset:
        return AfterFrameset(t);
      case Mode::kAfterAfterBody:
        return AfterAfterBody(t);
      case Mode::kAfterAfterFrameset:
        return AfterAfterFrameset(t);
    }
  }

  // ---- Inserting nodes.

  Location AppropriatePlace(Node* override_target = nullptr) {
    // Decides where a new node goes. The usual answer is the end of the current element; an
    // override target is given by the adoption agency, which inserts below the common ancestor
    // instead.
    Node* target = override_target != nullptr ? override_target : Current();
    Location loc{target, nullptr};
    // Foster parenting moves content only when the target is itself part of the table's skeleton.
    // Inside a td the target is the cell, and nothing is moved.
    if (foster_parenting_ && target->ns == Namespace::kHTML &&
        OneOf(target->name, {"table", "tbody", "tfoot", "thead", "tr"})) {
      // Both indexes end up naming the innermost template and table, because the walk starts at
      // the top of the stack and keeps the first hit.
      int last_template = -1, last_table = -1;
      for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
        if (last_template < 0 && open_[i]->IsHTML("template"))
          last_template = i;
        if (last_table < 0 && open_[i]->IsHTML("table"))
          last_table = i;
      }
      // A template opened inside the table is nearer than the table and takes the content. With
      // html 0, body 1, table 2, template 3 and tr 4 on the stack, 3 > 2 selects the template.
      if (last_template >= 0 && (last_table < 0 || last_template > last_table)) {
        loc = {open_[last_template], nullptr};
      } else if (last_table < 0) {
        loc = {open_[0], nullptr};
      } else if (open_[last_table]->parent != nullptr) {
        // The normal case: in "<table>x" the text lands in the table's parent, just in front of
        // the table.
        loc = {open_[last_table]->parent, open_[last_table]};
      } else {
        // The table is on the stack but no longer in the tree, so the element opened before it is
        // used. The index is at least 0, because the html element sits at the bottom of the stack.
        loc = {open_[last_table - 1], nullptr};
      }
    }
    // Content meant for a template goes to its separate fragment and not to its own children,
    // which is also where the serializer looks for it.
    if (loc.parent->IsHTML("template"))
      loc = {loc.parent->template_contents.get(), nullptr};
    return loc;
  }

  // Returns a node without a parent. The attributes are copied, so the token can still be kept in
  // the formatting list or processed again.
  std::unique_ptr<Node> CreateElement(const Token& t, Namespace ns) {
    auto el = std::make_unique<Node>(NodeType::kElement);
    el->name = t.name;
    el->ns = ns;
    el->attributes = t.attributes;
    if (ns == Namespace::kHTML && t.name == "template")
      el->template_contents = std::make_unique<Node>(NodeType::kDocumentFragment);
    return el;
  }

  // The place is found before the push, while Current() is still the future parent. The element
  // stays open; for one that cannot have content the caller pops it right away.
  Node* InsertElement(const Token& t, Namespace ns = Namespace::kHTML) {
    Location loc = AppropriatePlace();
    Node* el = loc.parent->InsertBefore(CreateElement(t, ns), loc.before);
    open_.push_back(el);
    return el;
  }

  // For elements the markup implies but does not spell out; they get no attributes.
  Node* InsertHTML(std::string_view name) {
    Token t;
    t.type = T::kStartTag;
    t.name = name;
    return InsertElement(t);
  }

  // Changes the token's attributes in place before the element copies them. "/>" really closes a
  // foreign element here, whereas InsertElement ignores the flag, so "<div/>" in HTML stays open.
  Node* InsertForeign(Token& t, Namespace ns) {
    if (ns == Namespace::kMathML)
      AdjustMathMLAttributes(t.attributes);
    else
      AdjustSVGAttributes(t.attributes);
    AdjustForeignAttributes(t.attributes);
    Node* el = InsertElement(t, ns);
    if (t.self_closing)
      open_.pop_back();
    return el;
  }

  void InsertCharacter(char32_t c) {
    Location loc = AppropriatePlace();
    // The document node cannot hold text, so the character is dropped.
    if (loc.parent->type == NodeType::kDocument)
      return;
    // Looks for a text node directly in front of the insertion point. Characters arrive one token
    // at a time, and joining them here makes "abc" one node instead of three. With foster
    // parenting the neighbour is the node in front of the table, so misplaced text is joined as
    // well.
    Node* prev = nullptr;
    if (loc.before == nullptr) {
      if (!loc.parent->children.empty())
        prev = loc.parent->children.back().get();
    } else {
      for (std::size_t i = 0; i < loc.parent->children.size(); ++i) {
        if (loc.parent->children[i].get() == loc.before) {
          if (i > 0)
            prev = loc.parent->children[i - 1].get();
          break;
        }
      }
    }
    if (prev != nullptr && prev->type == NodeType::kText) {
      AppendUTF8(prev->data, c);
      return;
    }
    auto text = std::make_unique<Node>(NodeType::kText);
    AppendUTF8(text->data, c);
    loc.parent->InsertBefore(std::move(text), loc.before);
  }

  // The explicit location serves comments that belong to the document or the html element rather
  // than to the current one.
  void InsertComment(const Token& t, Location loc) {
    auto c = std::make_unique<Node>(NodeType::kComment);
    c->data = t.data;
    loc.parent->InsertBefore(std::move(c), loc.before);
  }
  void InsertComment(const Token& t) { InsertComment(t, AppropriatePlace()); }

  // ---- The stack of open elements.

  bool InScope(std::string_view name, Names extra = {}, bool table_scope = false, bool select_scope = false) {
    // Walks from the current element towards the root and succeeds if `name` comes before a
    // boundary. The name is tested first, so an element that is a boundary itself, such as
    // "table", can still be found. Default scope stops at the listed elements plus `extra`; table
    // scope stops only at html, table and template; select scope is the reverse, stopping at
    // everything but optgroup and option.
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      Node* n = open_[i];
      if (n->IsHTML(name))
        return true;
      if (select_scope) {
        if (!(n->ns == Namespace::kHTML && OneOf(n->name, {"optgroup", "option"})))
          return false;
        continue;
      }
      if (table_scope) {
        if (n->ns == Namespace::kHTML && OneOf(n->name, {"html", "table", "template"}))
          return false;
        continue;
      }
      if (n->ns == Namespace::kHTML &&
          (OneOf(n->name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}) ||
           OneOf(n->name, extra)))
        return false;
      if (n->ns == Namespace::kMathML && OneOf(n->name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"}))
        return false;
      if (n->ns == Namespace::kSVG && OneOf(n->name, {"foreignObject", "desc", "title"}))
        return false;
    }
    return false;
  }
  // A button shields what is around it: in "<p><button><p>" the inner start tag does not close the
  // outer p.
  bool InButtonScope(std::string_view name) { return InScope(name, {"button"}); }
  // A list shields the item it stands in: "</li>" inside a nested ul that has no open item does
  // not close the outer li.
  bool InListItemScope(std::string_view name) { return InScope(name, {"ol", "ul"}); }
  bool InTableScope(std::string_view name) { return InScope(name, {}, true); }
  bool InSelectScope(std::string_view name) { return InScope(name, {}, false, true); }

  // All levels are tried because an end tag of one level also closes a heading of another.
  bool HeadingInScope() {
    for (auto h : {"h1", "h2", "h3", "h4", "h5", "h6"}) {
      if (InScope(h))
        return true;
    }
    return false;
  }

  bool OnStack(const Node* n) { return std::find(open_.begin(), open_.end(), n) != open_.end(); }
  bool TemplateOnStack() {
    return std::any_of(open_.begin(), open_.end(), [](Node* n) { return n->IsHTML("template"); });
  }
  // Takes the element out of the middle and leaves those above it open, unlike the Pop methods.
  // Does nothing if it is not on the stack.
  void RemoveFromStack(const Node* n) {
    auto it = std::find(open_.begin(), open_.end(), n);
    if (it != open_.end())
      open_.erase(it);
  }

  // Pops the matching element too. Without a match it would empty the stack, so the caller has to
  // know that the element is there, from a scope test or from the mode.
  void PopUntil(std::string_view name) {
    while (!open_.empty()) {
      Node* n = open_.back();
      open_.pop_back();
      if (n->IsHTML(name))
        return;
    }
  }
  void PopUntilOneOf(Names names) {
    while (!open_.empty()) {
      Node* n = open_.back();
      open_.pop_back();
      if (n->ns == Namespace::kHTML && OneOf(n->name, names))
        return;
    }
  }

  // `except` protects the element whose end tag is being handled, so that the caller's own pop
  // finds it. Foreign elements are never closed by implication.
  void GenerateImpliedEndTags(std::string_view except = {}) {
    while (!open_.empty()) {
      Node* n = Current();
      if (n->ns != Namespace::kHTML || n->name == except ||
          !OneOf(n->name, {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"}))
        return;
      open_.pop_back();
    }
  }
  // The wider variant also closes table parts and is used for "</template>", whose content may be
  // any fragment of a table.
  void GenerateAllImpliedEndTagsThoroughly() {
    while (!open_.empty()) {
      Node* n = Current();
      if (n->ns != Namespace::kHTML ||
          !OneOf(n->name, {"caption", "colgroup", "dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc",
                           "tbody", "td", "tfoot", "th", "thead", "tr"}))
        return;
      open_.pop_back();
    }
  }

  // Needs an open p: callers test InButtonScope first or, for a stray "</p>", insert one.
  void ClosePElement() {
    GenerateImpliedEndTags("p");
    PopUntil("p");
  }

  // Stops at the named element without popping it. Each list contains "html", the bottom of the
  // stack, which bounds the loop.
  void ClearStackBackTo(Names names) {
    while (!(Current()->ns == Namespace::kHTML && OneOf(Current()->name, names)))
      open_.pop_back();
  }
  void ClearStackBackToTableContext() { ClearStackBackTo({"table", "template", "html"}); }
  void ClearStackBackToTableBodyContext() { ClearStackBackTo({"tbody", "tfoot", "thead", "template", "html"}); }
  void ClearStackBackToTableRowContext() { ClearStackBackTo({"tr", "template", "html"}); }

  // Works out the mode from what is still open, after a table, select or template has been popped.
  // The walk goes from the innermost element outwards, and the first one that implies a mode
  // decides.
  void ResetInsertionMode() {
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      Node* node = open_[i];
      const bool last = i == 0;
      if (node->ns != Namespace::kHTML) {
        if (last) {
          mode_ = Mode::kInBody;
          return;
        }
        continue;
      }
      const std::string& n = node->name;
      if (n == "select") {
        if (!last) {
          // A select inside a table needs the mode that also reacts to table tags. A template in
          // between cuts the select off from the table.
          for (int j = i - 1; j > 0; --j) {
            Node* ancestor = open_[j];
            if (ancestor->IsHTML("template"))
              break;
            if (ancestor->IsHTML("table")) {
              mode_ = Mode::kInSelectInTable;
              return;
            }
          }
        }
        mode_ = Mode::kInSelect;
        return;
      }
      if ((n == "td" || n == "th") && !last) {
        mode_ = Mode::kInCell;
        return;
      }
      if (n == "template") {
        // The element alone does not tell which mode its content needs; the top of template_modes_
        // does. It must therefore hold one entry for each open template.
        mode_ = template_modes_.back();
        return;
      }
      if (n == "head" && !last) {
        mode_ = Mode::kInHead;
        return;
      }
      static constexpr std::pair<std::string_view, Mode> kModes[] = {
          {"tr", Mode::kInRow},          {"tbody", Mode::kInTableBody}, {"thead", Mode::kInTableBody},
          {"tfoot", Mode::kInTableBody}, {"caption", Mode::kInCaption}, {"colgroup", Mode::kInColumnGroup},
          {"table", Mode::kInTable},     {"body", Mode::kInBody},       {"frameset", Mode::kInFrameset},
      };
      if (auto it = std::find_if(std::begin(kModes), std::end(kModes), [&](const auto& m) { return m.first == n; });
          it != std::end(kModes)) {
        mode_ = it->second;
        return;
      }
      if (n == "html") {
        // With only html left, the answer depends on whether a head has already been made.
        mode_ = head_ == nullptr ? Mode::kBeforeHead : Mode::kAfterHead;
        return;
      }
      if (last) {
        mode_ = Mode::kInBody;
        return;
      }
    }
  }

  // ---- The list of active formatting elements.

  void PushFormatting(Node* el, const Token& t) {
    // The Noah's Ark clause: at most three equal entries after the last marker.
    int count = 0, earliest = -1;
    // Walks back to the last marker. Since i falls, `earliest` ends as the lowest index of an
    // equal entry.
    for (int i = static_cast<int>(formatting_.size()) - 1; i >= 0; --i) {
      const Formatting& f = formatting_[i];
      if (f.element == nullptr)
        break;
      if (f.element->name == el->name && f.element->ns == el->ns && SameAttributes(f.element, el)) {
        ++count;
        earliest = i;
      }
    }
    // A fourth equal "<b>" pushes out the first, so three remain. This bounds the number of
    // elements ReconstructFormatting makes again for each new block.
    if (count >= 3)
      formatting_.erase(formatting_.begin() + earliest);
    formatting_.push_back({el, t});
  }

  // The order of the attributes does not matter. Equal counts and a match for each attribute of
  // `a` are taken as equality.
  static bool SameAttributes(const Node* a, const Node* b) {
    if (a->attributes.size() != b->attributes.size())
      return false;
    for (const auto& x : a->attributes) {
      bool found = false;
      for (const auto& y : b->attributes) {
        if (x.name == y.name && x.ns == y.ns) {
          found = x.value == y.value;
          break;
        }
      }
      if (!found)
        return false;
    }
    return true;
  }

  // A marker is set on entering a cell, caption, template, applet, marquee or object. Formatting
  // opened outside is then not opened again inside, and end tags inside cannot reach it.
  void PushMarker() { formatting_.push_back({nullptr, Token{}}); }

  // Removes the marker as well; without one it empties the list.
  void ClearFormattingToLastMarker() {
    while (!formatting_.empty()) {
      bool marker = formatting_.back().element == nullptr;
      formatting_.pop_back();
      if (marker)
        return;
    }
  }

  int FormattingIndex(const Node* n) {
    for (int i = static_cast<int>(formatting_.size()) - 1; i >= 0; --i) {
      if (formatting_[i].element == n)
        return i;
    }
    return -1;
  }

  // Opens formatting elements again that were closed by something other than their own end tag. In
  // "<p><b><i>x</p><p>y" the "</p>" pops b and i, but both stay in the list, so before "y" they
  // are made anew inside the second p.
  void ReconstructFormatting() {
    if (formatting_.empty())
      return;
    int i = static_cast<int>(formatting_.size()) - 1;
    // If the newest entry is a marker or still open, there is nothing to reopen; this is the
    // common case for each character of text.
    if (formatting_[i].element == nullptr || OnStack(formatting_[i].element))
      return;
    // Goes back to the newest entry that is open or a marker and steps one forward. If there is
    // none, the loop ends with i at 0 and the whole list is rebuilt.
    while (i > 0) {
      --i;
      if (formatting_[i].element == nullptr || OnStack(formatting_[i].element)) {
        ++i;
        break;
      }
    }
    // Rebuilds from oldest to newest, so that the nesting is the original one, and points each
    // entry at its new element.
    for (; i < static_cast<int>(formatting_.size()); ++i) {
      Node* el = InsertElement(formatting_[i].token);
      formatting_[i].element = el;
    }
  }

  // Returns false when the caller should act as "any other end tag".
  bool AdoptionAgency(const Token& t) {
    // Handles end tags of formatting elements that overlap a block. For "<b><p>x</b>y</p>" the p
    // is the furthest block: it moves out of b into the body, a new b inside it takes over "x",
    // and the next round closes that new b, so "y" is not bold. The result is
    // "<b></b><p><b>x</b>y</p>".
    const std::string& subject = t.name;
    // An element that is not in the formatting list needs no repair and is just closed.
    if (Current()->IsHTML(subject) && FormattingIndex(Current()) < 0) {
      open_.pop_back();
      return true;
    }
    // The standard's limit of eight rounds; each round handles one block and then searches again.
    for (int outer = 0; outer < 8; ++outer) {
      int fe_index = -1;
      for (int i = static_cast<int>(formatting_.size()) - 1; i >= 0; --i) {
        if (formatting_[i].element == nullptr)
          break;
        if (formatting_[i].element->IsHTML(subject)) {
          fe_index = i;
          break;
        }
      }
      if (fe_index < 0)
        return false;
      Node* fe = formatting_[fe_index].element;
      // The element was closed in another way and only its entry is left, so the entry goes and
      // the end tag has no further effect.
      if (!OnStack(fe)) {
        formatting_.erase(formatting_.begin() + fe_index);
        return true;
      }
      // The element is open but behind a boundary such as a table; both it and its entry stay.
      if (!ElementInScope(fe))
        return true;
      // fe is in scope; find the furthest block.
      auto fe_pos = std::find(open_.begin(), open_.end(), fe) - open_.begin();
      Node* furthest = nullptr;
      std::size_t furthest_pos = 0;
      // The first special element above fe in the stack, that is, the outermost block opened
      // inside it.
      for (std::size_t i = fe_pos + 1; i < open_.size(); ++i) {
        if (IsSpecial(open_[i])) {
          furthest = open_[i];
          furthest_pos = i;
          break;
        }
      }
      // No block inside means proper nesting: everything up to and including fe is closed.
      if (furthest == nullptr) {
        while (open_.back() != fe)
          open_.pop_back();
        open_.pop_back();
        formatting_.erase(formatting_.begin() + fe_index);
        return true;
      }
      // The index is valid because the html element is below every formatting element.
      Node* common_ancestor = open_[fe_pos - 1];
      // The index in the formatting list where the replacement for fe will go.
      int bookmark = fe_index;
      Node* node = furthest;
      Node* last_node = furthest;
      (void)node;
      std::size_t node_pos = furthest_pos;
      // Walks down the stack from the furthest block to fe. A formatting element on the way is
      // replaced by a copy that wraps what has been moved so far; any other element is taken off
      // the stack and stays where it is in the tree.
      for (int inner = 1;; ++inner) {
        --node_pos;
        node = open_[node_pos];
        if (node == fe)
          break;
        int node_fmt = FormattingIndex(node);
        // Only the three elements nearest the block are copied; those further out lose their entry
        // and then drop off the stack below.
        if (inner > 3 && node_fmt >= 0) {
          formatting_.erase(formatting_.begin() + node_fmt);
          // Erasing an entry in front of the bookmark moves everything behind it down by one.
          if (node_fmt < bookmark)
            --bookmark;
          node_fmt = -1;
        }
        if (node_fmt < 0) {
          // This shifts only the entries above node_pos, so the next decrement still arrives at
          // the next element down.
          open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(node_pos));
          continue;
        }
        auto replacement = CreateElement(formatting_[node_fmt].token, Namespace::kHTML);
        Node* repl = replacement.get();
        // The new element takes the old one's place in the list and on the stack; it has no parent until it is
        // placed in turn, so it waits in the holding area.
        formatting_[node_fmt].element = repl;
        open_[node_pos] = repl;
        // The first copy made is the innermost, and the replacement for fe has to come right after
        // it in the list.
        if (last_node == furthest)
          bookmark = node_fmt + 1;
        detached_.push_back(std::move(replacement));
        // In the first round last_node is the furthest block, taken from the tree; later it is the
        // previous copy, taken from the holding area.
        repl->Append(TakeOwnership(last_node));
        last_node = repl;
      }
      // Insert last_node at the appropriate place for common_ancestor.
      std::unique_ptr<Node> last_owned = TakeOwnership(last_node);
      // If the common ancestor is part of a table and foster parenting is on, this gives the place
      // in front of the table.
      Location loc = AppropriatePlace(common_ancestor);
      loc.parent->InsertBefore(std::move(last_owned), loc.before);
      // A new element for the formatting element's token takes the furthest block's children.
      auto fresh = CreateElement(formatting_[fe_index].token, Namespace::kHTML);
      Node* fresh_ptr = fresh.get();
      // Moves the list out first, because Append then gives each child its new parent and the
      // block must be empty before it receives the new element.
      std::vector<std::unique_ptr<Node>> moved_children = std::move(furthest->children);
      furthest->children.clear();
      for (auto& c : moved_children)
        fresh->Append(std::move(c));
      furthest->Append(std::move(fresh));
      // Update the list: the new element takes the bookmark's place.
      Token fe_token = formatting_[fe_index].token;
      // Inserting may shift fe's entry, so it is looked up again by pointer before it is erased.
      formatting_.insert(formatting_.begin() + bookmark, {fresh_ptr, fe_token});
      int old = -1;
      for (int i = 0; i < static_cast<int>(formatting_.size()); ++i) {
        if (formatting_[i].element == fe) {
          old = i;
          break;
        }
      }
      formatting_.erase(formatting_.begin() + old);
      // And the stack: remove fe, insert the new element right below the furthest block.
      RemoveFromStack(fe);
      // The block's position is searched anew, since the inner loop and the removal of fe have
      // shifted the stack.
      auto fb_it = std::find(open_.begin(), open_.end(), furthest);
      open_.insert(fb_it + 1, fresh_ptr);
    }
    return true;
  }

  // Takes `n` out of the tree, or out of the holding area for elements made by the adoption agency algorithm.
  std::unique_ptr<Node> TakeOwnership(Node* n) {
    // The parent pointer tells the two cases apart, which is why Detach must reset it.
    if (n->parent != nullptr)
      return n->Detach();
    for (auto it = detached_.begin(); it != detached_.end(); ++it) {
      if (it->get() == n) {
        auto owned = std::move(*it);
        detached_.erase(it);
        return owned;
      }
    }
    return nullptr;  // unreachable: every element without a parent lives in detached_
  }

  // ---- Insertion modes.

  void Initial(Token& t) {
    if (t.type == T::kCharacter && IsWhitespace(t.ch))
      return;
    if (t.type == T::kComment) {
      InsertComment(t, {DocumentNode(), nullptr});
      return;
    }
    // Missing identifiers become empty strings in the node, but IsQuirks gets the token, where
    // missing and empty are still different.
    if (t.type == T::kDoctype) {
      auto dt = std::make_unique<Node>(NodeType::kDocumentType);
      dt->name = t.name;
      dt->public_id = t.public_id.value_or("");
      dt->system_id = t.system_id.value_or("");
      DocumentNode()->Append(std::move(dt));
      quirks_ = IsQuirks(t);
      mode_ = Mode::kBeforeHtml;
      return;
    }
    // No doctype at all means quirks mode. The token is not used up and goes on to the next mode.
    quirks_ = true;
    mode_ = Mode::kBeforeHtml;
    Process(t);
  }

  void BeforeHtml(Token& t) {
    if (t.type == T::kDoctype)
      return;
    if (t.type == T::kComment) {
      InsertComment(t, {DocumentNode(), nullptr});
      return;
    }
    if (t.type == T::kCharacter && IsWhitespace(t.ch))
      return;
    // A written html tag is inserted directly below the document, so that its attributes are kept.
    if (t.type == T::kStartTag && t.name == "html") {
      Node* el = DocumentNode()->Append(CreateElement(t, Namespace::kHTML));
      open_.push_back(el);
      mode_ = Mode::kBeforeHead;
      return;
    }
    // Of the end tags only these four imply an html element; the others are ignored. "</p>" at the
    // very start therefore leaves no trace.
    if (t.type == T::kEndTag && !OneOf(t.name, {"head", "body", "html", "br"}))
      return;
    Token html;
    html.type = T::kStartTag;
    html.name = "html";
    open_.push_back(DocumentNode()->Append(CreateElement(html, Namespace::kHTML)));
    mode_ = Mode::kBeforeHead;
    Process(t);
  }

  void BeforeHead(Token& t) {
    if (t.type == T::kCharacter && IsWhitespace(t.ch))
      return;
    if (t.type == T::kComment) {
      InsertComment(t);
      return;
    }
    if (t.type == T::kDoctype)
      return;
    // A second html tag only adds attributes to the open html element, which InBody does.
    if (t.type == T::kStartTag && t.name == "html") {
      InBody(t);
      return;
    }
    if (t.type == T::kStartTag && t.name == "head") {
      // Remembered for the rest of the parse: AfterHead puts late metadata into it, and
      // ResetInsertionMode asks whether it exists.
      head_ = InsertElement(t);
      mode_ = Mode::kInHead;
      return;
    }
    if (t.type == T::kEndTag && !OneOf(t.name, {"head", "body", "html", "br"}))
      return;
    head_ = InsertHTML("head");
    mode_ = Mode::kInHead;
    Process(t);
  }

  // The first rules of several modes: white space is inserted, and so are comments; a doctype is ignored.
  bool WhitespaceCommentOrDoctype(const Token& t) {
    if (t.type == T::kCharacter && IsWhitespace(t.ch)) {
      InsertCharacter(t.ch);
      return true;
    }
    if (t.type == T::kComment) {
      InsertComment(t);
      return true;
    }
    return t.type == T::kDoctype;
  }

  // For elements whose content is text. The tokenizer's state has to change before the next token
  // is read. The mode saved is the current one, not necessarily kInHead, because other modes
  // borrow the rules of InHead.
  void GenericText(Token& t, Tokenizer::State state) {
    InsertElement(t);
    tokenizer_.SetState(state);
    original_mode_ = mode_;
    mode_ = Mode::kText;
  }

  void InHead(Token& t) {
    if (WhitespaceCommentOrDoctype(t))
      return;
    if (t.type == T::kStartTag) {
      if (t.name == "html") {
        InBody(t);
        return;
      }
      // These elements have no content, so each is popped as soon as it is inserted.
      if (OneOf(t.name, {"base", "basefont", "bgsound", "link", "meta"})) {
        InsertElement(t);
        open_.pop_back();
        return;
      }
      if (t.name == "title") {
        GenericText(t, Tokenizer::State::kRCDATA);
        return;
      }
      if (t.name == "noframes" || t.name == "style") {
        GenericText(t, Tokenizer::State::kRAWTEXT);
        return;
      }
      // With scripting off the content is parsed as markup, under the narrow rules of
      // InHeadNoscript.
      if (t.name == "noscript") {
        InsertElement(t);
        mode_ = Mode::kInHeadNoscript;
        return;
      }
      if (t.name == "script") {
        GenericText(t, Tokenizer::State::kScriptData);
        return;
      }
      // The marker and the entry in template_modes_ are set together here and taken away together
      // by the end tag or at end of file.
      if (t.name == "template") {
        InsertElement(t);
        PushMarker();
        frameset_ok_ = false;
        mode_ = Mode::kInTemplate;
        template_modes_.push_back(Mode::kInTemplate);
        return;
      }
      if (t.name == "head")
        return;
    }
    if (t.type == T::kEndTag) {
      if (t.name == "head") {
        open_.pop_back();
        mode_ = Mode::kAfterHead;
        return;
      }
      if (t.name == "template") {
        if (!TemplateOnStack())
          return;
        // The order matters: the template is popped first, then its marker and its mode go, and
        // only then can ResetInsertionMode read the mode of an enclosing template.
        GenerateAllImpliedEndTagsThoroughly();
        PopUntil("template");
        ClearFormattingToLastMarker();
        template_modes_.pop_back();
        ResetInsertionMode();
        return;
      }
      // "</body>", "</html>" and "</br>" fall through: they end the head and are processed again
      // after it.
      if (!OneOf(t.name, {"body", "html", "br"}))
        return;
    }
    open_.pop_back();  // the head
    mode_ = Mode::kAfterHead;
    Process(t);
  }

  void InHeadNoscript(Token& t) {
    if (t.type == T::kDoctype)
      return;
    if (t.type == T::kStartTag && t.name == "html") {
      InBody(t);
      return;
    }
    if (t.type == T::kEndTag && t.name == "noscript") {
      open_.pop_back();
      mode_ = Mode::kInHead;
      return;
    }
    if ((t.type == T::kCharacter && IsWhitespace(t.ch)) || t.type == T::kComment ||
        (t.type == T::kStartTag && OneOf(t.name, {"basefont", "bgsound", "link", "meta", "noframes", "style"}))) {
      InHead(t);
      return;
    }
    if (t.type == T::kEndTag && t.name != "br")
      return;
    if (t.type == T::kStartTag && (t.name == "head" || t.name == "noscript"))
      return;
    // Anything else, such as "<p>", ends the noscript element. In the head mode the same token
    // then ends the head too and finally opens the body.
    open_.pop_back();
    mode_ = Mode::kInHead;
    Process(t);
  }

  void AfterHead(Token& t) {
    if (WhitespaceCommentOrDoctype(t))
      return;
    if (t.type == T::kStartTag) {
      if (t.name == "html") {
        InBody(t);
        return;
      }
      if (t.name == "body") {
        InsertElement(t);
        frameset_ok_ = false;
        mode_ = Mode::kInBody;
        return;
      }
      if (t.name == "frameset") {
        InsertElement(t);
        mode_ = Mode::kInFrameset;
        return;
      }
      if (OneOf(t.name,
                {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
        // The head is closed already, but metadata found here still belongs in it, so it is pushed
        // back for one call. It is removed by pointer and not popped, because InHead may have left
        // a style, script or template open above it.
        open_.push_back(head_);
        InHead(t);
        RemoveFromStack(head_);
        return;
      }
      if (t.name == "head")
        return;
    }
    if (t.type == T::kEndTag) {
      if (t.name == "template") {
        InHead(t);
        return;
      }
      if (!OneOf(t.name, {"body", "html", "br"}))
        return;
    }
    // An implied body leaves frameset_ok_ alone, unlike a written one, so a frameset can still
    // replace it.
    InsertHTML("body");
    mode_ = Mode::kInBody;
    Process(t);
  }

  void InBody(Token& t) {
    switch (t.type) {
      case T::kCharacter:
        // NUL characters are dropped in HTML content; ForeignContent replaces them instead.
        if (t.ch == 0)
          return;
        // Runs before the insertion, so the character lands inside the reopened formatting
        // elements.
        ReconstructFormatting();
        InsertCharacter(t.ch);
        if (!IsWhitespace(t.ch))
          frameset_ok_ = false;
        return;
      case T::kComment:
        InsertComment(t);
        return;
      case T::kDoctype:
        return;
      case T::kEndOfFile:
        // Templates left open have to be closed before the parse can end.
        if (!template_modes_.empty())
          InTemplate(t);
        return;
      case T::kStartTag:
        InBodyStartTag(t);
        return;
      case T::kEndTag:
        InBodyEndTag(t);
        return;
    }
  }

  // The tests run in order and the first match returns. `n` refers to the token's own name, so it
  // changes if the name is changed.
  void InBodyStartTag(Token& t) {
    const std::string& n = t.name;
    if (n == "html") {
      if (TemplateOnStack())
        return;
      AddMissingAttributes(open_[0], t);
      return;
    }
    if (OneOf(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
      InHead(t);
      return;
    }
    if (n == "body") {
      // Ignored unless a body is the second element on the stack and no template is open, as the
      // attributes would otherwise go to the wrong element.
      if (open_.size() == 1 || !open_[1]->IsHTML("body") || TemplateOnStack())
        return;
      frameset_ok_ = false;
      AddMissingAttributes(open_[1], t);
      return;
    }
    if (n == "frameset") {
      // A frameset may replace the body only while nothing in it has counted as real content.
      if (open_.size() == 1 || !open_[1]->IsHTML("body") || !frameset_ok_)
        return;
      Node* body = open_[1];
      if (body->parent != nullptr)
        body->Detach();
      // Back to the html element alone, so that the frameset becomes its child.
      while (open_.size() > 1)
        open_.pop_back();
      InsertElement(t);
      mode_ = Mode::kInFrameset;
      return;
    }
    if (OneOf(n, {"address", "article",  "aside",      "blockquote", "center",  "details", "dialog", "dir",  "div",
                  "dl",      "fieldset", "figcaption", "figure",     "footer",  "header",  "hgroup", "main", "menu",
                  "nav",     "ol",       "p",          "search",     "section", "summary", "ul"})) {
      // A block ends an open paragraph: "<p>a<div>" gives siblings, not a div inside the p.
      if (InButtonScope("p"))
        ClosePElement();
      InsertElement(t);
      return;
    }
    if (IsHeading(n)) {
      if (InButtonScope("p"))
        ClosePElement();
      // "<h1>a<h2>b" gives two siblings. Only the current element is looked at, so a heading
      // further out stays open.
      if (Current()->ns == Namespace::kHTML && IsHeading(Current()->name))
        open_.pop_back();
      InsertElement(t);
      return;
    }
    if (n == "pre" || n == "listing") {
      if (InButtonScope("p"))
        ClosePElement();
      InsertElement(t);
      // A line feed right after the tag is not content; Run drops it.
      skip_newline_ = true;
      frameset_ok_ = false;
      return;
    }
    if (n == "form") {
      // Forms do not nest, so an inner form tag is ignored. Forms in templates are not tracked in
      // form_ and are let through.
      if (form_ != nullptr && !TemplateOnStack())
        return;
      if (InButtonScope("p"))
        ClosePElement();
      Node* el = InsertElement(t);
      if (!TemplateOnStack())
        form_ = el;
      return;
    }
    if (n == "li" || n == "dd" || n == "dt") {
      frameset_ok_ = false;
      // Looks for an open item to close: in "<li>a<li>b" the second tag ends the first item. A dd
      // also ends a dt and the reverse.
      for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
        Node* node = open_[i];
        if (n == "li" ? node->IsHTML("li") : (node->IsHTML("dd") || node->IsHTML("dt"))) {
          GenerateImpliedEndTags(node->name);
          PopUntil(node->name);
          break;
        }
        // A special element such as ul ends the search, so an item of a nested list does not close
        // the outer one. An address, div or p in between is passed over: "<li><div><li>" still
        // closes the first item.
        if (IsSpecial(node) && !(node->ns == Namespace::kHTML && OneOf(node->name, {"address", "div", "p"})))
          break;
      }
      if (InButtonScope("p"))
        ClosePElement();
      InsertElement(t);
      return;
    }
    if (n == "plaintext") {
      if (InButtonScope("p"))
        ClosePElement();
      InsertElement(t);
      // The standard's tokenizer has no way out of this state, so the rest of the input becomes
      // text.
      tokenizer_.SetState(Tokenizer::State::kPLAINTEXT);
      return;
    }
    if (n == "button") {
      // Buttons do not nest; an open one is closed first.
      if (InScope("button")) {
        GenerateImpliedEndTags();
        PopUntil("button");
      }
      ReconstructFormatting();
      InsertElement(t);
      frameset_ok_ = false;
      return;
    }
    if (n == "a") {
      // Links do not nest either: an earlier "a" since the last marker is ended as if by its end
      // tag.
      for (int i = static_cast<int>(formatting_.size()) - 1; i >= 0; --i) {
        if (formatting_[i].element == nullptr)
          break;
        if (formatting_[i].element->IsHTML("a")) {
          Node* a = formatting_[i].element;
          Token end;
          end.type = T::kEndTag;
          end.name = "a";
          if (!AdoptionAgency(end))
            AnyOtherEndTag(end);
          // The adoption agency may return with the old link still listed and open, as in
          // "<a><table><a>", where the table hides it from scope. Both traces are removed by hand
          // so the old link is not opened again.
          if (int idx = FormattingIndex(a); idx >= 0)
            formatting_.erase(formatting_.begin() + idx);
          RemoveFromStack(a);
          break;
        }
      }
      ReconstructFormatting();
      PushFormatting(InsertElement(t), t);
      return;
    }
    if (OneOf(n, {"b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong", "tt", "u"})) {
      ReconstructFormatting();
      PushFormatting(InsertElement(t), t);
      return;
    }
    if (n == "nobr") {
      // Must come before the scope test, because it may itself put a nobr back on the stack. After
      // that one is closed, the others are reopened.
      ReconstructFormatting();
      if (InScope("nobr")) {
        Token end;
        end.type = T::kEndTag;
        end.name = "nobr";
        if (!AdoptionAgency(end))
          AnyOtherEndTag(end);
        ReconstructFormatting();
      }
      PushFormatting(InsertElement(t), t);
      return;
    }
    if (OneOf(n, {"applet", "marquee", "object"})) {
      ReconstructFormatting();
      InsertElement(t);
      // The marker is cleared by the matching end tag; see InBodyEndTag.
      PushMarker();
      frameset_ok_ = false;
      return;
    }
    if (n == "table") {
      // In quirks mode a table may stand inside a paragraph; otherwise it ends the paragraph.
      if (!quirks_ && InButtonScope("p"))
        ClosePElement();
      InsertElement(t);
      frameset_ok_ = false;
      mode_ = Mode::kInTable;
      return;
    }
    if (OneOf(n, {"area", "br", "embed", "img", "keygen", "wbr"})) {
      ReconstructFormatting();
      InsertElement(t);
      open_.pop_back();
      frameset_ok_ = false;
      return;
    }
    if (n == "input") {
      ReconstructFormatting();
      InsertElement(t);
      open_.pop_back();
      // A hidden input shows nothing and so does not rule out a later frameset.
      const Attribute* type = t.FindAttribute("type");
      if (type == nullptr || !base::EqualsIgnoreAsciiCase(type->value, "hidden"))
        frameset_ok_ = false;
      return;
    }
    if (OneOf(n, {"param", "source", "track"})) {
      InsertElement(t);
      open_.pop_back();
      return;
    }
    if (n == "hr") {
      if (InButtonScope("p"))
        ClosePElement();
      InsertElement(t);
      open_.pop_back();
      frameset_ok_ = false;
      return;
    }
    // The token is renamed and goes through the rules again, so that it gets the handling of img.
    if (n == "image") {
      t.name = "img";
      Process(t);
      return;
    }
    // Same steps as GenericText, plus dropping a line feed right after the tag.
    if (n == "textarea") {
      InsertElement(t);
      skip_newline_ = true;
      tokenizer_.SetState(Tokenizer::State::kRCDATA);
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = Mode::kText;
      return;
    }
    if (n == "xmp") {
      if (InButtonScope("p"))
        ClosePElement();
      ReconstructFormatting();
      frameset_ok_ = false;
      GenericText(t, Tokenizer::State::kRAWTEXT);
      return;
    }
    if (n == "iframe") {
      frameset_ok_ = false;
      GenericText(t, Tokenizer::State::kRAWTEXT);
      return;
    }
    if (n == "noembed") {
      GenericText(t, Tokenizer::State::kRAWTEXT);
      return;
    }
    if (n == "select") {
      ReconstructFormatting();
      InsertElement(t);
      frameset_ok_ = false;
      // mode_ still names the mode that lent its token to these rules, which tells whether the
      // select is inside a table.
      if (mode_ == Mode::kInTable || mode_ == Mode::kInCaption || mode_ == Mode::kInTableBody ||
          mode_ == Mode::kInRow || mode_ == Mode::kInCell)
        mode_ = Mode::kInSelectInTable;
      else
        mode_ = Mode::kInSelect;
      return;
    }
    if (n == "optgroup" || n == "option") {
      // Only an option that is the current element is closed; the end tag of an option may be left
      // out.
      if (Current()->IsHTML("option"))
        open_.pop_back();
      ReconstructFormatting();
      InsertElement(t);
      return;
    }
    if (n == "rb" || n == "rtc") {
      if (InScope("ruby"))
        GenerateImpliedEndTags();
      InsertElement(t);
      return;
    }
    // An open rtc is kept, because rt and rp may stand inside it, while "rb" and "rtc" above close
    // it.
    if (n == "rp" || n == "rt") {
      if (InScope("ruby"))
        GenerateImpliedEndTags("rtc");
      InsertElement(t);
      return;
    }
    if (n == "math" || n == "svg") {
      ReconstructFormatting();
      InsertForeign(t, n == "math" ? Namespace::kMathML : Namespace::kSVG);
      return;
    }
    // Table parts and the like have no meaning outside their own context; the tag is dropped and
    // its content stays.
    if (OneOf(n, {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot", "th", "thead", "tr"}))
      return;
    // Any element not named above, known or unknown, is an ordinary one.
    ReconstructFormatting();
    InsertElement(t);
  }

  // Values already present win: a second "<body class>" adds only attributes the first did not
  // have.
  void AddMissingAttributes(Node* el, const Token& t) {
    for (const auto& a : t.attributes) {
      if (el->FindAttribute(a.name) == nullptr)
        el->attributes.push_back(a);
    }
  }

  void InBodyEndTag(Token& t) {
    const std::string& n = t.name;
    if (n == "template") {
      InHead(t);
      return;
    }
    if (n == "body" || n == "html") {
      if (!InScope("body"))
        return;
      // Nothing is popped here, so content after "</body>" can still go into the body when
      // AfterBody switches back.
      mode_ = Mode::kAfterBody;
      if (n == "html")
        Process(t);
      return;
    }
    if (OneOf(n, {"address", "article", "aside",    "blockquote", "button", "center", "details", "dialog",  "dir",
                  "div",     "dl",      "fieldset", "figcaption", "figure", "footer", "header",  "hgroup",  "listing",
                  "main",    "menu",    "nav",      "ol",         "pre",    "search", "section", "summary", "ul"})) {
      if (!InScope(n))
        return;
      // Closes items and paragraphs left open inside, so that the pop below usually meets the
      // element itself.
      GenerateImpliedEndTags();
      PopUntil(n);
      return;
    }
    if (n == "form") {
      if (!TemplateOnStack()) {
        Node* node = form_;
        form_ = nullptr;
        if (node == nullptr || !ElementInScope(node))
          return;
        GenerateImpliedEndTags();
        // Only the form leaves the stack: after "<form><div></form>" the div stays open, and what
        // follows goes on inside it.
        RemoveFromStack(node);
      } else {
        if (!InScope("form"))
          return;
        GenerateImpliedEndTags();
        PopUntil("form");
      }
      return;
    }
    if (n == "p") {
      // A "</p>" without an open paragraph yields an empty p element.
      if (!InButtonScope("p"))
        InsertHTML("p");
      ClosePElement();
      return;
    }
    if (n == "li") {
      if (!InListItemScope("li"))
        return;
      GenerateImpliedEndTags("li");
      PopUntil("li");
      return;
    }
    if (n == "dd" || n == "dt") {
      if (!InScope(n))
        return;
      GenerateImpliedEndTags(n);
      PopUntil(n);
      return;
    }
    if (IsHeading(n)) {
      if (!HeadingInScope())
        return;
      GenerateImpliedEndTags();
      // Any heading end tag closes the innermost open heading, whatever its level: "<h1>a</h2>"
      // ends the h1.
      PopUntilOneOf({"h1", "h2", "h3", "h4", "h5", "h6"});
      return;
    }
    if (OneOf(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"})) {
      if (!AdoptionAgency(t))
        AnyOtherEndTag(t);
      return;
    }
    if (OneOf(n, {"applet", "marquee", "object"})) {
      if (!InScope(n))
        return;
      GenerateImpliedEndTags();
      PopUntil(n);
      // Formatting opened inside the element is forgotten with its marker and is not continued
      // after it.
      ClearFormattingToLastMarker();
      return;
    }
    // "</br>" counts as "<br>". The new token carries no attributes from the end tag.
    if (n == "br") {
      Token start;
      start.type = T::kStartTag;
      start.name = "br";
      InBodyStartTag(start);
      return;
    }
    AnyOtherEndTag(t);
  }

  // Whether this very element is in (default) scope.
  bool ElementInScope(const Node* target) {
    // Same boundaries as the default case of InScope, but compared by pointer, so an inner element
    // with the same name does not count as a match.
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      Node* n = open_[i];
      if (n == target)
        return true;
      if ((n->ns == Namespace::kHTML &&
           OneOf(n->name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"})) ||
          (n->ns == Namespace::kMathML && OneOf(n->name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"})) ||
          (n->ns == Namespace::kSVG && OneOf(n->name, {"foreignObject", "desc", "title"})))
        return false;
    }
    return false;
  }

  void AnyOtherEndTag(const Token& t) {
    // Searches for the nearest element of that name. A special element in between makes the end
    // tag void: in "<span><div></span>" the span stays open.
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      Node* node = open_[i];
      if (node->IsHTML(t.name)) {
        GenerateImpliedEndTags(t.name);
        // The implied end tags may already have popped some, so the loop goes by stack size and
        // ends with the match itself gone.
        while (open_.size() > static_cast<std::size_t>(i))
          open_.pop_back();
        return;
      }
      if (IsSpecial(node))
        return;
    }
  }

  void Text(Token& t) {
    if (t.type == T::kCharacter) {
      InsertCharacter(t.ch);
      return;
    }
    // The input ended inside a script, style, title or similar element. It is closed, and the end
    // of file goes on to the mode that was saved.
    if (t.type == T::kEndOfFile) {
      open_.pop_back();
      mode_ = original_mode_;
      Process(t);
      return;
    }
    if (t.type == T::kEndTag) {
      open_.pop_back();
      mode_ = original_mode_;
    }
  }

  void InTable(Token& t) {
    // Text directly in a table's skeleton is collected first, because a single visible character
    // decides where the whole run goes.
    if (t.type == T::kCharacter && Current()->ns == Namespace::kHTML &&
        OneOf(Current()->name, {"table", "tbody", "template", "tfoot", "thead", "tr"})) {
      pending_table_text_.clear();
      pending_non_whitespace_ = false;
      // The saved mode may be that of a table body or row, since both hand characters on to this
      // method.
      original_mode_ = mode_;
      mode_ = Mode::kInTableText;
      Process(t);
      return;
    }
    if (t.type == T::kComment) {
      InsertComment(t);
      return;
    }
    if (t.type == T::kDoctype)
      return;
    if (t.type == T::kStartTag) {
      const std::string& n = t.name;
      if (n == "caption") {
        ClearStackBackToTableContext();
        // The marker keeps formatting from outside the table from being reopened in the caption.
        PushMarker();
        InsertElement(t);
        mode_ = Mode::kInCaption;
        return;
      }
      if (n == "colgroup") {
        ClearStackBackToTableContext();
        InsertElement(t);
        mode_ = Mode::kInColumnGroup;
        return;
      }
      if (n == "col") {
        // Supplies the colgroup that the markup left out and then inserts the col under its rules.
        ClearStackBackToTableContext();
        InsertHTML("colgroup");
        mode_ = Mode::kInColumnGroup;
        Process(t);
        return;
      }
      if (OneOf(n, {"tbody", "tfoot", "thead"})) {
        ClearStackBackToTableContext();
        InsertElement(t);
        mode_ = Mode::kInTableBody;
        return;
      }
      // Builds missing levels step by step: for "<table><td>" a tbody is added here, InTableBody
      // adds the tr, and InRow at last inserts the cell.
      if (OneOf(n, {"td", "th", "tr"})) {
        ClearStackBackToTableContext();
        InsertHTML("tbody");
        mode_ = Mode::kInTableBody;
        Process(t);
        return;
      }
      // A table directly in another's skeleton is not nested: the open one is closed and the new
      // one follows it.
      if (n == "table") {
        if (!InTableScope("table"))
          return;
        PopUntil("table");
        ResetInsertionMode();
        Process(t);
        return;
      }
      if (OneOf(n, {"style", "script", "template"})) {
        InHead(t);
        return;
      }
      // Only a hidden input may stay in the table's skeleton; any other falls through to foster
      // parenting.
      if (n == "input") {
        const Attribute* type = t.FindAttribute("type");
        if (type != nullptr && base::EqualsIgnoreAsciiCase(type->value, "hidden")) {
          InsertElement(t);
          open_.pop_back();
          return;
        }
      }
      if (n == "form") {
        if (TemplateOnStack() || form_ != nullptr)
          return;
        // The form gets no children here because it is popped at once, but form_ keeps it, so a
        // later form tag is still ignored.
        form_ = InsertElement(t);
        open_.pop_back();
        return;
      }
    }
    if (t.type == T::kEndTag) {
      const std::string& n = t.name;
      if (n == "table") {
        if (!InTableScope("table"))
          return;
        PopUntil("table");
        ResetInsertionMode();
        return;
      }
      if (OneOf(n, {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
        return;
      if (n == "template") {
        InHead(t);
        return;
      }
    }
    if (t.type == T::kEndOfFile) {
      InBody(t);
      return;
    }
    // Anything else: processed as in body, with foster parenting.
    foster_parenting_ = true;
    // The flag is on for this one call only. Left on, it would move content that belongs in the
    // table.
    InBody(t);
    foster_parenting_ = false;
  }

  void InTableText(Token& t) {
    if (t.type == T::kCharacter) {
      if (t.ch == 0)
        return;
      pending_table_text_.push_back(t.ch);
      if (!IsWhitespace(t.ch))
        pending_non_whitespace_ = true;
      return;
    }
    std::u32string pending = std::move(pending_table_text_);
    pending_table_text_.clear();
    // One visible character moves the whole run, its white space included: "a b" in a table ends
    // up in front of it as a single text.
    if (pending_non_whitespace_) {
      // Misplaced text goes where "anything else" in table puts it: before the table.
      for (char32_t c : pending) {
        Token ct;
        ct.type = T::kCharacter;
        ct.ch = c;
        foster_parenting_ = true;
        InBody(ct);
        foster_parenting_ = false;
      }
    } else {
      for (char32_t c : pending)
        InsertCharacter(c);
    }
    // The collecting mode ends before the token that ended the run is handled, so that the token
    // meets the real table mode.
    mode_ = original_mode_;
    Process(t);
  }

  void InCaption(Token& t) {
    const bool table_start = t.type == T::kStartTag &&
                             OneOf(t.name, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"});
    // Besides its own end tag, a caption is ended by tags that start another part of the table and
    // by the table's end. Those are then processed again in the table mode.
    if ((t.type == T::kEndTag && t.name == "caption") || table_start || (t.type == T::kEndTag && t.name == "table")) {
      if (!InTableScope("caption"))
        return;
      GenerateImpliedEndTags();
      PopUntil("caption");
      ClearFormattingToLastMarker();
      mode_ = Mode::kInTable;
      if (!(t.type == T::kEndTag && t.name == "caption"))
        Process(t);
      return;
    }
    if (t.type == T::kEndTag &&
        OneOf(t.name, {"body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
      return;
    InBody(t);
  }

  void InColumnGroup(Token& t) {
    if (WhitespaceCommentOrDoctype(t))
      return;
    if (t.type == T::kStartTag && t.name == "html") {
      InBody(t);
      return;
    }
    if (t.type == T::kStartTag && t.name == "col") {
      InsertElement(t);
      open_.pop_back();
      return;
    }
    if (t.type == T::kEndTag && t.name == "colgroup") {
      if (!Current()->IsHTML("colgroup"))
        return;
      open_.pop_back();
      mode_ = Mode::kInTable;
      return;
    }
    if (t.type == T::kEndTag && t.name == "col")
      return;
    // Both tags are handled as in the head. A colgroup may contain templates, and they open and
    // close there.
    if ((t.type == T::kStartTag || t.type == T::kEndTag) && t.name == "template") {
      InHead(t);
      return;
    }
    if (t.type == T::kEndOfFile) {
      InBody(t);
      return;
    }
    // The current element can be something else, such as a template whose content began with a
    // col; the token is then ignored.
    if (!Current()->IsHTML("colgroup"))
      return;
    open_.pop_back();
    mode_ = Mode::kInTable;
    Process(t);
  }

  void InTableBody(Token& t) {
    if (t.type == T::kStartTag && t.name == "tr") {
      ClearStackBackToTableBodyContext();
      InsertElement(t);
      mode_ = Mode::kInRow;
      return;
    }
    // A cell without a row gets one.
    if (t.type == T::kStartTag && (t.name == "th" || t.name == "td")) {
      ClearStackBackToTableBodyContext();
      InsertHTML("tr");
      mode_ = Mode::kInRow;
      Process(t);
      return;
    }
    if (t.type == T::kEndTag && OneOf(t.name, {"tbody", "tfoot", "thead"})) {
      if (!InTableScope(t.name))
        return;
      ClearStackBackToTableBodyContext();
      open_.pop_back();
      mode_ = Mode::kInTable;
      return;
    }
    if ((t.type == T::kStartTag && OneOf(t.name, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"})) ||
        (t.type == T::kEndTag && t.name == "table")) {
      // Without an open section in scope, as for a template whose content is rows, there is
      // nothing to close, and the token is ignored.
      if (!InTableScope("tbody") && !InTableScope("thead") && !InTableScope("tfoot"))
        return;
      // After this the section itself is the current element, and the next line pops it.
      ClearStackBackToTableBodyContext();
      open_.pop_back();
      mode_ = Mode::kInTable;
      Process(t);
      return;
    }
    if (t.type == T::kEndTag && OneOf(t.name, {"body", "caption", "col", "colgroup", "html", "td", "th", "tr"}))
      return;
    InTable(t);
  }

  void InRow(Token& t) {
    if (t.type == T::kStartTag && (t.name == "th" || t.name == "td")) {
      ClearStackBackToTableRowContext();
      InsertElement(t);
      mode_ = Mode::kInCell;
      // Set after the cell is inserted; CloseCell and the cell's end tag clear the list back to
      // it.
      PushMarker();
      return;
    }
    if (t.type == T::kEndTag && t.name == "tr") {
      if (!InTableScope("tr"))
        return;
      ClearStackBackToTableRowContext();
      open_.pop_back();
      mode_ = Mode::kInTableBody;
      return;
    }
    if ((t.type == T::kStartTag && OneOf(t.name, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"})) ||
        (t.type == T::kEndTag && t.name == "table")) {
      // A row has to be in scope, or the pop below would take some other element.
      if (!InTableScope("tr"))
        return;
      ClearStackBackToTableRowContext();
      open_.pop_back();
      mode_ = Mode::kInTableBody;
      Process(t);
      return;
    }
    if (t.type == T::kEndTag && OneOf(t.name, {"tbody", "tfoot", "thead"})) {
      if (!InTableScope(t.name))
        return;
      // Both the section named by the tag and a row must be open. Only the row is closed here, and
      // InTableBody then closes the section.
      if (!InTableScope("tr"))
        return;
      ClearStackBackToTableRowContext();
      open_.pop_back();
      mode_ = Mode::kInTableBody;
      Process(t);
      return;
    }
    if (t.type == T::kEndTag && OneOf(t.name, {"body", "caption", "col", "colgroup", "html", "td", "th"}))
      return;
    InTable(t);
  }

  // Closes whichever kind of cell is open, for tokens that end a cell without naming it.
  void CloseCell() {
    GenerateImpliedEndTags();
    PopUntilOneOf({"td", "th"});
    ClearFormattingToLastMarker();
    mode_ = Mode::kInRow;
  }

  void InCell(Token& t) {
    if (t.type == T::kEndTag && (t.name == "td" || t.name == "th")) {
      if (!InTableScope(t.name))
        return;
      // Open paragraphs and list items in the cell end with it.
      GenerateImpliedEndTags();
      PopUntil(t.name);
      ClearFormattingToLastMarker();
      mode_ = Mode::kInRow;
      return;
    }
    if (t.type == T::kStartTag &&
        OneOf(t.name, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
      if (!InTableScope("td") && !InTableScope("th"))
        return;
      CloseCell();
      Process(t);
      return;
    }
    if (t.type == T::kEndTag && OneOf(t.name, {"body", "caption", "col", "colgroup", "html"}))
      return;
    if (t.type == T::kEndTag && OneOf(t.name, {"table", "tbody", "tfoot", "thead", "tr"})) {
      // The end of an outer part counts only if that part is open. Then the cell closes first, and
      // the token works its way out through the row and the section.
      if (!InTableScope(t.name))
        return;
      CloseCell();
      Process(t);
      return;
    }
    InBody(t);
  }

  // A select accepts few elements: tags not handled below are dropped, while the text between them
  // is kept.
  void InSelect(Token& t) {
    switch (t.type) {
      case T::kCharacter:
        if (t.ch != 0)
          InsertCharacter(t.ch);
        return;
      case T::kComment:
        InsertComment(t);
        return;
      case T::kDoctype:
        return;
      case T::kEndOfFile:
        InBody(t);
        return;
      case T::kStartTag: {
        const std::string& n = t.name;
        if (n == "html") {
          InBody(t);
          return;
        }
        if (n == "option" || n == "optgroup" || n == "hr") {
          // An open option ends; so does an open optgroup, unless another option starts in it.
          if (Current()->IsHTML("option"))
            open_.pop_back();
          if (n != "option" && Current()->IsHTML("optgroup"))
            open_.pop_back();
          InsertElement(t);
          if (n == "hr")
            open_.pop_back();
          return;
        }
        // A second select start tag acts as an end tag and opens no new element.
        if (n == "select") {
          if (!InSelectScope("select"))
            return;
          PopUntil("select");
          ResetInsertionMode();
          return;
        }
        // These controls cannot be in a select, so it is closed and the tag is processed again
        // outside it.
        if (OneOf(n, {"input", "keygen", "textarea"})) {
          if (!InSelectScope("select"))
            return;
          PopUntil("select");
          ResetInsertionMode();
          Process(t);
          return;
        }
        if (OneOf(n, {"script", "template"})) {
          InHead(t);
          return;
        }
        return;
      }
      case T::kEndTag: {
        const std::string& n = t.name;
        if (n == "optgroup") {
          // An option still open in the group is closed first, so that the group becomes the
          // current element and the next test can pop it.
          if (Current()->IsHTML("option") && open_.size() >= 2 && open_[open_.size() - 2]->IsHTML("optgroup"))
            open_.pop_back();
          if (Current()->IsHTML("optgroup"))
            open_.pop_back();
          return;
        }
        if (n == "option") {
          if (Current()->IsHTML("option"))
            open_.pop_back();
          return;
        }
        if (n == "select") {
          if (!InSelectScope("select"))
            return;
          PopUntil("select");
          ResetInsertionMode();
          return;
        }
        if (n == "template") {
          InHead(t);
          return;
        }
        return;
      }
    }
  }

  void InSelectInTable(Token& t) {
    // The tags that show that the select was left open inside a table.
    auto table_name = [](std::string_view n) {
      return OneOf(n, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"});
    };
    if (t.type == T::kStartTag && table_name(t.name)) {
      PopUntil("select");
      ResetInsertionMode();
      Process(t);
      return;
    }
    if (t.type == T::kEndTag && table_name(t.name)) {
      // An end tag for a part that is not open must not close the select.
      if (!InTableScope(t.name))
        return;
      PopUntil("select");
      ResetInsertionMode();
      Process(t);
      return;
    }
    InSelect(t);
  }

  void InTemplate(Token& t) {
    if (t.type == T::kCharacter || t.type == T::kComment || t.type == T::kDoctype) {
      InBody(t);
      return;
    }
    if (t.type == T::kStartTag) {
      const std::string& n = t.name;
      if (OneOf(n,
                {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
        InHead(t);
        return;
      }
      // The first tag inside tells what kind of fragment the template holds: "<template><td>"
      // continues as if in a row, so the cell is kept and not dropped as it would be in a body.
      Mode next = Mode::kInBody;
      if (OneOf(n, {"caption", "colgroup", "tbody", "tfoot", "thead"}))
        next = Mode::kInTable;
      else if (n == "col")
        next = Mode::kInColumnGroup;
      else if (n == "tr")
        next = Mode::kInTableBody;
      else if (n == "td" || n == "th")
        next = Mode::kInRow;
      // The stored entry changes along with mode_, so that ResetInsertionMode comes back to the
      // same rules after a nested element is closed.
      template_modes_.back() = next;
      mode_ = next;
      Process(t);
      return;
    }
    if (t.type == T::kEndTag) {
      if (t.name == "template")
        InHead(t);
      return;
    }
    // End of file.
    if (!TemplateOnStack())
      return;
    // Closes one open template and processes the end of file again, which repeats until no
    // template is left on the stack.
    PopUntil("template");
    ClearFormattingToLastMarker();
    template_modes_.pop_back();
    ResetInsertionMode();
    Process(t);
  }

  void AfterBody(Token& t) {
    // White space after the body still goes through the body's rules and is inserted at the
    // current element.
    if ((t.type == T::kCharacter && IsWhitespace(t.ch)) || (t.type == T::kStartTag && t.name == "html")) {
      InBody(t);
      return;
    }
    if (t.type == T::kComment) {
      // The comment becomes the last child of the html element, after the body.
      InsertComment(t, {open_[0], nullptr});
      return;
    }
    if (t.type == T::kDoctype)
      return;
    if (t.type == T::kEndTag && t.name == "html") {
      mode_ = Mode::kAfterAfterBody;
      return;
    }
    if (t.type == T::kEndOfFile)
      return;
    // Other content reopens the body, whose elements were left on the stack for this purpose.
    mode_ = Mode::kInBody;
    Process(t);
  }

  void InFrameset(Token& t) {
    if (WhitespaceCommentOrDoctype(t))
      return;
    if (t.type == T::kStartTag) {
      if (t.name == "html") {
        InBody(t);
      } else if (t.name == "frameset") {
        InsertElement(t);
      } else if (t.name == "frame") {
        InsertElement(t);
        open_.pop_back();
      } else if (t.name == "noframes") {
        InHead(t);
      }
      return;
    }
    if (t.type == T::kEndTag && t.name == "frameset") {
      // Only the html element is left, so there is no frameset to close.
      if (open_.size() == 1)
        return;
      open_.pop_back();
      // Framesets nest; the mode changes once the outermost one is closed.
      if (!Current()->IsHTML("frameset"))
        mode_ = Mode::kAfterFrameset;
    }
  }

  void AfterFrameset(Token& t) {
    if (WhitespaceCommentOrDoctype(t))
      return;
    if (t.type == T::kStartTag && t.name == "html") {
      InBody(t);
      return;
    }
    if (t.type == T::kEndTag && t.name == "html") {
      mode_ = Mode::kAfterAfterFrameset;
      return;
    }
    if (t.type == T::kStartTag && t.name == "noframes")
      InHead(t);
  }

  // The rules "after after body" and "after after frameset" share: comments go to the document, and a doctype, white
  // space and "html" start tags are handled as in body. Returns whether the token was handled.
  bool AfterAfterCommon(Token& t) {
    if (t.type == T::kComment) {
      InsertComment(t, {DocumentNode(), nullptr});
      return true;
    }
    if (t.type == T::kDoctype || (t.type == T::kCharacter && IsWhitespace(t.ch)) ||
        (t.type == T::kStartTag && t.name == "html")) {
      InBody(t);
      return true;
    }
    return false;
  }

  void AfterAfterBody(Token& t) {
    if (AfterAfterCommon(t) || t.type == T::kEndOfFile)
      return;
    // As in AfterBody, content after "</html>" goes back into the body.
    mode_ = Mode::kInBody;
    Process(t);
  }

  void AfterAfterFrameset(Token& t) {
    if (!AfterAfterCommon(t) && t.type == T::kStartTag && t.name == "noframes")
      InHead(t);
  }

  // ---- Foreign content.

  void ForeignContent(Token& t) {
    if (t.type == T::kCharacter) {
      // Foreign content shows a NUL as the replacement character. It does not count as text for
      // frameset_ok_.
      if (t.ch == 0) {
        InsertCharacter(0xFFFD);
        return;
      }
      InsertCharacter(t.ch);
      if (!IsWhitespace(t.ch))
        frameset_ok_ = false;
      return;
    }
    if (t.type == T::kComment) {
      InsertComment(t);
      return;
    }
    if (t.type == T::kDoctype)
      return;
    if (t.type == T::kStartTag) {
      const std::string& n = t.name;
      // HTML tags that cannot be meant as SVG or MathML. "font" is one of them only with a color,
      // face or size attribute, since SVG has a font element of its own.
      const bool breakout =
          OneOf(n,
                {"b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
                 "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
                 "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
                 "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"}) ||
          (n == "font" && (t.FindAttribute("color") != nullptr || t.FindAttribute("face") != nullptr ||
                           t.FindAttribute("size") != nullptr));
      if (breakout) {
        // Leaves the foreign elements up to the nearest HTML element or integration point, where
        // HTML content may go on. In "<svg><g><p>" both g and svg are closed before the p.
        while (!open_.empty()) {
          Node* c = Current();
          if (c->ns == Namespace::kHTML || IsMathMLTextIntegrationPoint(c) || IsHTMLIntegrationPoint(c))
            break;
          open_.pop_back();
        }
        Process(t);
        return;
      }
      // A new element takes the namespace of the element around it. The SVG spelling has to be set
      // before the element is made from the token.
      Node* adjusted = AdjustedCurrent();
      if (adjusted->ns == Namespace::kSVG)
        AdjustSVGTagName(t.name);
      InsertForeign(t, adjusted->ns);
      return;
    }
    if (t.type == T::kEndTag) {
      if (t.name == "br" || t.name == "p") {
        // Parse error: break out as for the start tags above.
        while (!open_.empty()) {
          Node* c = Current();
          if (c->ns == Namespace::kHTML || IsMathMLTextIntegrationPoint(c) || IsHTMLIntegrationPoint(c))
            break;
          open_.pop_back();
        }
        Process(t);
        return;
      }
      // An SVG script is closed directly here, as the standard gives it a rule of its own.
      if (Current()->IsElement(Namespace::kSVG, "script") && t.name == "script") {
        open_.pop_back();
        return;
      }
      // Looks down the foreign part of the stack for the element to close. `i` and `node` always
      // belong together.
      int i = static_cast<int>(open_.size()) - 1;
      Node* node = open_[i];
      for (;;) {
        if (i == 0)
          return;
        // Case is ignored because the stack holds adjusted names: "foreignobject" in the token has
        // to match "foreignObject".
        if (base::EqualsIgnoreAsciiCase(node->name, t.name)) {
          while (open_.size() > static_cast<std::size_t>(i))
            open_.pop_back();
          return;
        }
        --i;
        node = open_[i];
        // The foreign part ends here without a match, so the current mode decides about the end
        // tag.
        if (node->ns == Namespace::kHTML) {
          ProcessIn(mode_, t);
          return;
        }
      }
    }
  }

  // Steered from here by SetState and SetForeignContent, so tokens have to be read one at a time
  // and not in advance.
  Tokenizer tokenizer_;
  html5::Document doc_;
  // The stack of open elements, html first and the current element last. It owns nothing.
  std::vector<Node*> open_;
  // The active formatting elements, oldest first. An entry may outlast its element's place on the
  // stack, which is how formatting carries over into the next block.
  std::vector<Formatting> formatting_;
  std::vector<std::unique_ptr<Node>> detached_;  // elements the adoption agency made, until they are placed
  // One mode for each open template, the innermost last.
  std::vector<Mode> template_modes_;
  Mode mode_ = Mode::kInitial;
  // Where to return to after kText or kInTableText. One field is enough, since neither mode is
  // entered from within the other.
  Mode original_mode_ = Mode::kInitial;
  Node* head_ = nullptr;
  // The form that is open outside templates; null again after its end tag.
  Node* form_ = nullptr;
  // Turns false at the first content that rules out a frameset and is never set back.
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool quirks_ = false;
  bool skip_newline_ = false;
  // Characters held back by InTableText, and next to them whether one of them is not white space;
  // InTable resets both before a run starts.
  std::u32string pending_table_text_;
  bool pending_non_whitespace_ = false;
};

}  // namespace

// Each call has its own builder, so calls share no parsing state.
Document Parse(std::string_view html) {
  return TreeBuilder(html).Run();
}

}  // namespace frelo::html5
