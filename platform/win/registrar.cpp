/*
 * Turns a registry script into edits of the registry and counts what changed. The text is split
 * into tokens, a recursive-descent parser builds a tree of roots, keys and values from them, and
 * one recursive walk over that tree either registers or unregisters each key. The whole tree is
 * built before the registry is opened for editing, so a syntax error surfaces before the exclusive
 * lock is taken. Both walks share one transaction and one set of counters, and see their own
 * earlier edits when they test what exists.
 */
#include "platform/win/registrar.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win/registry.h"

namespace win::registrar {

ScriptError::ScriptError(int line, const std::string& what)
    : std::runtime_error("registry script, line " + std::to_string(line) + ": " + what), line_(line) {}

namespace {

enum class Mark { None, ForceRemove, NoRemove, Delete };

struct ValueNode {
  std::string name;
  RegValue data;
};

// An absent default_value means the script gave none, which differs from an empty text:
// unregistering keeps a key whose default value the script did not declare. Values and subkeys
// stay in script order and duplicates are kept, so a later duplicate value overwrites an earlier
// one when applied.
struct KeyNode {
  Mark mark = Mark::None;
  std::string name;
  std::optional<RegValue> default_value;
  std::vector<ValueNode> values;
  std::vector<KeyNode> subkeys;
};

struct RootNode {
  Hive hive;
  std::vector<KeyNode> keys;
};

// Folds only ASCII letters, independent of the locale; bytes of UTF-8 characters must match
// exactly.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Token {
  enum Kind { End, Open, Close, Equals, Word, Quoted } kind = End;
  std::string text;  // raw word, or the quoted text with '' undone
  int line = 1;

  // Quoted text never matches, so quoting is how a script names a key 'val' or 'Delete' without it
  // being read as a keyword.
  bool IsWord(std::string_view w) const { return kind == Word && SameWord(text, w); }
  bool IsMark() const { return IsWord("ForceRemove") || IsWord("NoRemove") || IsWord("Delete"); }
  std::string Describe() const {
    switch (kind) {
      case End: return "the end of the script";
      case Open: return "'{'";
      case Close: return "'}'";
      case Equals: return "'='";
      case Word: return "'" + text + "'";
      case Quoted: return "the quoted text '" + text + "'";
    }
    return "";
  }
};

// The list ends with exactly one End token, even for an empty script. The parser relies on it to
// look ahead without a bounds check.
std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  int line = 1;
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (true) {
    while (i < s.size() && space(s[i])) {
      if (s[i] == '\n') ++line;
      ++i;
    }
    Token t;
    // Taken before the token is read, so text that spans lines is reported at its opening quote.
    t.line = line;
    if (i >= s.size()) {
      tokens.push_back(t);
      return tokens;
    }
    if (s[i] == '\'') {
      t.kind = Token::Quoted;
      ++i;
      while (true) {
        if (i >= s.size()) throw ScriptError(t.line, "quoted text is not closed (write '' for a quote inside it)");
        if (s[i] == '\'') {
          // A doubled quote stands for one quote: 'it''s' yields it's, while a single quote ends
          // the text.
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            t.text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (s[i] == '\n') ++line;
        t.text += s[i++];
      }
    } else {
      // A word runs to the next white space, so braces and '=' count as punctuation only when they
      // stand alone. That lets {DC47EAA3-...} be a key name, and it makes a=b one word instead of
      // an assignment.
      std::size_t start = i;
      while (i < s.size() && !space(s[i])) ++i;
      t.text = std::string(s.substr(start, i - start));
      t.kind = t.text == "{" ? Token::Open : t.text == "}" ? Token::Close : t.text == "=" ? Token::Equals : Token::Word;
    }
    tokens.push_back(std::move(t));
  }
}

// Each grammar method consumes the tokens of its own construct and leaves the position just after
// it. The token list does not change after construction, so references returned by Next stay valid
// while later tokens are read. The replacement table is held by reference and must outlive the
// parser.
class Parser {
 public:
  Parser(std::string_view script, const Replacements& replacements)
      : tokens_(Tokenize(script)), replacements_(replacements) {}

  std::vector<RootNode> Parse() {
    std::vector<RootNode> roots;
    while (Peek().kind != Token::End) roots.push_back(Root());
    return roots;
  }

 private:
  const Token& Peek() const { return tokens_[pos_]; }
  const Token& Next() {
    const Token& t = tokens_[pos_];
    // Stays on End, so reading on after a truncated script yields End again and leads to an error
    // message, not an out-of-range index.
    if (t.kind != Token::End) ++pos_;
    return t;
  }
  [[noreturn]] void Expected(const std::string& what, const Token& found) {
    throw ScriptError(found.line, "expected " + what + ", found " + found.Describe());
  }

