/*
 * Turns an HTML document into a stream of tokens with a hand-written state machine. The input is
 * first decoded to code points with LF line breaks; each call to Next() then hands out one token,
 * calling Run() to step the machine whenever the queue is used up. The states build tags, comments
 * and doctypes in current_, and use temp_ both for pending character references and for possible
 * end tag names in text. The state loop does not go from the data state into RCDATA, RAWTEXT,
 * script data or PLAINTEXT, so that switch has to be made from outside, after a start tag is
 * received and before the next token is requested.
 */
#include "shell/assetserver/html5/tokenizer.h"

#include <algorithm>
#include <cstring>

namespace frelo::html5 {

namespace {

// One table row: name is the text after the ampersand, including the semicolon where the entry has
// one, and value is its replacement as NUL-terminated UTF-8.
struct NamedReference {
  const char* name;
  const char* value;
};

// Sorted by name, so that a name can be looked up by binary search.
constexpr NamedReference kNamedReferences[] = {
#include "shell/assetserver/html5/entities.inc"
};
// Caps how much input is gathered as a candidate name, so a table entry longer than this could not
// be matched. Raise it if a longer name is added.
constexpr std::size_t kLongestReferenceName = 32;

// Needs an exact match, case and semicolon included; returns null when there is none. lower_bound
// yields the first entry not less than name, so equality must still be checked. The order of the
// table has to agree with string_view's comparison, or existing names will be missed.
const char* FindNamedReference(std::string_view name) {
  auto it = std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                             [](const NamedReference& r, std::string_view n) { return std::string_view(r.name) < n; });
  if (it != std::end(kNamedReferences) && std::string_view(it->name) == name)
    return it->value;
  return nullptr;
}

bool IsASCIIAlpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsASCIIUpper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}
bool IsASCIIDigit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool IsASCIIHexDigit(char32_t c) {
  return IsASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsASCIIAlphanumeric(char32_t c) {
  return IsASCIIAlpha(c) || IsASCIIDigit(c);
}
// Folds ASCII only, for example 'A' (0x41) to 'a' (0x61); other letters such as U+00C9 pass
// through unchanged.
char32_t ToLower(char32_t c) {
  return IsASCIIUpper(c) ? c + 0x20 : c;
}
// CR is not listed because Preprocess has already turned it into LF by the time the states read
// the input.
bool IsTagSpace(char32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}

// The replacements of numeric references to the C1 control range, which name windows-1252 characters.
char32_t C1Replacement(std::uint32_t code) {
  static constexpr char32_t kTable[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
  };
  return kTable[code - 0x80];
}

// Decodes UTF-8, each maximal ill-formed subsequence becoming one U+FFFD, and normalises line breaks: CR LF and a lone
// CR both become LF.
std::u32string Preprocess(std::string_view in) {
  std::u32string out;
  // A code point takes at least one input byte, so the byte count is an upper bound on the length
  // of the result.
  out.reserve(in.size());
  std::size_t i = 0;
  auto push = [&](char32_t c) {
    // A CR stays in the output as CR for now, so that a following LF can merge into it. Turning it
    // into LF straight away would make CR LF indistinguishable from two line breaks. CR CR LF
    // becomes two LFs: the first CR is converted at the end, the second merges here.
    if (c == '\n' && !out.empty() && out.back() == '\r') {
      out.back() = '\n';
      return;
    }
    out.push_back(c);
  };
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      push(b);
      ++i;
      continue;
    }
    int need = 0;
    char32_t c = 0;
    // These bounds apply to the next continuation byte. Some lead bytes narrow them for the byte
    // right after: E0 and F0 to refuse overlong forms, ED to refuse surrogates, and F4 to refuse
    // values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      c = b & 0x0F;
      if (b == 0xE0)
        lo = 0xA0;
      if (b == 0xED)
        hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      c = b & 0x07;
      if (b == 0xF0)
        lo = 0x90;
      if (b == 0xF4)
        hi = 0x8F;
    } else {
      // Reached by stray continuation bytes, by C0 and C1, which could only start overlong forms,
      // and by F5 and above. Each such byte gives its own replacement character.
      push(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= in.size()) {
        ok = false;
        break;
      }
      auto t = static_cast<unsigned char>(in[j]);
      if (t < lo || t > hi) {
        ok = false;
        break;
      }
      // Only the first continuation byte has narrowed bounds; the later ones take the full 80 to
      // BF range.
      lo = 0x80;
      hi = 0xBF;
      c = (c << 6) | (t & 0x3F);
    }
    push(ok ? c : 0xFFFD);
    // After a failure j stands on the byte that did not fit, so that byte is read again as a
    // possible lead. E2 82 41 gives U+FFFD and then 'A', rather than losing the 'A'.
    i = j;
  }
  // Runs after all the pairs have been merged, so a CR still present here was not followed by LF.
  for (auto& c : out) {
    if (c == '\r')
      c = '\n';
  }
  return out;
}

}  // namespace

// Splits the code point into six-bit groups behind a lead byte that gives the length. U+20AC
// yields E2 82 AC: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C. The value is not checked, so callers must pass
// a real character and not the end-of-file marker.
void AppendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The comparison is exact, and the tokenizer lowercases ASCII letters in attribute names, so local
// must be given in lower case. The result is null if nothing matches; otherwise it points into
// attributes and is good only until that list changes.
const Attribute* Token::FindAttribute(std::string_view local) const {
  for (const auto& a : attributes) {
    if (a.name == local)
      return &a;
  }
  return nullptr;
}

// The whole document is decoded up front, so pos_ counts code points, not bytes of the original
// text.
Tokenizer::Tokenizer(std::string_view html) : input_(Preprocess(html)) {}

// One step of Run() can queue several tokens, so queue_head_ marks the next one to hand out and
// the queue is cleared only once all have been taken. After the end of the input, further calls
// keep returning end-of-file tokens.
Token Tokenizer::Next() {
  while (queue_head_ >= queue_.size()) {
    queue_.clear();
    queue_head_ = 0;
    Run();
  }
  return std::move(queue_[queue_head_++]);
}

