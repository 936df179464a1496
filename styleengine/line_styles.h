#pragma once
// The styles of a whole buffer: one byte per character in a gap buffer and a
// line table of start offsets and end states (8 bytes a line). Edits re-style
// the changed lines and then only as many following lines as it takes for
// the end states to agree with the ones held before the edit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kx::style {

// The text styles are computed from, read a line at a time.
class TextSource {
 public:
  virtual std::size_t LineCount() = 0;
  // The line's characters without the line end; valid until the next call.
  virtual std::u16string_view Line(std::size_t line) = 0;

 protected:
  ~TextSource() = default;
};

class LineStyles {
 public:
  // Styles every line of the text from scratch.
  void Restyle(TextSource& text);

  // Lines [first, oldLast] of the text were replaced by lines [first, newLast]
  // (text already holds the new lines). Returns the number of lines whose
  // styles were rewritten. A change record that does not fit the held line
  // count restyles everything.
  std::size_t Update(TextSource& text, std::size_t first, std::size_t oldLast, std::size_t newLast);

  std::size_t LineCount() const { return starts_.size(); }
  std::size_t CharCount() const { return total_; }

  // The line's style bytes; valid until the next Restyle or Update.
  std::span<const std::uint8_t> Styles(std::size_t line) const;
  // The state at the end of the line (the next line starts in it).
  int State(std::size_t line) const { return states_[line]; }
  // The state the line starts in.
  int StartState(std::size_t line) const;

  // Bytes held: style storage (with its gap) and the line table.
  std::size_t MemoryBytes() const;

 private:
  std::size_t GapLength() const { return gapEnd_ - gapStart_; }
  std::size_t LineEnd(std::size_t line) const;
  void MoveGap(std::size_t pos);
  void ReserveGap(std::size_t count, std::size_t slack);
  int LexIntoGap(std::u16string_view text, int state, std::size_t line);

  std::vector<std::uint8_t> buf_;
  std::size_t gapStart_ = 0;
  std::size_t gapEnd_ = 0;
  std::size_t total_ = 0;
  // Start offset of a line. Starts from stepLine_ on are held without the
  // pending stepDelta_, so an edit shifts the starts of the lines after it in
  // time proportional to its distance from the previous edit, not to the
  // number of lines.
  std::uint32_t Start(std::size_t line) const {
    return starts_[line] + (line >= stepLine_ ? stepDelta_ : 0u);
  }
  void MoveStep(std::size_t line);

  std::vector<std::uint32_t> starts_;
  std::vector<std::int32_t> states_;
  std::size_t stepLine_ = 0;
  std::uint32_t stepDelta_ = 0;  // modular
};

}  // namespace kx::style