  RootNode Root() {
    const Token& t = Next();
    std::optional<Hive> hive;
    if (t.kind == Token::Word) hive = ParseHive(t.text);
    if (!hive) Expected("a root key (HKCR, HKCU or HKLM)", t);
    RootNode root{*hive, {}};
    const Token& open = Next();
    if (open.kind != Token::Open) Expected("'{' after the root key " + t.text, open);
    while (Peek().kind != Token::Close) {
      if (Peek().kind == Token::End) Expected("'}' to close the root key " + t.text + " of line " + std::to_string(t.line), Peek());
      if (Peek().IsWord("val")) throw ScriptError(Peek().line, "a root key cannot hold values; expected a key name");
      root.keys.push_back(Key());
    }
    Next();
    return root;
  }

  // Reads an optional mark, a name, an optional default value and an optional body, calling itself
  // for each subkey.
  KeyNode Key() {
    KeyNode key;
    if (Peek().IsMark()) {
      const Token& m = Next();
      key.mark = m.IsWord("ForceRemove") ? Mark::ForceRemove : m.IsWord("NoRemove") ? Mark::NoRemove : Mark::Delete;
      if (Peek().IsMark())
        throw ScriptError(Peek().line, "only one of ForceRemove, NoRemove and Delete may mark a key");
    }
    const Token& name = Next();
    if (name.kind != Token::Word && name.kind != Token::Quoted) Expected("a key name", name);
    // The checks below run on the expanded name, so a replacement that brings in a backslash, such
    // as a path, is rejected too.
    key.name = Expand(name);
    if (key.name.empty()) throw ScriptError(name.line, "a key name cannot be empty");
    // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative
    // and pass for control characters.
    for (unsigned char c : key.name) {
      if (c == '\\') throw ScriptError(name.line, "the key name '" + key.name + "' contains a backslash; nest keys in braces instead");
      if (c < 0x20 || c == 0x7F) throw ScriptError(name.line, "the key name '" + key.name + "' contains a control character");
    }
    if (Peek().kind == Token::Equals) {
      Next();
      key.default_value = Value();
    }
    if (Peek().kind == Token::Open) {
      int line = Next().line;
      while (Peek().kind != Token::Close) {
        if (Peek().kind == Token::End)
          Expected("'}' to close the key '" + key.name + "' opened on line " + std::to_string(line), Peek());
        if (Peek().IsWord("val")) {
          Next();
          const Token& vname = Next();
          if (vname.kind != Token::Word && vname.kind != Token::Quoted) Expected("a value name after 'val'", vname);
          // The name may be empty, unlike a key's; an empty name addresses the key's default
          // value.
          ValueNode v{Expand(vname), {}};
          const Token& eq = Next();
          if (eq.kind != Token::Equals) Expected("'=' after the value name '" + v.name + "'", eq);
          v.data = Value();
          key.values.push_back(std::move(v));
        } else {
          key.subkeys.push_back(Key());
        }
      }
      Next();
    }
    return key;
  }

  RegValue Value() {
    const Token& type = Next();
    if (type.kind != Token::Word) Expected("a value type (s for text, d for a number)", type);
    if (type.IsWord("s")) {
      const Token& text = Next();
      if (text.kind != Token::Quoted) Expected("quoted text after 's'", text);
      return Expand(text);
    }
    if (type.IsWord("d")) {
      const Token& num = Next();
      // Both forms are expanded before parsing, so a replacement variable can supply the number.
      if (num.kind != Token::Word && num.kind != Token::Quoted) Expected("a number after 'd'", num);
      std::string text = Expand(num);
      if (auto n = ParseNumber(text)) return *n;
      throw ScriptError(num.line, "expected a 32-bit number after 'd', found '" + text + "'");
    }
    if (type.IsWord("b") || type.IsWord("m") || type.IsWord("e"))
      throw ScriptError(type.line, "value type '" + type.text + "' is not supported; use s (text) or d (number)");
    Expected("a value type (s for text, d for a number)", type);
  }

  // Accepts decimal or 0x digits with an optional minus sign, and gives nullopt for anything else.
  // Negative numbers become their 32-bit two's complement: -1 gives 0xFFFFFFFF and -0x10 gives
  // 0xFFFFFFF0.
  static std::optional<std::uint32_t> ParseNumber(std::string_view s) {
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
      negative = true;
      s.remove_prefix(1);
    }
    unsigned base = 10;
    // A bare "0x" is not treated as a prefix; it stays decimal and fails at the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
      unsigned d;
      if (c >= '0' && c <= '9') d = unsigned(c - '0');
      else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
      else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
      else return std::nullopt;
      n = n * base + d;
      // Checked after every digit, so n stays below 2^32 before the next multiplication and the
      // 64-bit sum cannot wrap, however long the input.
      if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    if (negative) {
      // The lowest value allowed is -2147483648, which becomes 0x80000000.
      if (n > 0x80000000ull) return std::nullopt;
      return std::uint32_t(-std::int64_t(n));
    }
    return std::uint32_t(n);
  }