// Tests the input at pos_ without moving it. With ignore_case only the input is folded, so s must
// be written in lower case.
bool Tokenizer::LookingAt(std::u32string_view s, bool ignore_case) const {
  // pos_ is capped at the input size because the unsigned subtraction would otherwise wrap to a
  // huge number if pos_ were past the end.
  if (input_.size() - std::min(pos_, input_.size()) < s.size())
    return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = input_[pos_ + i];
    if (ignore_case ? ToLower(c) != s[i] : c != s[i])
      return false;
  }
  return true;
}

void Tokenizer::EmitChar(char32_t c) {
  Token t;
  t.type = Token::Type::kCharacter;
  t.ch = c;
  queue_.push_back(std::move(t));
}

// Queues a separate token for each byte, so the text must be ASCII; a multi-byte UTF-8 sequence
// would come out as several wrong characters.
void Tokenizer::EmitString(std::string_view ascii) {
  for (char c : ascii)
    EmitChar(static_cast<unsigned char>(c));
}

// Used for start and end tags alike. Whatever an abandoned tag left in current_ is discarded, and
// the duplicate flag is reset so that StartAttribute does not pop from an empty list.
void Tokenizer::StartTag(Token::Type type) {
  current_ = Token{};
  current_.type = type;
  attribute_dropped_ = false;
}

// A duplicate attribute stays at the end of the list while its value is read, and is removed here
// when the next one starts. For <a x=1 x=2 y>, the second x is popped when y begins.
void Tokenizer::StartAttribute() {
  if (attribute_dropped_) {
    current_.attributes.pop_back();
    attribute_dropped_ = false;
  }
  current_.attributes.emplace_back();
}

// Has to run once the name is complete and before its value is read. The new attribute is only
// flagged, not removed, because the value states still append to attributes.back(); removing it
// now would send the duplicate's value into an earlier attribute.
void Tokenizer::FinishAttributeName() {
  const std::string& name = current_.attributes.back().name;
  // The bound leaves out the last element, which is the attribute being checked and would match
  // itself.
  for (std::size_t i = 0; i + 1 < current_.attributes.size(); ++i) {
    if (current_.attributes[i].name == name) {
      attribute_dropped_ = true;  // a parse error; the first one counts
      return;
    }
  }
}

// Completes a tag and queues it. A flagged duplicate in last place has to go before the end tag
// branch clears the list, since pop_back on an empty vector is undefined.
void Tokenizer::EmitCurrentTag() {
  if (attribute_dropped_) {
    current_.attributes.pop_back();
    attribute_dropped_ = false;
  }
  if (current_.type == Token::Type::kStartTag) {
    // The name must be copied before current_ is moved into the queue, because the move leaves it
    // unspecified.
    last_start_tag_ = current_.name;
  } else {
    // Attributes and the self-closing flag of an end tag are parse errors and dropped.
    current_.attributes.clear();
    current_.self_closing = false;
  }
  queue_.push_back(std::move(current_));
  // A moved-from token has unspecified contents, so a fresh one takes its place.
  current_ = Token{};
}

void Tokenizer::EmitComment() {
  queue_.push_back(std::move(current_));
  current_ = Token{};
}

void Tokenizer::EmitDoctype() {
  queue_.push_back(std::move(current_));
  current_ = Token{};
}

void Tokenizer::EmitEOF() {
  Token t;
  t.type = Token::Type::kEndOfFile;
  queue_.push_back(std::move(t));
}

// Setting eof_emitted_ stops the state machine for good: from then on Run() only queues further
// end-of-file tokens and reads no input.
void Tokenizer::EndOfFile() {
  EmitEOF();
  eof_emitted_ = true;
}

// For input that stops inside a doctype. The unfinished doctype is still delivered, marked
// force_quirks, and has to be queued ahead of the end-of-file token.
void Tokenizer::DoctypeEndOfFile() {
  current_.force_quirks = true;
  EmitDoctype();
  EndOfFile();
}

// Tells whether the reference being read sits inside an attribute value. If so, its text goes into
// the attribute and not into character tokens, and the looser rule for names without a semicolon
// applies.
bool Tokenizer::ReturnStateIsAttribute() const {
  return return_state_ == State::kAttributeValueDoubleQuoted || return_state_ == State::kAttributeValueSingleQuoted ||
         return_state_ == State::kAttributeValueUnquoted;
}

// Sends temp_ to where the reference was found, whether it holds the decoded characters or the
// literal source text of a failed reference. The attribute branch needs at least one attribute,
// which holds because a value state is entered only after StartAttribute.
void Tokenizer::FlushCharacterReference() {
  if (ReturnStateIsAttribute()) {
    for (char32_t c : temp_)
      AppendUTF8(current_.attributes.back().value, c);
  } else {
    for (char32_t c : temp_)
      EmitChar(c);
  }
  temp_.clear();
}

// Turns a supposed end tag back into text. temp_ has the letters as they were written, while
// current_.name is lowercased, so </B comes out unchanged. The character that broke the match is
// read again in the state given by back.
void Tokenizer::EndTagNameAnythingElse(State back) {
  EmitString("</");
  for (char32_t c : temp_)
    EmitChar(c);
  Reconsume();
  state_ = back;
}

