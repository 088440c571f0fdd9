// Test helper: a recursive-descent JSON reader.
#include "json.h"

#include <stdlib.h>

#include <stdexcept>

namespace testing_support {

// Walks the text once with at_ as the only position: each reading method leaves it just behind
// what it consumed, and the first error throws. It keeps a reference to the text, which must
// outlive the parser, and fills the private fields of Json as its friend.
class JsonParser {
 public:
  explicit JsonParser(const std::string &text) : text_(text) {}

  Json Document() {
    Json value = Value();
    Blank();
    // Trailing blanks are fine, but a second value, as in "1 2", is an error.
    if (at_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const char *what) { throw std::runtime_error(std::string("json: ") + what); }

  void Blank() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }

  // Skips blanks but does not consume the character it returns, so callers can choose a branch
  // first and advance afterwards.
  char Peek() {
    Blank();
    if (at_ >= text_.size()) Fail("unexpected end");
    return text_[at_];
  }

  void Expect(char c) {
    if (Peek() != c) Fail("unexpected character");
    ++at_;
  }

  // Advances only on a full match, so a failed try leaves the position for the next one. It skips
  // no blanks itself and relies on the Peek at the start of Value.
  bool Word(const char *word) {
    std::string w = word;
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }

  Json Value() {
    Json value;
    char c = Peek();
    if (c == '{') {
      value.kind_ = Json::Kind::Object;
      ++at_;
      // The empty object is handled before the loop because the loop insists on a key. For the
      // same reason a comma before the closing brace is an error.
      if (Peek() == '}') {
        ++at_;
        return value;
      }
      while (true) {
        std::string key = StringText();
        Expect(':');
        // When a key occurs twice, the later value replaces the earlier one.
        value.members_[key] = Value();
        if (Peek() == ',') {
          ++at_;
          continue;
        }
        Expect('}');
        return value;
      }
    }
    if (c == '[') {
      value.kind_ = Json::Kind::Array;
      ++at_;
      if (Peek() == ']') {
        ++at_;
        return value;
      }
      while (true) {
        value.items_.push_back(Value());
        if (Peek() == ',') {
          ++at_;
          continue;
        }
        Expect(']');
        return value;
      }
    }
    if (c == '"') {
      value.kind_ = Json::Kind::String;
      value.string_ = StringText();
      return value;
    }
    if (Word("true") || Word("false")) {
      value.kind_ = Json::Kind::Bool;
      value.bool_ = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';  // "true" ends in "ue", "false" in "se"
      return value;
    }
    // A new Json is already of kind Null, so nothing needs to be set.
    if (Word("null")) return value;
    const char *start = text_.c_str() + at_;
    char *end = nullptr;
    // strtod also finds where the number ends: for "-2.5e3," the position moves by 6 and stops at
    // the comma. An unmoved end pointer means that no number was there.
    value.number_ = strtod(start, &end);
    if (end == start) Fail("not a value");
    value.kind_ = Json::Kind::Number;
    at_ += static_cast<size_t>(end - start);
    return value;
  }

  // Code comes from four hex digits, so three bytes are enough. 0xE9 becomes C3 A9, and 0x20AC
  // becomes E2 82 AC.
  void AppendUtf8(std::string *out, unsigned code) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // Blanks are skipped only before the opening quote. After it the text is read directly, not
  // through Peek, so blanks inside the string survive.
  std::string StringText() {
    Expect('"');
    std::string out;
    while (true) {
      if (at_ >= text_.size()) Fail("unterminated string");
      char c = text_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) Fail("unterminated escape");
      char e = text_[at_++];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          if (at_ + 4 > text_.size()) Fail("short \\u escape");
          AppendUtf8(&out, static_cast<unsigned>(strtoul(text_.substr(at_, 4).c_str(), nullptr, 16)));
          at_ += 4;
          break;
        }
        // Covers the quote, the backslash and the slash, which stand for themselves.
        default: out.push_back(e);
      }
    }
  }

  const std::string &text_;
  size_t at_ = 0;
};

Json Json::Parse(const std::string &text) { return JsonParser(text).Document(); }

const std::string &Json::String() const {
  if (kind_ != Kind::String) throw std::runtime_error("json: not a string");
  return string_;
}

double Json::Number() const {
  if (kind_ != Kind::Number) throw std::runtime_error("json: not a number");
  return number_;
}

// Unlike String and Number, this and Items do not throw on another kind: they give false and an
// empty list.
bool Json::Bool() const { return bool_; }

const std::vector<Json> &Json::Items() const { return items_; }

const Json &Json::operator[](const std::string &key) const {
  // One shared null value lets lookups be chained: a missing first key gives a null whose own
  // lookups give null again.
  static const Json none;
  auto found = members_.find(key);
  return found == members_.end() ? none : found->second;
}

// Tells a member that is present with the value null from a missing one, which operator[] cannot.
bool Json::Has(const std::string &key) const { return members_.count(key) != 0; }

}  // namespace testing_support
