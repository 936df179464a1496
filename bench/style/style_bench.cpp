// Styling throughput over the standard library of the Python on this machine,
// the cost of re-styling after a one-character edit, memory per character, and
// a whole-file outline pass (what an editor's folding asks for).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "styleengine/line_styles.h"
#include "styleengine/python_lexer.h"
#include "styleengine/python_structure.h"
#include "styleengine/text_lines.h"

namespace {

namespace fs = std::filesystem;
using kx::style::LineStyles;
using kx::style::TextLines;

// Every .py file of the standard library (not site- or dist-packages), in
// path order so that runs compare.
const std::string& Corpus() {
  static const std::string corpus = [] {
    std::vector<fs::path> files;
    std::error_code ec;
    const fs::path root = "/usr/lib/python3.11";
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      std::string p = it->path().string();
      if (p.find("-packages") != std::string::npos) continue;
      if (it->is_regular_file() && it->path().extension() == ".py") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
      if (!all.empty() && all.back() != '\n') all += '\n';
    }
    return all;
  }();
  return corpus;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      std::size_t end = i > start && text[i - 1] == '\r' ? i - 1 : i;
      lines.push_back(text.substr(start, end - start));
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

const TextLines& CorpusLines() {
  static const TextLines lines = TextLines::Split(kx::AnsiToWide(Corpus()));
  return lines;
}

// The lexer alone over UTF-8 bytes, line by line as an editor hands them.
void BM_LexStdlibUtf8(benchmark::State& state) {
  auto lines = SplitLines(Corpus());
  std::vector<std::uint8_t> styles(64 * 1024);
  std::size_t bytes = 0;
  for (auto l : lines) bytes += l.size();
  for (auto _ : state) {
    int s = kx::style::kStartState;
    for (auto l : lines) {
      if (l.size() > styles.size()) styles.resize(l.size());
      s = kx::style::LexLine(l.data(), l.size(), s, styles.data());
    }
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_LexStdlibUtf8)->Unit(benchmark::kMillisecond);

// Full styling as the engine does it: UTF-16 lines into the style store.
// Throughput is given in characters (one per UTF-16 unit) per second.
void BM_RestyleStdlib(benchmark::State& state) {
  TextLines text = CorpusLines();
  LineStyles styles;
  for (auto _ : state) {
    styles.Restyle(text);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * styles.CharCount()));
  state.counters["chars"] = static_cast<double>(styles.CharCount());
  state.counters["lines"] = static_cast<double>(styles.LineCount());
  state.counters["bytes_per_char"] =
      static_cast<double>(styles.MemoryBytes()) / static_cast<double>(styles.CharCount());
  state.counters["style_bytes_per_char"] =
      static_cast<double>(styles.MemoryBytes() - styles.LineCount() * 8) /
      static_cast<double>(styles.CharCount());
}
BENCHMARK(BM_RestyleStdlib)->Unit(benchmark::kMillisecond);

TextLines TwentyThousandLines() {
  const auto& all = CorpusLines();
  TextLines text;
  auto& src = const_cast<TextLines&>(all).lines();
  text.lines().assign(src.begin(), src.begin() + std::min<std::size_t>(20000, src.size()));
  return text;
}

// Applies `edit` and `undo` to one line in turn, re-styling each as the editor
// reports it, and reports how many lines each edit restyled.
template <class EditFn, class UndoFn>
void TimeEditAndUndo(benchmark::State& state, TextLines& text, LineStyles& styles,
                     std::size_t line, EditFn edit, UndoFn undo) {
  std::size_t restyled = 0;
  for (auto _ : state) {
    auto& l = text.lines()[line];
    edit(l);
    restyled += styles.Update(text, line, line, line);
    undo(l);
    restyled += styles.Update(text, line, line, line);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2));
  state.counters["lines_restyled_per_edit"] =
      static_cast<double>(restyled) / static_cast<double>(state.iterations() * 2);
}