// Steps the state machine until the queue has grown. The size is tested after each step, so a step
// that queues several tokens still finishes, and many steps, such as those inside a tag, queue
// nothing. Stopping right after a start tag means no later input has been read when the caller
// gets it.
void Tokenizer::Run() {
  using S = State;
  const std::size_t queued = queue_.size();
  while (queue_.size() == queued) {
    if (eof_emitted_) {
      EmitEOF();
      return;
    }
    switch (state_) {
      case S::kData: {
        char32_t c = Consume();
        if (c == '&') {
          // The reference states are shared by text and attribute values, so the state to go back
          // to must be stored before entering them.
          return_state_ = S::kData;
          state_ = S::kCharacterReference;
        } else if (c == '<') {
          state_ = S::kTagOpen;
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          EmitChar(c);  // NUL is a parse error, emitted as it is
        }
        break;
      }
      case S::kRCDATA: {
        char32_t c = Consume();
        if (c == '&') {
          return_state_ = S::kRCDATA;
          state_ = S::kCharacterReference;
        } else if (c == '<') {
          state_ = S::kRCDATALessThan;
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          EmitChar(c == 0 ? 0xFFFD : c);
        }
        break;
      }
      // Ampersands get no special treatment here, so references in these two kinds of text stay as
      // written.
      case S::kRAWTEXT:
      case S::kScriptData: {
        char32_t c = Consume();
        if (c == '<') {
          state_ = state_ == S::kRAWTEXT ? S::kRAWTEXTLessThan : S::kScriptDataLessThan;
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          EmitChar(c == 0 ? 0xFFFD : c);
        }
        break;
      }
      // No branch changes state_, so everything up to the end of the input becomes characters,
      // tags included.
      case S::kPLAINTEXT: {
        char32_t c = Consume();
        if (c == kEOF) {
          EndOfFile();
        } else {
          EmitChar(c == 0 ? 0xFFFD : c);
        }
        break;
      }
      case S::kTagOpen: {
        char32_t c = Consume();
        if (c == '!') {
          state_ = S::kMarkupDeclarationOpen;
        } else if (c == '/') {
          state_ = S::kEndTagOpen;
        } else if (IsASCIIAlpha(c)) {
          StartTag(Token::Type::kStartTag);
          // The letter is read again so that kTagName lowercases it and adds it to the name like
          // the rest.
          Reconsume();
          state_ = S::kTagName;
        } else if (c == '?') {
          current_ = Token{};
          current_.type = Token::Type::kComment;
          // The question mark is read again and becomes part of the comment: <?a> gives a comment
          // with the data "?a".
          Reconsume();
          state_ = S::kBogusComment;
        } else if (c == kEOF) {
          EmitChar('<');
          EndOfFile();
        } else {
          // The '<' was ordinary text. In "1<2" it is emitted as a character and the 2 is read
          // again as data.
          EmitChar('<');
          Reconsume();
          state_ = S::kData;
        }
        break;
      }
      case S::kEndTagOpen: {
        char32_t c = Consume();
        if (IsASCIIAlpha(c)) {
          StartTag(Token::Type::kEndTag);
          Reconsume();
          state_ = S::kTagName;
        } else if (c == '>') {
          // "</>" vanishes: no token is queued, and the loop carries on with the next character.
          state_ = S::kData;
        } else if (c == kEOF) {
          EmitString("</");
          EndOfFile();
        } else {
          current_ = Token{};
          current_.type = Token::Type::kComment;
          Reconsume();
          state_ = S::kBogusComment;
        }
        break;
      }
      case S::kTagName: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
          state_ = S::kBeforeAttributeName;
        } else if (c == '/') {
          state_ = S::kSelfClosingStartTag;
        } else if (c == '>') {
          state_ = S::kData;
          EmitCurrentTag();
        } else if (c == 0) {
          AppendUTF8(current_.name, 0xFFFD);
        } else if (c == kEOF) {
          // An unfinished tag is dropped without a trace, so "<div" at the end of the input yields
          // only the end-of-file token. The attribute states do the same.
          EndOfFile();
        } else {
          AppendUTF8(current_.name, ToLower(c));
        }
        break;
      }
      case S::kRCDATALessThan:
      case S::kRAWTEXTLessThan: {
        char32_t c = Consume();
        if (c == '/') {
          // temp_ must start empty, because the end tag name states collect the source letters in
          // it in case they have to be emitted as text.
          temp_.clear();
          state_ = state_ == S::kRCDATALessThan ? S::kRCDATAEndTagOpen : S::kRAWTEXTEndTagOpen;
        } else {
          EmitChar('<');
          Reconsume();
          state_ = state_ == S::kRCDATALessThan ? S::kRCDATA : S::kRAWTEXT;
        }
        break;
      }
      case S::kRCDATAEndTagOpen:
      case S::kRAWTEXTEndTagOpen:
      case S::kScriptDataEndTagOpen:
      case S::kScriptDataEscapedEndTagOpen: {
        char32_t c = Consume();
        // Both targets are worked out from state_ before it is overwritten: name_state if a letter
        // follows, back if "</" turns out to be text.
        State name_state = state_ == S::kRCDATAEndTagOpen       ? S::kRCDATAEndTagName
                           : state_ == S::kRAWTEXTEndTagOpen    ? S::kRAWTEXTEndTagName
                           : state_ == S::kScriptDataEndTagOpen ? S::kScriptDataEndTagName
                                                                : S::kScriptDataEscapedEndTagName;
        State back = state_ == S::kRCDATAEndTagOpen       ? S::kRCDATA
                     : state_ == S::kRAWTEXTEndTagOpen    ? S::kRAWTEXT
                     : state_ == S::kScriptDataEndTagOpen ? S::kScriptData
                                                          : S::kScriptDataEscaped;
        if (IsASCIIAlpha(c)) {
          StartTag(Token::Type::kEndTag);
          Reconsume();
          state_ = name_state;
        } else {
          EmitString("</");
          Reconsume();
          state_ = back;
        }
        break;
      }
      // Only an end tag accepted by AppropriateEndTag() leaves the text. Otherwise the space,
      // slash or '>' falls through to the last branch, and everything read since '<' is emitted as
      // characters.
      case S::kRCDATAEndTagName:
      case S::kRAWTEXTEndTagName:
      case S::kScriptDataEndTagName:
      case S::kScriptDataEscapedEndTagName: {
        State back = state_ == S::kRCDATAEndTagName       ? S::kRCDATA
                     : state_ == S::kRAWTEXTEndTagName    ? S::kRAWTEXT
                     : state_ == S::kScriptDataEndTagName ? S::kScriptData
                                                          : S::kScriptDataEscaped;
        char32_t c = Consume();
        if (IsTagSpace(c) && AppropriateEndTag()) {
          state_ = S::kBeforeAttributeName;
        } else if (c == '/' && AppropriateEndTag()) {
          state_ = S::kSelfClosingStartTag;
        } else if (c == '>' && AppropriateEndTag()) {
          state_ = S::kData;
          EmitCurrentTag();
        } else if (IsASCIIAlpha(c)) {
          AppendUTF8(current_.name, ToLower(c));
          // The original letter is kept beside the lowercased name so that the text can be
          // restored exactly if this is not a fitting end tag.
          temp_.push_back(c);
        } else {
          EndTagNameAnythingElse(back);
        }
        break;
      }
      case S::kScriptDataLessThan: {
        char32_t c = Consume();
        if (c == '/') {
          temp_.clear();
          state_ = S::kScriptDataEndTagOpen;
        } else if (c == '!') {
          state_ = S::kScriptDataEscapeStart;
          // The two characters are script text whatever follows, so they are emitted now; the next
          // states only decide whether "--" follows and starts the escaped form.
          EmitString("<!");
        } else {
          EmitChar('<');
          Reconsume();
          state_ = S::kScriptData;
        }
        break;
      }
      case S::kScriptDataEscapeStart:
      case S::kScriptDataEscapeStartDash: {
        char32_t c = Consume();
        if (c == '-') {
          // After "<!--" the machine is already in the state that has seen two dashes, so "<!-->"
          // opens and closes the escaped part at once.
          state_ = state_ == S::kScriptDataEscapeStart ? S::kScriptDataEscapeStartDash : S::kScriptDataEscapedDashDash;
          EmitChar('-');
        } else {
          Reconsume();
          state_ = S::kScriptData;
        }
        break;
      }
      // Three states that differ only in how many dashes were just seen. Further dashes keep the
      // last one, so "--->" also ends the escaped part, while any other character resets the
      // count.
      case S::kScriptDataEscaped:
      case S::kScriptDataEscapedDash:
      case S::kScriptDataEscapedDashDash: {
        const State was = state_;
        char32_t c = Consume();
        if (c == '-') {
          state_ = was == S::kScriptDataEscaped ? S::kScriptDataEscapedDash : S::kScriptDataEscapedDashDash;
          EmitChar('-');
        } else if (c == '<') {
          // Nothing is emitted for this '<' yet, since it may begin a real end tag; the next state
          // emits it if it does not.
          state_ = S::kScriptDataEscapedLessThan;
        } else if (c == '>' && was == S::kScriptDataEscapedDashDash) {
          state_ = S::kScriptData;
          EmitChar('>');
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          state_ = S::kScriptDataEscaped;
          EmitChar(c == 0 ? 0xFFFD : c);
        }
        break;
      }
      case S::kScriptDataEscapedLessThan: {
        char32_t c = Consume();
        if (c == '/') {
          temp_.clear();
          state_ = S::kScriptDataEscapedEndTagOpen;
        } else if (IsASCIIAlpha(c)) {
          // temp_ now collects a lowercased name to compare with "script". The letters are also
          // emitted as they are read, because a start tag inside script text remains text.
          temp_.clear();
          EmitChar('<');
          Reconsume();
          state_ = S::kScriptDataDoubleEscapeStart;
        } else {
          EmitChar('<');
          Reconsume();
          state_ = S::kScriptDataEscaped;
        }
        break;
      }
      // Reads a name after '<' or '</' and switches the level of escaping only if it is exactly
      // "script". In "<!--<script></script>" the inner tags go in and out of the double-escaped
      // form as plain characters, so that </script> does not end the script element.
      case S::kScriptDataDoubleEscapeStart:
      case S::kScriptDataDoubleEscapeEnd: {
        const bool start = state_ == S::kScriptDataDoubleEscapeStart;
        char32_t c = Consume();
        if (IsTagSpace(c) || c == '/' || c == '>') {
          const bool script = temp_ == U"script";
          if (start)
            state_ = script ? S::kScriptDataDoubleEscaped : S::kScriptDataEscaped;
          else
            state_ = script ? S::kScriptDataEscaped : S::kScriptDataDoubleEscaped;
          EmitChar(c);
        } else if (IsASCIIAlpha(c)) {
          temp_.push_back(ToLower(c));
          EmitChar(c);
        } else {
          Reconsume();
          state_ = start ? S::kScriptDataEscaped : S::kScriptDataDoubleEscaped;
        }
        break;
      }
      case S::kScriptDataDoubleEscaped:
      case S::kScriptDataDoubleEscapedDash:
      case S::kScriptDataDoubleEscapedDashDash: {
        const State was = state_;
        char32_t c = Consume();
        if (c == '-') {
          state_ = was == S::kScriptDataDoubleEscaped ? S::kScriptDataDoubleEscapedDash
                                                      : S::kScriptDataDoubleEscapedDashDash;
          EmitChar('-');
        } else if (c == '<') {
          state_ = S::kScriptDataDoubleEscapedLessThan;
          // Unlike in the single-escaped form, this '<' can be emitted at once, because no end tag
          // is recognised here. The state that follows therefore must not emit it again.
          EmitChar('<');
        } else if (c == '>' && was == S::kScriptDataDoubleEscapedDashDash) {
          state_ = S::kScriptData;
          EmitChar('>');
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          state_ = S::kScriptDataDoubleEscaped;
          EmitChar(c == 0 ? 0xFFFD : c);
        }
        break;
      }
      case S::kScriptDataDoubleEscapedLessThan: {
        char32_t c = Consume();
        if (c == '/') {
          temp_.clear();
          state_ = S::kScriptDataDoubleEscapeEnd;
          EmitChar('/');
        } else {
          Reconsume();
          state_ = S::kScriptDataDoubleEscaped;
        }
        break;
      }
      case S::kBeforeAttributeName: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
        } else if (c == '/' || c == '>' || c == kEOF) {
          Reconsume();
          state_ = S::kAfterAttributeName;
        } else if (c == '=') {
          StartAttribute();
          // A leading '=' is taken as part of the name, so <a =x> gets an attribute called "=x".
          // It is appended directly because kAttributeName would treat it as the end of an empty
          // name.
          AppendUTF8(current_.attributes.back().name, c);
          state_ = S::kAttributeName;
        } else {
          StartAttribute();
          Reconsume();
          state_ = S::kAttributeName;
        }
        break;
      }
      case S::kAttributeName: {
        char32_t c = Consume();
        if (IsTagSpace(c) || c == '/' || c == '>' || c == kEOF) {
          // The check for duplicates comes here and in the '=' branch, the two ways a name can
          // end. The ending character is read again so that kAfterAttributeName can act on it.
          FinishAttributeName();
          Reconsume();
          state_ = S::kAfterAttributeName;
        } else if (c == '=') {
          FinishAttributeName();
          state_ = S::kBeforeAttributeValue;
        } else if (c == 0) {
          AppendUTF8(current_.attributes.back().name, 0xFFFD);
        } else {
          AppendUTF8(current_.attributes.back().name, ToLower(c));
        }
        break;
      }
      case S::kAfterAttributeName: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
        } else if (c == '/') {
          state_ = S::kSelfClosingStartTag;
        } else if (c == '=') {
          // An '=' can get here only after a name and optional spaces, as in "x = 1":
          // kBeforeAttributeName passes on only '/', '>' and end of file. The last attribute is
          // therefore the one that receives the value.
          state_ = S::kBeforeAttributeValue;
        } else if (c == '>') {
          state_ = S::kData;
          EmitCurrentTag();
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          StartAttribute();
          Reconsume();
          state_ = S::kAttributeName;
        }
        break;
      }
      case S::kBeforeAttributeValue: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
        } else if (c == '"') {
          state_ = S::kAttributeValueDoubleQuoted;
        } else if (c == '\'') {
          state_ = S::kAttributeValueSingleQuoted;
        } else if (c == '>') {
          // <a x=> closes the tag and leaves x with an empty value.
          state_ = S::kData;
          EmitCurrentTag();
        } else {
          // Also covers '&', NUL and end of file, which the unquoted state handles itself once the
          // character is read again.
          Reconsume();
          state_ = S::kAttributeValueUnquoted;
        }
        break;
      }
      case S::kAttributeValueDoubleQuoted:
      case S::kAttributeValueSingleQuoted: {
        const char32_t quote = state_ == S::kAttributeValueDoubleQuoted ? '"' : '\'';
        char32_t c = Consume();
        if (c == quote) {
          state_ = S::kAfterAttributeValueQuoted;
        } else if (c == '&') {
          // Storing the current state keeps track of which quote is open, so that the value
          // resumes with the right closing character.
          return_state_ = state_;
          state_ = S::kCharacterReference;
        } else if (c == 0) {
          AppendUTF8(current_.attributes.back().value, 0xFFFD);
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          AppendUTF8(current_.attributes.back().value, c);
        }
        break;
      }
      case S::kAttributeValueUnquoted: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
          state_ = S::kBeforeAttributeName;
        } else if (c == '&') {
          return_state_ = S::kAttributeValueUnquoted;
          state_ = S::kCharacterReference;
        } else if (c == '>') {
          state_ = S::kData;
          EmitCurrentTag();
        } else if (c == 0) {
          AppendUTF8(current_.attributes.back().value, 0xFFFD);
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          AppendUTF8(current_.attributes.back().value, c);
        }
        break;
      }
      case S::kAfterAttributeValueQuoted: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
          state_ = S::kBeforeAttributeName;
        } else if (c == '/') {
          state_ = S::kSelfClosingStartTag;
        } else if (c == '>') {
          state_ = S::kData;
          EmitCurrentTag();
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          // A missing space between attributes is tolerated: in a="1"b="2" the b is read again and
          // starts a second attribute.
          Reconsume();
          state_ = S::kBeforeAttributeName;
        }
        break;
      }
      case S::kSelfClosingStartTag: {
        char32_t c = Consume();
        if (c == '>') {
          current_.self_closing = true;
          state_ = S::kData;
          EmitCurrentTag();
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          // A slash that is not directly followed by '>' has no effect, so <a / b> is read like <a
          // b>.
          Reconsume();
          state_ = S::kBeforeAttributeName;
        }
        break;
      }
      case S::kBogusComment: {
        char32_t c = Consume();
        if (c == '>') {
          state_ = S::kData;
          EmitComment();
        } else if (c == kEOF) {
          // Unlike an unfinished tag, an unfinished comment is kept: it is queued with the data
          // read so far, ahead of the end-of-file token.
          EmitComment();
          EndOfFile();
        } else {
          AppendUTF8(current_.data, c == 0 ? 0xFFFD : c);
        }
        break;
      }
      // Looks ahead by whole keywords instead of consuming one character, and moves pos_ itself on
      // a match. When nothing matches, pos_ stays put and the bogus comment begins with the
      // character after "<!".
      case S::kMarkupDeclarationOpen: {
        if (LookingAt(U"--", false)) {
          pos_ += 2;
          current_ = Token{};
          current_.type = Token::Type::kComment;
          state_ = S::kCommentStart;
        } else if (LookingAt(U"doctype", true)) {
          pos_ += 7;
          state_ = S::kDOCTYPE;
        } else if (LookingAt(U"[CDATA[", false)) {
          pos_ += 7;
          if (foreign_) {
            state_ = S::kCDATASection;
          } else {
            current_ = Token{};
            current_.type = Token::Type::kComment;
            // These characters have already been skipped, so they are put back by hand: outside
            // foreign content, <![CDATA[a]]> becomes a comment with the data "[CDATA[a]]".
            current_.data = "[CDATA[";
            state_ = S::kBogusComment;
          }
        } else {
          current_ = Token{};
          current_.type = Token::Type::kComment;
          state_ = S::kBogusComment;
        }
        break;
      }
      case S::kCommentStart: {
        char32_t c = Consume();
        if (c == '-') {
          state_ = S::kCommentStartDash;
        } else if (c == '>') {
          // "<!-->" is a complete, empty comment; the next state treats "<!--->" the same way.
          state_ = S::kData;
          EmitComment();
        } else {
          Reconsume();
          state_ = S::kComment;
        }
        break;
      }
      case S::kCommentStartDash: {
        char32_t c = Consume();
        if (c == '-') {
          state_ = S::kCommentEnd;
        } else if (c == '>') {
          state_ = S::kData;
          EmitComment();
        } else if (c == kEOF) {
          EmitComment();
          EndOfFile();
        } else {
          // The dash was held back as a possible start of the closing sequence. It turned out to
          // be content, so it is added before the current character is read again.
          current_.data += '-';
          Reconsume();
          state_ = S::kComment;
        }
        break;
      }
      case S::kComment: {
        char32_t c = Consume();
        if (c == '<') {
          current_.data += '<';
          state_ = S::kCommentLessThan;
        } else if (c == '-') {
          // The dash is not stored yet, because it may belong to the closing "-->". Whichever
          // state finds that it does not adds the missing dashes.
          state_ = S::kCommentEndDash;
        } else if (c == 0) {
          AppendUTF8(current_.data, 0xFFFD);
        } else if (c == kEOF) {
          EmitComment();
          EndOfFile();
        } else {
          AppendUTF8(current_.data, c);
        }
        break;
      }
      case S::kCommentLessThan: {
        char32_t c = Consume();
        if (c == '!') {
          current_.data += '!';
          state_ = S::kCommentLessThanBang;
        } else if (c == '<') {
          current_.data += '<';
        } else {
          Reconsume();
          state_ = S::kComment;
        }
        break;
      }
      case S::kCommentLessThanBang: {
        char32_t c = Consume();
        if (c == '-') {
          state_ = S::kCommentLessThanBangDash;
        } else {
          Reconsume();
          state_ = S::kComment;
        }
        break;
      }
      case S::kCommentLessThanBangDash: {
        char32_t c = Consume();
        if (c == '-') {
          state_ = S::kCommentLessThanBangDashDash;
        } else {
          Reconsume();
          // One dash is still pending after "<!-", and kCommentEndDash is the state that adds it
          // to the data if no second dash follows.
          state_ = S::kCommentEndDash;
        }
        break;
      }
      case S::kCommentLessThanBangDashDash: {
        Consume();
        Reconsume();
        state_ = S::kCommentEnd;  // a ">" or end of file ends the comment; anything else is a nested comment error
        break;
      }
      case S::kCommentEndDash: {
        char32_t c = Consume();
        if (c == '-') {
          state_ = S::kCommentEnd;
        } else if (c == kEOF) {
          EmitComment();
          EndOfFile();
        } else {
          current_.data += '-';
          Reconsume();
          state_ = S::kComment;
        }
        break;
      }
      case S::kCommentEnd: {
        char32_t c = Consume();
        if (c == '>') {
          state_ = S::kData;
          EmitComment();
        } else if (c == '!') {
          state_ = S::kCommentEndBang;
        } else if (c == '-') {
          // Of three dashes in a row the oldest is content and the last two stay pending, so
          // "<!--a--->" has the data "a-".
          current_.data += '-';
        } else if (c == kEOF) {
          // Dashes still pending at the end of the input are left out: "<!--a--" gives a comment
          // with the data "a".
          EmitComment();
          EndOfFile();
        } else {
          current_.data += "--";
          Reconsume();
          state_ = S::kComment;
        }
        break;
      }
      case S::kCommentEndBang: {
        char32_t c = Consume();
        if (c == '-') {
          // "--!" was content after all, but the dash just read may begin a new closing sequence,
          // so it stays pending and is not added here.
          current_.data += "--!";
          state_ = S::kCommentEndDash;
        } else if (c == '>') {
          state_ = S::kData;
          EmitComment();
        } else if (c == kEOF) {
          EmitComment();
          EndOfFile();
        } else {
          current_.data += "--!";
          Reconsume();
          state_ = S::kComment;
        }
        break;
      }
      case S::kDOCTYPE: {
        char32_t c = Consume();
        // The token is set up before the character is looked at, because end of file right after
        // the keyword already emits a doctype.
        current_ = Token{};
        current_.type = Token::Type::kDoctype;
        if (IsTagSpace(c)) {
          state_ = S::kBeforeDOCTYPEName;
        } else if (c == '>') {
          Reconsume();
          state_ = S::kBeforeDOCTYPEName;
        } else if (c == kEOF) {
          DoctypeEndOfFile();
        } else {
          // The space after the keyword may be missing: <!doctypehtml> still gives the name
          // "html".
          Reconsume();
          state_ = S::kBeforeDOCTYPEName;
        }
        break;
      }
      case S::kBeforeDOCTYPEName: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
        } else if (c == '>') {
          // Reached for a doctype without a name, such as <!doctype>. has_name stays unset, which
          // tells it apart from one with a name.
          current_.force_quirks = true;
          state_ = S::kData;
          EmitDoctype();
        } else if (c == kEOF) {
          DoctypeEndOfFile();
        } else {
          current_.has_name = true;
          AppendUTF8(current_.name, c == 0 ? 0xFFFD : ToLower(c));
          state_ = S::kDOCTYPEName;
        }
        break;
      }
      case S::kDOCTYPEName: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
          state_ = S::kAfterDOCTYPEName;
        } else if (c == '>') {
          state_ = S::kData;
          EmitDoctype();
        } else if (c == kEOF) {
          DoctypeEndOfFile();
        } else {
          AppendUTF8(current_.name, c == 0 ? 0xFFFD : ToLower(c));
        }
        break;
      }
      case S::kAfterDOCTYPEName: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
        } else if (c == '>') {
          state_ = S::kData;
          EmitDoctype();
        } else if (c == kEOF) {
          DoctypeEndOfFile();
        } else {
          // Stepping back puts the character just read at pos_ again, which is where LookingAt
          // starts comparing.
          Reconsume();
          if (LookingAt(U"public", true)) {
            pos_ += 6;
            state_ = S::kAfterDOCTYPEPublicKeyword;
          } else if (LookingAt(U"system", true)) {
            pos_ += 6;
            state_ = S::kAfterDOCTYPESystemKeyword;
          } else {
            // Advancing and then calling Reconsume() cancel out, so the bogus doctype state starts
            // with this same character.
            ++pos_;
            current_.force_quirks = true;
            Reconsume();
            state_ = S::kBogusDOCTYPE;
          }
        }
        break;
      }
      case S::kAfterDOCTYPEPublicKeyword:
      case S::kBeforeDOCTYPEPublicIdentifier:
      case S::kAfterDOCTYPESystemKeyword:
      case S::kBeforeDOCTYPESystemIdentifier: {
        const bool is_public = state_ == S::kAfterDOCTYPEPublicKeyword || state_ == S::kBeforeDOCTYPEPublicIdentifier;
        const bool after_keyword = state_ == S::kAfterDOCTYPEPublicKeyword || state_ == S::kAfterDOCTYPESystemKeyword;
        char32_t c = Consume();
        if (IsTagSpace(c)) {
          if (after_keyword)
            state_ = is_public ? S::kBeforeDOCTYPEPublicIdentifier : S::kBeforeDOCTYPESystemIdentifier;
        } else if (c == '"' || c == '\'') {
          (is_public ? current_.public_id : current_.system_id) = std::string();
          if (is_public)
            state_ = c == '"' ? S::kDOCTYPEPublicIdentifierDoubleQuoted : S::kDOCTYPEPublicIdentifierSingleQuoted;
          else
            state_ = c == '"' ? S::kDOCTYPESystemIdentifierDoubleQuoted : S::kDOCTYPESystemIdentifierSingleQuoted;
        } else if (c == '>') {
          current_.force_quirks = true;
          state_ = S::kData;
          EmitDoctype();
        } else if (c == kEOF) {
          DoctypeEndOfFile();
        } else {
          current_.force_quirks = true;
          Reconsume();
          state_ = S::kBogusDOCTYPE;
        }
        break;
      }
      case S::kDOCTYPEPublicIdentifierDoubleQuoted:
      case S::kDOCTYPEPublicIdentifierSingleQuoted:
      case S::kDOCTYPESystemIdentifierDoubleQuoted:
      case S::kDOCTYPESystemIdentifierSingleQuoted: {
        const bool is_public =
            state_ == S::kDOCTYPEPublicIdentifierDoubleQuoted || state_ == S::kDOCTYPEPublicIdentifierSingleQuoted;
        const char32_t quote =
            state_ == S::kDOCTYPEPublicIdentifierDoubleQuoted || state_ == S::kDOCTYPESystemIdentifierDoubleQuoted
                ? '"'
                : '\'';
        // Bound before the character is read; the branches that emit the doctype move current_
        // away, so they must not use id afterwards.
        std::string& id = *(is_public ? current_.public_id : current_.system_id);
        char32_t c = Consume();
        if (c == quote) {
          state_ = is_public ? S::kAfterDOCTYPEPublicIdentifier : S::kAfterDOCTYPESystemIdentifier;
        } else if (c == 0) {
          AppendUTF8(id, 0xFFFD);
        } else if (c == '>') {
          // A '>' ends the doctype even inside the quotes, and the identifier keeps whatever was
          // read before it.
          current_.force_quirks = true;
          state_ = S::kData;
          EmitDoctype();
        } else if (c == kEOF) {
          DoctypeEndOfFile();
        } else {
          AppendUTF8(id, c);
        }
        break;
      }
      case S::kAfterDOCTYPEPublicIdentifier:
      case S::kBetweenDOCTYPEPublicAndSystemIdentifiers: {
        const bool after = state_ == S::kAfterDOCTYPEPublicIdentifier;
        char32_t c = Consume();
        if (IsTagSpace(c)) {
          state_ = S::kBetweenDOCTYPEPublicAndSystemIdentifiers;
        } else if (c == '>') {
          // The system identifier is optional after a public one, so ending here does not set
          // force_quirks.
          state_ = S::kData;
          EmitDoctype();
        } else if (c == '"' || c == '\'') {
          (void)after;
          current_.system_id = std::string();
          state_ = c == '"' ? S::kDOCTYPESystemIdentifierDoubleQuoted : S::kDOCTYPESystemIdentifierSingleQuoted;
        } else if (c == kEOF) {
          DoctypeEndOfFile();
        } else {
          current_.force_quirks = true;
          Reconsume();
          state_ = S::kBogusDOCTYPE;
        }
        break;
      }
      case S::kAfterDOCTYPESystemIdentifier: {
        char32_t c = Consume();
        if (IsTagSpace(c)) {
        } else if (c == '>') {
          state_ = S::kData;
          EmitDoctype();
        } else if (c == kEOF) {
          DoctypeEndOfFile();
        } else {
          Reconsume();
          state_ = S::kBogusDOCTYPE;  // does not set force-quirks
        }
        break;
      }
      // Skips everything up to '>' without storing it. The doctype goes out with the force_quirks
      // value it had on entry, at end of file too, which is why DoctypeEndOfFile is not used.
      case S::kBogusDOCTYPE: {
        char32_t c = Consume();
        if (c == '>') {
          state_ = S::kData;
          EmitDoctype();
        } else if (c == kEOF) {
          EmitDoctype();
          EndOfFile();
        }
        break;
      }
      case S::kCDATASection: {
        char32_t c = Consume();
        if (c == ']') {
          state_ = S::kCDATASectionBracket;
        } else if (c == kEOF) {
          EndOfFile();
        } else {
          // Text goes out unchanged: no references are decoded, and NUL is not replaced.
          EmitChar(c);
        }
        break;
      }
      case S::kCDATASectionBracket: {
        char32_t c = Consume();
        if (c == ']') {
          state_ = S::kCDATASectionEnd;
        } else {
          // The bracket was held back as a possible start of "]]>". The character after it, which
          // may be end of file, is read again as section content.
          EmitChar(']');
          Reconsume();
          state_ = S::kCDATASection;
        }
        break;
      }
      case S::kCDATASectionEnd: {
        char32_t c = Consume();
        if (c == ']') {
          // With three brackets in a row the first is text and two remain pending, so "a]]]>"
          // yields "a]".
          EmitChar(']');
        } else if (c == '>') {
          state_ = S::kData;
        } else {
          EmitString("]]");
          Reconsume();
          state_ = S::kCDATASection;
        }
        break;
      }
      case S::kCharacterReference: {
        // temp_ collects the source text of the reference, ampersand included, so that a failed
        // reference can be flushed exactly as written.
        temp_.clear();
        temp_.push_back(U'&');
        char32_t c = Consume();
        if (IsASCIIAlphanumeric(c)) {
          Reconsume();
          state_ = S::kNamedCharacterReference;
        } else if (c == '#') {
          temp_.push_back(c);
          state_ = S::kNumericCharacterReference;
        } else {
          FlushCharacterReference();
          Reconsume();
          state_ = return_state_;
        }
        break;
      }
      case S::kNamedCharacterReference: {
        // The longest name in the table that the input starts with.
        std::string candidate;
        // Reads ahead without moving pos_, stopping after a semicolon or at the first character
        // that cannot be part of a name.
        for (std::size_t i = pos_; i < input_.size() && candidate.size() < kLongestReferenceName; ++i) {
          char32_t c = input_[i];
          if (!IsASCIIAlphanumeric(c) && c != ';')
            break;
          candidate.push_back(static_cast<char>(c));
          if (c == ';')
            break;
        }
        const char* value = nullptr;
        std::size_t length = candidate.size();
        // Tries the longest prefix first and shortens it one character at a time. If the table has
        // "not" but no longer match for "notit;", length ends at 3 and "it;" stays in the input as
        // text.
        for (; length > 0; --length) {
          value = FindNamedReference(std::string_view(candidate).substr(0, length));
          if (value != nullptr)
            break;
        }
        if (value == nullptr) {
          // Only the ampersand is in temp_ and pos_ has not moved, so the letters after it are
          // read again by kAmbiguousAmpersand and copied as they are.
          FlushCharacterReference();
          state_ = S::kAmbiguousAmpersand;
          break;
        }
        for (std::size_t i = 0; i < length; ++i)
          temp_.push_back(static_cast<unsigned char>(candidate[i]));
        // Only the matched part is consumed, so next below is the character right after the name.
        pos_ += length;
        const bool semicolon = candidate[length - 1] == ';';
        const char32_t next = pos_ < input_.size() ? input_[pos_] : kEOF;
        // Inside an attribute, a name without a semicolon followed by '=' or an alphanumeric is
        // left as literal text. This keeps URLs intact: in "?a=1&copy=2" the "&copy" is not
        // replaced.
        if (ReturnStateIsAttribute() && !semicolon && (next == '=' || IsASCIIAlphanumeric(next))) {
          FlushCharacterReference();
          state_ = return_state_;
          break;
        }
        temp_.clear();
        std::u32string decoded;
        for (const char* p = value; *p != '\0';) {
          // The table's values are UTF-8; decode them back to code points.
          auto b = static_cast<unsigned char>(*p);
          // The lead byte gives the number of continuation bytes. C3 A9 has one: (0x03 << 6) |
          // 0x29 is U+00E9. Nothing is validated, so the table must hold well-formed UTF-8.
          int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
          char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
          ++p;
          for (int k = 0; k < extra; ++k, ++p)
            cp = (cp << 6) | (static_cast<unsigned char>(*p) & 0x3F);
          decoded.push_back(cp);
        }
        temp_ = decoded;
        FlushCharacterReference();
        state_ = return_state_;
        break;
      }
      // Copies the alphanumerics after an ampersand that started no known name, to the attribute
      // value or to character tokens, and then goes back to the state that met the ampersand.
      case S::kAmbiguousAmpersand: {
        char32_t c = Consume();
        if (IsASCIIAlphanumeric(c)) {
          if (ReturnStateIsAttribute())
            AppendUTF8(current_.attributes.back().value, c);
          else
            EmitChar(c);
        } else {
          Reconsume();
          state_ = return_state_;
        }
        break;
      }
      case S::kNumericCharacterReference: {
        // Must be cleared for every reference, since the digits are accumulated onto the previous
        // value.
        char_ref_code_ = 0;
        char32_t c = Consume();
        if (c == 'x' || c == 'X') {
          temp_.push_back(c);
          state_ = S::kHexadecimalCharacterReferenceStart;
        } else {
          Reconsume();
          state_ = S::kDecimalCharacterReferenceStart;
        }
        break;
      }
      case S::kHexadecimalCharacterReferenceStart:
      case S::kDecimalCharacterReferenceStart: {
        const bool hex = state_ == S::kHexadecimalCharacterReferenceStart;
        char32_t c = Consume();
        if (hex ? IsASCIIHexDigit(c) : IsASCIIDigit(c)) {
          Reconsume();
          state_ = hex ? S::kHexadecimalCharacterReference : S::kDecimalCharacterReference;
        } else {
          // Without a digit this is not a reference, so "&#" or "&#x" goes out literally, with the
          // x in its original case, and the current character is read again.
          FlushCharacterReference();
          Reconsume();
          state_ = return_state_;
        }
        break;
      }
      case S::kHexadecimalCharacterReference:
      case S::kDecimalCharacterReference: {
        const bool hex = state_ == S::kHexadecimalCharacterReference;
        char32_t c = Consume();
        auto add = [&](std::uint32_t digit) {
          std::uint64_t v = static_cast<std::uint64_t>(char_ref_code_) * (hex ? 16 : 10) + digit;
          // Without the cap a long number could wrap round to a valid character: 4294967361 is
          // 2^32 + 65 and would come out as 'A' in 32 bits.
          char_ref_code_ = v > 0x110000 ? 0x110000 : static_cast<std::uint32_t>(v);  // stays out of range once there
        };
        if (IsASCIIDigit(c)) {
          add(c - '0');
        } else if (hex && c >= 'A' && c <= 'F') {
          add(c - 'A' + 10);
        } else if (hex && c >= 'a' && c <= 'f') {
          add(c - 'a' + 10);
        } else if (c == ';') {
          state_ = S::kNumericCharacterReferenceEnd;
        } else {
          // The closing semicolon is optional. Any other character ends the number too, but is not
          // part of the reference and is read again later.
          Reconsume();
          state_ = S::kNumericCharacterReferenceEnd;
        }
        break;
      }
      // Consumes no input and turns the number into one character. 0, surrogates and values above
      // 0x10FFFF become U+FFFD, while 0x80 to 0x9F go through the table, so &#150; (0x96) gives
      // U+2013.
      case S::kNumericCharacterReferenceEnd: {
        std::uint32_t code = char_ref_code_;
        char32_t out = code;
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
          out = 0xFFFD;
        else if (code >= 0x80 && code <= 0x9F)
          out = C1Replacement(code);
        // Replaces the literal source text gathered so far, so that the flush writes the character
        // and not "&#".
        temp_ = std::u32string(1, out);
        FlushCharacterReference();
        state_ = return_state_;
        break;
      }
    }
  }
}

}  // namespace frelo::html5
