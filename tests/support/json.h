// Test helper: a small reader of JSON text (objects, arrays, strings with
// escapes, numbers, true/false/null) for the manifests of test data.
#ifndef TESTS_JSON_H
#define TESTS_JSON_H

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  // Parses text; throws std::runtime_error on malformed input.
  static Json Parse(const std::string &text);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsArray() const { return kind_ == Kind::Array; }
  const std::string &String() const;
  double Number() const;
  bool Bool() const;
  const std::vector<Json> &Items() const;
  // The member of an object; a null value when there is none.
  const Json &operator[](const std::string &key) const;
  bool Has(const std::string &key) const;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::map<std::string, Json> members_;
  friend class JsonParser;
};

}  // namespace testing_support

#endif  // TESTS_JSON_H
