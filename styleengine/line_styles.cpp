#include "styleengine/line_styles.h"

#include <algorithm>
#include <cstring>

#include "styleengine/python_lexer.h"

namespace kx::style {

std::size_t LineStyles::LineEnd(std::size_t line) const {
  return line + 1 < lines_.size() ? lines_[line + 1].start : total_;
}

int LineStyles::StartState(std::size_t line) const {
  return line == 0 || line > lines_.size() ? kStartState : lines_[line - 1].state;
}

std::span<const std::uint8_t> LineStyles::Styles(std::size_t line) const {
  // The gap always sits on a line boundary, so a line never straddles it.
  std::size_t start = lines_[line].start;
  std::size_t len = LineEnd(line) - start;
  std::size_t phys = start < gapStart_ ? start : start + GapLength();
  return {buf_.data() + phys, len};
}

std::size_t LineStyles::MemoryBytes() const {
  return buf_.capacity() + lines_.capacity() * sizeof(Line);
}

void LineStyles::MoveGap(std::size_t pos) {
  if (pos < gapStart_) {
    std::size_t move = gapStart_ - pos;
    std::memmove(buf_.data() + gapEnd_ - move, buf_.data() + pos, move);
    gapStart_ = pos;
    gapEnd_ -= move;
  } else if (pos > gapStart_) {
    std::size_t move = pos - gapStart_;
    std::memmove(buf_.data() + gapStart_, buf_.data() + gapEnd_, move);
    gapStart_ += move;
    gapEnd_ += move;
  }
}

void LineStyles::ReserveGap(std::size_t count, std::size_t slack) {
  if (GapLength() >= count) return;
  std::size_t after = buf_.size() - gapEnd_;
  std::size_t gap = count + slack;
  std::vector<std::uint8_t> grown(gapStart_ + gap + after);
  std::memcpy(grown.data(), buf_.data(), gapStart_);
  std::memcpy(grown.data() + gapStart_ + gap, buf_.data() + gapEnd_, after);
  buf_.swap(grown);
  gapEnd_ = gapStart_ + gap;
}

int LineStyles::LexIntoGap(std::u16string_view text, int state) {
  int end = LexLine(text.data(), text.size(), state, buf_.data() + gapStart_);
  gapStart_ += text.size();
  return end;
}

void LineStyles::Restyle(TextSource& text) {
  std::size_t count = text.LineCount();
  buf_.clear();
  gapStart_ = gapEnd_ = total_ = 0;
  lines_.assign(count, Line{0, kStartState});
  int state = kStartState;
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string_view line = text.Line(i);
    ReserveGap(line.size(), std::max<std::size_t>(gapStart_, 4096));
    lines_[i].start = static_cast<std::uint32_t>(gapStart_);
    state = LexIntoGap(line, state);
    lines_[i].state = state;
  }
  total_ = gapStart_;
  // Keep a small gap for edits; drop the slack the doubling left.
  std::size_t keep = std::min<std::size_t>(GapLength(), total_ / 64 + 256);
  buf_.resize(gapStart_ + keep);
  buf_.shrink_to_fit();
  gapEnd_ = buf_.size();
  lines_.shrink_to_fit();
}

std::size_t LineStyles::Update(TextSource& text, std::size_t first, std::size_t oldLast,
                               std::size_t newLast) {
  std::size_t held = lines_.size();
  if (first > oldLast || first > newLast || oldLast >= held ||
      text.LineCount() != held - (oldLast - first) + (newLast - first)) {
    Restyle(text);
    return lines_.size();
  }

  // Take the old lines' styles out and fit the line table to the new count.
  std::size_t oldFrom = lines_[first].start;
  std::size_t oldTo = LineEnd(oldLast);
  int savedState = lines_[oldLast].state;
  MoveGap(oldFrom);
  gapEnd_ += oldTo - oldFrom;
  std::size_t oldCount = oldLast - first + 1, newCount = newLast - first + 1;
  if (newCount > oldCount)
    lines_.insert(lines_.begin() + oldLast + 1, newCount - oldCount, Line{0, 0});
  else if (newCount < oldCount)
    lines_.erase(lines_.begin() + first + newCount, lines_.begin() + oldLast + 1);

  // Starts of the lines after the change are still in old offsets until
  // the end, where the byte difference is applied to all of them at once.
  std::size_t slack = std::max<std::size_t>(total_ / 64, 256);
  std::size_t pos = oldFrom;
  int state = StartState(first);
  for (std::size_t i = first; i <= newLast; ++i) {
    std::u16string_view line = text.Line(i);
    ReserveGap(line.size(), slack);
    lines_[i].start = static_cast<std::uint32_t>(pos);
    state = LexIntoGap(line, state);
    lines_[i].state = state;
    pos += line.size();
  }

  // The lines after the change keep their text; only a different start
  // state can change their styles.
  std::size_t oldTotal = total_;
  std::size_t i = newLast + 1;
  int oldPrevEnd = savedState;
  while (i < lines_.size() && lines_[i - 1].state != oldPrevEnd) {
    std::size_t oldStart = lines_[i].start;
    std::size_t oldEnd = i + 1 < lines_.size() ? lines_[i + 1].start : oldTotal;
    oldPrevEnd = lines_[i].state;
    gapEnd_ += oldEnd - oldStart;
    std::u16string_view line = text.Line(i);
    ReserveGap(line.size(), slack);
    lines_[i].start = static_cast<std::uint32_t>(pos);
    state = LexIntoGap(line, lines_[i - 1].state);
    lines_[i].state = state;
    pos += line.size();
    ++i;
  }

  std::size_t restOld = i < lines_.size() ? lines_[i].start : oldTotal;
  std::int64_t delta = static_cast<std::int64_t>(pos) - static_cast<std::int64_t>(restOld);
  if (delta != 0) {
    for (std::size_t k = i; k < lines_.size(); ++k)
      lines_[k].start = static_cast<std::uint32_t>(lines_[k].start + delta);
  }
  total_ = oldTotal + delta;
  return i - first;
}

}  // namespace kx::style
