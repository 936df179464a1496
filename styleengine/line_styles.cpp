/*
 * Keeps one style byte per character, plus each line's start and end state, in step with an edited
 * text. Restyle builds everything; Update moves the gap to the edit, drops the old bytes there and
 * lexes the new lines into it. Starts behind the last edit lack a pending delta, which Start adds
 * on reading and MoveStep settles for the lines it passes.
 */
#include "styleengine/line_styles.h"

#include <algorithm>
#include <cstring>

#include "styleengine/python_lexer.h"

namespace kx::style {

std::size_t LineStyles::LineEnd(std::size_t line) const {
  return line + 1 < starts_.size() ? Start(line + 1) : total_;
}

void LineStyles::MoveStep(std::size_t line) {
  if (stepDelta_ != 0) {
    std::uint32_t* s = starts_.data();
    for (std::size_t i = stepLine_; i < line; ++i) s[i] += stepDelta_;
    for (std::size_t i = line; i < stepLine_; ++i) s[i] -= stepDelta_;
  }
  stepLine_ = line;
}

int LineStyles::StartState(std::size_t line) const {
  return line == 0 || line > states_.size() ? kStartState : states_[line - 1];
}

std::span<const std::uint8_t> LineStyles::Styles(std::size_t line) const {
  // The gap always sits on a line boundary, so a line never straddles it.
  std::size_t start = Start(line);
  std::size_t len = LineEnd(line) - start;
  // A line starting exactly at gapStart_ has its bytes behind the gap, hence the strict
  // comparison.
  std::size_t phys = start < gapStart_ ? start : start + GapLength();
  return {buf_.data() + phys, len};
}

std::size_t LineStyles::MemoryBytes() const {
  return buf_.capacity() + starts_.capacity() * sizeof(std::uint32_t) +
         states_.capacity() * sizeof(std::int32_t);
}

// With the gap at 10 to 14, moving to 7 copies bytes 7 to 9 to 11 to 13 and leaves the gap at 7 to
// 11. The ranges may overlap, so memmove is needed.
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
  if (gapStart_) std::memcpy(grown.data(), buf_.data(), gapStart_);
  if (after) std::memcpy(grown.data() + gapStart_ + gap, buf_.data() + gapEnd_, after);
  buf_.swap(grown);
  gapEnd_ = gapStart_ + gap;
}

// The gap must already hold text.size() bytes, so ReserveGap comes first.
int LineStyles::LexIntoGap(std::u16string_view text, int state, std::size_t line) {
  std::uint8_t* out = buf_.data() + gapStart_;
  gapStart_ += text.size();
  // A byte-order mark opening the file is no part of the first token.
  if (line == 0 && !text.empty() && text[0] == u'\uFEFF') {
    *out++ = kDefault;
    text.remove_prefix(1);
  }
  return LexLine(text.data(), text.size(), state, out);
}

void LineStyles::Restyle(TextSource& text) {
  std::size_t count = text.LineCount();
  buf_.clear();
  gapStart_ = gapEnd_ = total_ = 0;
  starts_.assign(count, 0);
  states_.assign(count, kStartState);
  stepLine_ = count;
  stepDelta_ = 0;
  int state = kStartState;
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string_view line = text.Line(i);
    // Slack equal to the bytes written so far doubles the buffer, keeping the total copying
    // proportional to the text.
    ReserveGap(line.size(), std::max<std::size_t>(gapStart_, 4096));
    starts_[i] = static_cast<std::uint32_t>(gapStart_);
    state = LexIntoGap(line, state, i);
    states_[i] = state;
  }
  total_ = gapStart_;
  // Keep a small gap for edits; drop the slack the doubling left.
  std::size_t keep = std::min<std::size_t>(GapLength(), total_ / 64 + 256);
  buf_.resize(gapStart_ + keep);
  buf_.shrink_to_fit();
  gapEnd_ = buf_.size();
  starts_.shrink_to_fit();
  states_.shrink_to_fit();
}

std::size_t LineStyles::Update(TextSource& text, std::size_t first, std::size_t oldLast,
                               std::size_t newLast) {
  std::size_t held = starts_.size();
  if (first > oldLast || first > newLast || oldLast >= held ||
      text.LineCount() != held - (oldLast - first) + (newLast - first)) {
    Restyle(text);
    return starts_.size();
  }

  // Lines from `first` on carry the pending delta d until rewritten below.
  MoveStep(first);
  const std::uint32_t d = stepDelta_;

  // Take the old lines' styles out and fit the line table to the new count.
  std::size_t oldFrom = starts_[first] + d;
  std::size_t oldTo = oldLast + 1 < held ? starts_[oldLast + 1] + d : total_;
  // Saved before the table changes, as the loop over following lines compares against it.
  int savedState = states_[oldLast];
  MoveGap(oldFrom);
  // The old bytes now lie directly behind the gap, so widening it discards them.
  gapEnd_ += oldTo - oldFrom;
  std::size_t oldCount = oldLast - first + 1, newCount = newLast - first + 1;
  if (newCount > oldCount) {
    starts_.insert(starts_.begin() + oldLast + 1, newCount - oldCount, 0);
    states_.insert(states_.begin() + oldLast + 1, newCount - oldCount, 0);
  } else if (newCount < oldCount) {
    starts_.erase(starts_.begin() + first + newCount, starts_.begin() + oldLast + 1);
    states_.erase(states_.begin() + first + newCount, states_.begin() + oldLast + 1);
  }

  // Rewritten lines get exact starts; they end up before the step.
  std::size_t slack = std::max<std::size_t>(total_ / 64, 256);
  std::size_t pos = oldFrom;
  int state = StartState(first);
  for (std::size_t i = first; i <= newLast; ++i) {
    std::u16string_view line = text.Line(i);
    ReserveGap(line.size(), slack);
    starts_[i] = static_cast<std::uint32_t>(pos);
    state = LexIntoGap(line, state, i);
    states_[i] = state;
    pos += line.size();
  }

  // The lines after the change keep their text; only a different start
  // state can change their styles.
  std::size_t oldTotal = total_;
  std::size_t count = starts_.size();
  std::size_t i = newLast + 1;
  int oldPrevEnd = savedState;
  // An edit that opens a triple-quoted string changes the end state, so the next line is lexed
  // again, and so on until new and old states match.
  while (i < count && states_[i - 1] != oldPrevEnd) {
    std::size_t oldStart = starts_[i] + d;
    std::size_t oldEnd = i + 1 < count ? starts_[i + 1] + d : oldTotal;
    // The old state must be read before the new one overwrites it below.
    oldPrevEnd = states_[i];
    gapEnd_ += oldEnd - oldStart;
    std::u16string_view line = text.Line(i);
    ReserveGap(line.size(), slack);
    starts_[i] = static_cast<std::uint32_t>(pos);
    states_[i] = LexIntoGap(line, states_[i - 1], i);
    pos += line.size();
    ++i;
  }

  std::size_t restOld = i < count ? starts_[i] + d : oldTotal;
  stepLine_ = i;
  // If the first untouched line was at 100 and now belongs at 103, the delta grows by 3. With no
  // line left, nothing stays pending.
  stepDelta_ = i < count ? static_cast<std::uint32_t>(d + pos - restOld) : 0u;
  total_ = oldTotal - restOld + pos;
  return i - first;
}

}  // namespace kx::style