  // Replaces %NAME% after the token was read, so replacement text is never script.
  std::string Expand(const Token& t) {
    const std::string& s = t.text;
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '%') {
        out += s[i];
        continue;
      }
      std::size_t end = s.find('%', i + 1);
      if (end == std::string::npos)
        throw ScriptError(t.line, "'%' starts a replacement variable that is not closed (write %% for a percent sign)");
      std::string name = s.substr(i + 1, end - i - 1);
      // Two adjacent percent signs enclose an empty name, so "100%%" becomes "100%".
      if (name.empty()) {
        out += '%';
      } else {
        const std::string* value = Lookup(name);
        if (!value) throw ScriptError(t.line, "unknown replacement variable %" + name + "%");
        out += *value;
      }
      // Continues after the closing percent sign; the inserted value is not scanned again, so
      // percent signs in it stay as they are.
      i = end;
    }
    return out;
  }

  // An exact match wins; otherwise the first name in map order that differs only in ASCII case is
  // used. The pointer refers into the caller's table.
  const std::string* Lookup(const std::string& name) const {
    if (auto it = replacements_.find(name); it != replacements_.end()) return &it->second;
    for (auto& [k, v] : replacements_)
      if (SameWord(k, name)) return &v;
    return nullptr;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  const Replacements& replacements_;
};

std::string Join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

// The comparison must come before the write. A missing value or one of another type counts as a
// change, while writing the same data again does not.
void SetTracked(registry::Transaction& t, Hive hive, const std::string& path, const std::string& name,
                const RegValue& v, Changes& c) {
  if (t.GetValue(hive, path, name) != v) ++c.values_set;
  t.SetValue(hive, path, name, v);
}

// Works from the top down: the key has to be cleared and created before its values and subkeys are
// written.
void RegisterKey(registry::Transaction& t, Hive hive, const std::string& parent, const KeyNode& k, Changes& c) {
  std::string path = Join(parent, k.name);
  // Returns before the values and subkeys, so a body under a Delete key is parsed but has no
  // effect.
  if (k.mark == Mark::Delete) {
    if (t.DeleteTree(hive, path)) ++c.keys_removed;
    return;
  }
  if (k.mark == Mark::ForceRemove && t.DeleteTree(hive, path)) ++c.keys_removed;
  // After a ForceRemove that found the key, this creates it anew, so one key adds to both
  // keys_removed and keys_created. Parents that CreateKey makes on the way, such as
  // Software\Classes for HKCR, are not counted.
  if (!t.KeyExists(hive, path)) {
    t.CreateKey(hive, path);
    ++c.keys_created;
  }
  if (k.default_value) SetTracked(t, hive, path, "", *k.default_value, c);
  for (auto& v : k.values) SetTracked(t, hive, path, v.name, v.data, c);
  for (auto& sub : k.subkeys) RegisterKey(t, hive, path, sub, c);
}

// Works from the bottom up: DeleteKey refuses a key that still has subkeys, so they must be dealt
// with first.
void UnregisterKey(registry::Transaction& t, Hive hive, const std::string& parent, const KeyNode& k, Changes& c) {
  std::string path = Join(parent, k.name);
  // Nothing can exist below a missing key, so its whole branch is skipped.
  if (k.mark == Mark::Delete || !t.KeyExists(hive, path)) return;
  if (k.mark == Mark::ForceRemove) {
    t.DeleteTree(hive, path);
    ++c.keys_removed;
    return;
  }
  for (auto& v : k.values)
    if (t.DeleteValue(hive, path, v.name)) ++c.values_removed;
  for (auto& sub : k.subkeys) UnregisterKey(t, hive, path, sub, c);
  // A subkey still present here was either kept by its own rules or not named in the script; both
  // keep this key.
  if (k.mark == Mark::NoRemove || !t.SubKeys(hive, path).empty()) return;
  // Keep the key when something the script did not write lives in it.
  for (auto& [name, value] : t.Values(hive, path))
    if (!(name.empty() && k.default_value)) return;
  // At this point the key has no subkeys and at most the default value, which goes with it.
  t.DeleteKey(hive, path);
  ++c.keys_removed;
}

Changes Run(std::string_view script, const Replacements& replacements, bool do_register) {
  auto roots = Parser(script, replacements).Parse();
  Changes changes;
  // An exception from the walk leaves Edit before the file is stored, and the edited copy of the
  // tree is dropped.
  registry::Edit([&](registry::Transaction& t) {
    changes = {};
    for (auto& root : roots)
      for (auto& key : root.keys) {
        if (do_register)
          RegisterKey(t, root.hive, "", key, changes);
        else
          UnregisterKey(t, root.hive, "", key, changes);
      }
  });
  return changes;
}

}  // namespace

Changes Register(std::string_view script, const Replacements& replacements) {
  return Run(script, replacements, true);
}

Changes Unregister(std::string_view script, const Replacements& replacements) {
  return Run(script, replacements, false);
}

// Expands names and texts as well, so an unknown replacement variable fails here too. The limits
// on key name length and depth belong to the registry and are not tested.
void Check(std::string_view script, const Replacements& replacements) { Parser(script, replacements).Parse(); }

}  // namespace win::registrar