// Types a character into, then deletes it from, a line in the middle of a
// 20,000-line file; each edit is re-styled as the editor reports it.
void BM_OneCharEdit20kLines(benchmark::State& state) {
  TextLines text = TwentyThousandLines();
  LineStyles styles;
  styles.Restyle(text);
  std::size_t line = text.LineCount() / 2;
  while (text.lines()[line].size() < 4) ++line;
  // Changing one character of the held line costs nanoseconds; timed with it.
  TimeEditAndUndo(
      state, text, styles, line, [](std::u16string& l) { l.insert(l.begin() + 2, u'x'); },
      [](std::u16string& l) { l.erase(l.begin() + 2); });
}
BENCHMARK(BM_OneCharEdit20kLines)->Unit(benchmark::kMicrosecond);

// The worst one-character edit: a quote that turns the rest of a 20,000-line
// file into string and back.
void BM_QuoteEdit20kLines(benchmark::State& state) {
  TextLines text = TwentyThousandLines();
  LineStyles styles;
  styles.Restyle(text);
  // A code line near the top, so that the string runs through the file.
  std::size_t line = 0;
  while (line + 1 < text.LineCount() &&
         (styles.StartState(line) != kx::style::kDefault || text.lines()[line].rfind(u"import ", 0) != 0))
    ++line;
  TimeEditAndUndo(
      state, text, styles, line, [](std::u16string& l) { l.insert(0, u"'''"); },
      [](std::u16string& l) { l.erase(0, 3); });
}
BENCHMARK(BM_QuoteEdit20kLines)->Unit(benchmark::kMicrosecond);

// Inserting and removing a line in the middle (the line table moves).
void BM_LineInsert20kLines(benchmark::State& state) {
  TextLines text = TwentyThousandLines();
  LineStyles styles;
  styles.Restyle(text);
  std::size_t line = text.LineCount() / 2;
  for (auto _ : state) {
    auto& v = text.lines();
    state.PauseTiming();
    v.insert(v.begin() + line + 1, u"x = 1");
    state.ResumeTiming();
    styles.Update(text, line, line, line + 1);
    state.PauseTiming();
    v.erase(v.begin() + line + 1);
    state.ResumeTiming();
    styles.Update(text, line, line + 1, line);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2));
}
BENCHMARK(BM_LineInsert20kLines)->Unit(benchmark::kMicrosecond);

// Every line's outline region of a 20,000-line file, asked line by line:
// each answer looks back for open brackets on its own.
void BM_OutlineEachLine20kLines(benchmark::State& state) {
  TextLines text = TwentyThousandLines();
  LineStyles styles;
  styles.Restyle(text);
  kx::style::PythonStructure structure(text, styles, 4);
  std::size_t regions = 0;
  for (auto _ : state) {
    regions = 0;
    for (std::size_t l = 0; l < text.LineCount(); ++l) regions += structure.OutlineRegion(l).has_value();
  }
  state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_OutlineEachLine20kLines)->Unit(benchmark::kMillisecond);

// The same answers from one table of the whole file, as the engine keeps it.
void BM_OutlineTable20kLines(benchmark::State& state) {
  TextLines text = TwentyThousandLines();
  LineStyles styles;
  styles.Restyle(text);
  kx::style::PythonStructure structure(text, styles, 4);
  std::size_t regions = 0;
  for (auto _ : state) {
    auto ends = structure.OutlineEnds();
    regions = 0;
    for (std::size_t l = 0; l < text.LineCount(); ++l)
      regions += structure.OutlineRegionFromEnds(ends, l).has_value();
  }
  state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_OutlineTable20kLines)->Unit(benchmark::kMillisecond);

// A character typed into (then deleted from) the middle of the file, re-styled,
// and the whole file's outline asked again: the table is made anew.
void BM_OutlineAfterOneEdit20kLines(benchmark::State& state) {
  TextLines text = TwentyThousandLines();
  LineStyles styles;
  styles.Restyle(text);
  kx::style::PythonStructure structure(text, styles, 4);
  std::size_t line = text.LineCount() / 2;
  while (text.lines()[line].size() < 4) ++line;
  bool typed = false;
  std::size_t regions = 0;
  for (auto _ : state) {
    auto& l = text.lines()[line];
    if (typed) l.erase(l.begin() + 2); else l.insert(l.begin() + 2, u'x');
    typed = !typed;
    styles.Update(text, line, line, line);
    auto ends = structure.OutlineEnds();
    regions = 0;
    for (std::size_t i = 0; i < text.LineCount(); ++i)
      regions += structure.OutlineRegionFromEnds(ends, i).has_value();
  }
  state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_OutlineAfterOneEdit20kLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
