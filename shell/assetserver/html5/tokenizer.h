// The HTML tokenizer: the standard's state machine over the preprocessed input (line breaks normalised, UTF-8
// decoded). The tree builder pulls one token at a time and switches the tokenizer's state where the standard tells
// it to (RCDATA after "title", RAWTEXT after "style", and so on). Internal to the parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assetserver/html5/dom.h"

namespace frelo::html5 {

struct Token {
  enum class Type { kDoctype, kStartTag, kEndTag, kComment, kCharacter, kEndOfFile };
  Type type = Type::kEndOfFile;
  std::string name;  // tag or doctype name
  std::vector<Attribute> attributes;
  bool self_closing = false;
  std::string data;  // comment data
  char32_t ch = 0;   // the character of a character token
  // Document type.
  std::optional<std::string> public_id, system_id;
  bool force_quirks = false;
  bool has_name = false;

  const Attribute* FindAttribute(std::string_view local) const;
};

// Appends `c` to `out` in UTF-8.
void AppendUTF8(std::string& out, char32_t c);

class Tokenizer {
 public:
  enum class State {
    kData,
    kRCDATA,
    kRAWTEXT,
    kScriptData,
    kPLAINTEXT,
    kTagOpen,
    kEndTagOpen,
    kTagName,
    kRCDATALessThan,
    kRCDATAEndTagOpen,
    kRCDATAEndTagName,
    kRAWTEXTLessThan,
    kRAWTEXTEndTagOpen,
    kRAWTEXTEndTagName,
    kScriptDataLessThan,
    kScriptDataEndTagOpen,
    kScriptDataEndTagName,
    kScriptDataEscapeStart,
    kScriptDataEscapeStartDash,
    kScriptDataEscaped,
    kScriptDataEscapedDash,
    kScriptDataEscapedDashDash,
    kScriptDataEscapedLessThan,
    kScriptDataEscapedEndTagOpen,
    kScriptDataEscapedEndTagName,
    kScriptDataDoubleEscapeStart,
    kScriptDataDoubleEscaped,
    kScriptDataDoubleEscapedDash,
    kScriptDataDoubleEscapedDashDash,
    kScriptDataDoubleEscapedLessThan,
    kScriptDataDoubleEscapeEnd,
    kBeforeAttributeName,
    kAttributeName,
    kAfterAttributeName,
    kBeforeAttributeValue,
    kAttributeValueDoubleQuoted,
    kAttributeValueSingleQuoted,
    kAttributeValueUnquoted,
    kAfterAttributeValueQuoted,
    kSelfClosingStartTag,
    kBogusComment,
    kMarkupDeclarationOpen,
    kCommentStart,
    kCommentStartDash,
    kComment,
    kCommentLessThan,
    kCommentLessThanBang,
    kCommentLessThanBangDash,
    kCommentLessThanBangDashDash,
    kCommentEndDash,
    kCommentEnd,
    kCommentEndBang,
    kDOCTYPE,
    kBeforeDOCTYPEName,
    kDOCTYPEName,
    kAfterDOCTYPEName,
    kAfterDOCTYPEPublicKeyword,
    kBeforeDOCTYPEPublicIdentifier,
    kDOCTYPEPublicIdentifierDoubleQuoted,
    kDOCTYPEPublicIdentifierSingleQuoted,
    kAfterDOCTYPEPublicIdentifier,
    kBetweenDOCTYPEPublicAndSystemIdentifiers,
    kAfterDOCTYPESystemKeyword,
    kBeforeDOCTYPESystemIdentifier,
    kDOCTYPESystemIdentifierDoubleQuoted,
    kDOCTYPESystemIdentifierSingleQuoted,
    kAfterDOCTYPESystemIdentifier,
    kBogusDOCTYPE,
    kCDATASection,
    kCDATASectionBracket,
    kCDATASectionEnd,
    kCharacterReference,
    kNamedCharacterReference,
    kAmbiguousAmpersand,
    kNumericCharacterReference,
    kHexadecimalCharacterReferenceStart,
    kDecimalCharacterReferenceStart,
    kHexadecimalCharacterReference,
    kDecimalCharacterReference,
    kNumericCharacterReferenceEnd,
  };

  explicit Tokenizer(std::string_view html);

  // The next token; end of file repeats once reached.
  Token Next();

  void SetState(State s) { state_ = s; }
  // Whether the adjusted current node is a foreign element, which lets "<![CDATA[" open a CDATA section.
  void SetForeignContent(bool foreign) { foreign_ = foreign; }

 private:
  static constexpr char32_t kEOF = 0xFFFFFFFF;

  char32_t Consume() { return pos_ < input_.size() ? input_[pos_++] : (++pos_, kEOF); }
  void Reconsume() { --pos_; }
  bool LookingAt(std::u32string_view s, bool ignore_case) const;

  void Run();  // runs the state machine until a token is queued
  void EmitChar(char32_t c);
  void EmitString(std::string_view ascii);
  void EmitCurrentTag();
  void EmitComment();
  void EmitDoctype();
  void EmitEOF();
  void EndOfFile();         // emits the end of file, after which every call emits it again
  void DoctypeEndOfFile();  // the doctype being built ends with the file, in quirks mode
  void StartTag(Token::Type type);
  void StartAttribute();
  void FinishAttributeName();
  bool AppropriateEndTag() const { return current_.name == last_start_tag_; }
  bool ReturnStateIsAttribute() const;
  void FlushCharacterReference();
  // "Anything else" of the end tag name states of RCDATA, RAWTEXT and script data: "</" and the buffer as text.
  void EndTagNameAnythingElse(State back);

  std::u32string input_;
  std::size_t pos_ = 0;
  State state_ = State::kData;
  State return_state_ = State::kData;
  bool foreign_ = false;
  bool eof_emitted_ = false;

  Token current_;                   // the tag, comment or doctype being built
  bool attribute_dropped_ = false;  // the current attribute repeats an earlier name
  std::string last_start_tag_;
  std::u32string temp_;  // the temporary buffer
  std::uint32_t char_ref_code_ = 0;

  std::vector<Token> queue_;
  std::size_t queue_head_ = 0;
};

}  // namespace frelo::html5
