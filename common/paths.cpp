/*
 * Implements path handling as pure text work, without touching the file system, for Windows and
 * POSIX rules chosen by a style argument. Templates do the work for narrow and UTF-16 text, and
 * the public overloads at the end forward to them. Normalize is the centre: it unifies separators,
 * strips a file URL prefix and hands over to FoldDotDot. Resolve, Stored and ResolveStored build
 * on it, the last two being the two directions of keeping an item's path relative to a folder. The
 * remaining helpers split names, map module names to files and compare or check text.
 */
#include "common/paths.h"

#include <algorithm>

#include "common/fileurl.h"
#include "common/text.h"

namespace kx {
namespace {

template <class C>
using View = std::basic_string_view<C>;
template <class C>
using Str = std::basic_string<C>;

constexpr bool IsWindows(PathStyle s) { return s == PathStyle::Windows; }

template <class C>
C Sep(PathStyle style) {
  return C(PathSeparator(style));
}

template <class C>
bool IsSep(C c, PathStyle style) {
  return IsPathSeparator(char16_t(c), style);
}

template <class C>
Str<C> Ascii(std::string_view s) {
  return Str<C>(s.begin(), s.end());
}

template <class C>
bool IsDotDot(View<C> s) {
  return s.size() == 2 && s[0] == C('.') && s[1] == C('.');
}

template <class C>
bool IsDot(View<C> s) {
  return s.size() == 1 && s[0] == C('.');
}

// Step 4 of normalisation: fold ".." segments, scanning from the left.
template <class C>
Str<C> FoldDotDot(View<C> path, PathStyle style) {
  const C sep = Sep<C>(style);
  const bool posix = !IsWindows(style);
  static constexpr C kDot[] = {C('.'), C('.')};
  const View<C> dot(kDot, 1), dotdot(kDot, 2);

  // The segments are views into path, so nothing is copied until the result is joined. A leading
  // separator shows up as an empty first segment: /a/b gives "", "a", "b".
  std::vector<View<C>> segs;
  for (std::size_t start = 0;;) {
    const std::size_t pos = path.find(sep, start);
    segs.push_back(path.substr(start, pos == View<C>::npos ? View<C>::npos : pos - start));
    if (pos == View<C>::npos) break;
    start = pos + 1;
  }
  // Two leading separators make two empty segments, with the host as the third.
  const bool network = segs.size() >= 3 && segs[0].empty() && segs[1].empty();

  std::vector<View<C>> out;
  bool placeholder = false;  // POSIX: out[0] is a "." left by folding a relative first name
  for (const View<C> s : segs) {
    if (!IsDotDot(s)) {
      out.push_back(s);
      continue;
    }
    if (out.empty() || IsDotDot(out.back())) {  // leading "..": kept as a prefix
      out.push_back(s);
      continue;
    }
    // The first segment is a root or drive that ".." cannot climb above: C:\..\x gives C:\x and
    // /../x gives /x. POSIX relative names are the exception handled here.
    if (out.size() == 1) {  // the segment before is the first one: only ".." goes
      if (posix && !out[0].empty()) {
        // A relative name is an ordinary folder here; folding it leaves "." and a
        // further ".." climbs above it.
        if (IsDot(out[0])) {
          // The name was already folded away, so this ".." leaves the start folder: a/../.. gives
          // "..".
          out[0] = dotdot;
          placeholder = false;
        } else {
          out[0] = dot;
          placeholder = true;
        }
      }
      continue;
    }
    // The host must survive, so the ".." is kept after it: \\host\..\x stays as it is.
    if (network && out.size() == 3 && out[0].empty() && out[1].empty()) {  // \\host\..
      out.push_back(s);
      continue;
    }
    out.pop_back();
  }
  // The "." is needed only when nothing follows: a/.. gives ".", but a/../b gives b. It also stays
  // before an empty segment, since a/..//b would otherwise become the absolute /b.
  if (placeholder && out.size() > 1 && !out[1].empty()) out.erase(out.begin());
  // One empty segment left from a non-empty path is the root, as in /a/.., and joining it would
  // give an empty string.
  if (posix && out.size() == 1 && out[0].empty() && !path.empty()) return Str<C>(1, sep);

  Str<C> r;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) r += sep;
    r.append(out[i]);
  }
  return r;
}

template <class C>
Str<C> Normalize(View<C> in, PathStyle style) {
  const C sep = Sep<C>(style);
  Str<C> p;
  if (IsWindows(style)) {
    p = Str<C>(in);
    // Done first, so the prefix test and the folding below have just one separator to look for.
    std::replace(p.begin(), p.end(), C('/'), C('\\'));
    p = Str<C>(TrimBlanks(View<C>(p)));
  } else {
    p = Str<C>(TrimBlanks(in));
  }
  // Seven characters cover "file:" and two separators, which keeps the indexing below in range.
  if (p.size() >= 7 && StartsWithIgnoreCase(View<C>(p).substr(0, 5), Ascii<C>("file:")) &&
      p[5] == sep && p[6] == sep) {
    if (p.size() > 7 && p[7] == sep) {
      std::size_t k = 5;
      while (k < p.size() && p[k] == sep) ++k;
      // Windows drops the whole run (file:\\\C:\x is C:\x); POSIX keeps the root.
      p = (IsWindows(style) ? Str<C>() : Str<C>(1, sep)) + p.substr(k);
    } else {
      p.erase(0, 5);
    }
    // Decoded only when a prefix was found, because "%" is an ordinary character in a plain path.
    // It runs before folding, so escaped dots fold too.
    p = PercentDecode(View<C>(p));
  }
  return FoldDotDot(View<C>(p), style);
}

template <class C>
bool IsRelative(View<C> p, PathStyle style) {
  // An empty path counts as not relative, and so does one that starts with a separator.
  if (p.empty() || IsSep(p[0], style)) return false;
  if (!IsWindows(style)) return true;
  const std::size_t second = FirstCharLength(p);
  // Any path with ":" as its second character has a drive, so C:x is not relative either.
  return !(second < p.size() && p[second] == C(':'));
}

// Finds the last separator both paths share, then climbs out of the rest of folder and appends the
// rest of full. For /home/me/proj and /home/me/lib/a.py the shared part ends at index 8, giving
// ../lib/a.py. If too little is shared, full comes back unchanged.
template <class C>
Str<C> Stored(View<C> folder, View<C> full, PathStyle style) {
  const bool windows = IsWindows(style);
  const std::size_t n = std::min(folder.size(), full.size());
  std::ptrdiff_t last = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const bool same = windows ? AsciiLower(full[i]) == AsciiLower(folder[i]) : full[i] == folder[i];
    if (!same) break;
    // Whole folder names count, not letters: /a/bc and /a/bd share just /a/.
    if (IsSep(full[i], style)) last = std::ptrdiff_t(i);
  }
  // Windows must share a folder below "C:\" (separator at index 2), POSIX below "/".
  if (last < (windows ? 3 : 1)) return Str<C>(full);

  Str<C> up = Ascii<C>("..");
  up += Sep<C>(style);
  Str<C> r;
  for (std::size_t j = std::size_t(last) + 1; j < folder.size(); ++j)
    if (IsSep(folder[j], style)) r += up;
  // The last folder name has no separator to count when folder does not end in one. So /w/proj
  // with /w/proj/a.py gives ../proj/a.py, while /w/proj/ gives a.py. folder cannot be empty here,
  // as something was shared.
  if (!IsSep(folder.back(), style)) r += up;
  r.append(full.substr(std::size_t(last) + 1));
  r = Normalize(View<C>(r), style);
  // Empty when full is the folder itself with its final separator; the full path is returned, so
  // the result still names something.
  return r.empty() ? Str<C>(full) : r;
}

template <class C>
Str<C> Join(View<C> dir, View<C> name, PathStyle style) {
  Str<C> r(dir);
  // An empty dir adds no separator, which would turn a relative name into an absolute one.
  if (!r.empty() && !IsSep(r.back(), style)) r += Sep<C>(style);
  r.append(name);
  return r;
}

template <class C>
Str<C> Resolve(View<C> dir, View<C> path, PathStyle style) {
  // An empty path stays empty and does not resolve to dir.
  if (path.empty()) return Str<C>();
  if (IsRelative(path, style)) return Normalize(View<C>(Join(dir, path, style)), style);
  return Normalize(path, style);
}

// Reverses Stored: /home/me/proj with ../lib/a.py gives /home/me/lib/a.py. A path that is unmarked
// or not relative is returned exactly as stored, without normalising.
template <class C>
Str<C> ResolveStored(View<C> folder, View<C> stored, bool marked, PathStyle style) {
  if (marked && IsRelative(stored, style))
    return Normalize(View<C>(Join(folder, stored, style)), style);
  return Str<C>(stored);
}

// Length of the drive-and-directory part.
template <class C>
std::size_t DirLength(View<C> p, PathStyle style) {
  // The result includes the last separator, so the directory and name parts put together give the
  // path again. i runs one past the character tested, which lets the unsigned counter stop at 0.
  for (std::size_t i = p.size(); i > 0; --i)
    if (IsSep(p[i - 1], style)) return i;
  // With no separator, a drive still counts as the directory: C:x.py splits into C: and x.py.
  if (IsWindows(style) && p.size() >= 2 && p[1] == C(':')) {
    const C d = AsciiLower(p[0]);
    if (d >= C('a') && d <= C('z')) return 2;
  }
  return 0;
}

template <class C>
View<C> NamePart(View<C> p, PathStyle style) {
  return p.substr(DirLength(p, style));
}

template <class C>
std::size_t ExtensionStart(View<C> name) {
  // The last dot decides, so a.tar.gz has the extension .gz and .profile is all extension with an
  // empty stem. Callers pass the name part, which keeps dots in folder names out of it.
  const std::size_t dot = name.rfind(C('.'));
  return dot == View<C>::npos ? name.size() : dot;
}

template <class C>
Str<C> ModulePath(View<C> dotted, PathStyle style) {
  Str<C> r(dotted);
  std::replace(r.begin(), r.end(), C('.'), Sep<C>(style));
  return r;
}

template <class C>
std::vector<Str<C>> ModuleCandidates(View<C> dotted, PathStyle style) {
  const Str<C> p = ModulePath(dotted, style);
  Str<C> init = p;
  init += Sep<C>(style);
  init += Ascii<C>("__init__.py");
  // For pkg.mod on POSIX the order is pkg/mod.py, pkg/mod.pyw, pkg/mod/__init__.py.
  return {p + Ascii<C>(".py"), p + Ascii<C>(".pyw"), init};
}

// Checks a single name, not a path, so separators are refused in both styles.
template <class C>
bool ValidName(View<C> name, PathStyle style) {
  if (name.empty() || IsDot(name)) return false;
  if (IsWindows(style)) {
    for (C c : name)
      for (char bad : std::string_view("\\/:*?\"<>|"))
        if (c == C(bad)) return false;
    return true;
  }
  if (IsDotDot(name)) return false;
  for (C c : name)
    if (c == C('/') || c == C('\0')) return false;
  return true;
}

}  // namespace

std::string NormalizePath(std::string_view p, PathStyle s) { return Normalize(p, s); }
std::u16string NormalizePath(std::u16string_view p, PathStyle s) { return Normalize(p, s); }

bool IsRelativePath(std::string_view p, PathStyle s) { return IsRelative(p, s); }
bool IsRelativePath(std::u16string_view p, PathStyle s) { return IsRelative(p, s); }

std::string StoredItemPath(std::string_view folder, std::string_view full, PathStyle s) {
  return Stored(folder, full, s);
}
std::u16string StoredItemPath(std::u16string_view folder, std::u16string_view full,
                              PathStyle s) {
  return Stored(folder, full, s);
}

std::string ResolveStoredItemPath(std::string_view folder, std::string_view stored,
                                  bool marked_relative, PathStyle s) {
  return ResolveStored(folder, stored, marked_relative, s);
}
std::u16string ResolveStoredItemPath(std::u16string_view folder, std::u16string_view stored,
                                     bool marked_relative, PathStyle s) {
  return ResolveStored(folder, stored, marked_relative, s);
}

std::string JoinPath(std::string_view d, std::string_view n, PathStyle s) { return Join(d, n, s); }
std::u16string JoinPath(std::u16string_view d, std::u16string_view n, PathStyle s) {
  return Join(d, n, s);
}

std::string ResolvePath(std::string_view d, std::string_view p, PathStyle s) {
  return Resolve(d, p, s);
}
std::u16string ResolvePath(std::u16string_view d, std::u16string_view p, PathStyle s) {
  return Resolve(d, p, s);
}

std::string DriveAndDirectory(std::string_view p, PathStyle s) {
  return std::string(p.substr(0, DirLength(p, s)));
}
std::u16string DriveAndDirectory(std::u16string_view p, PathStyle s) {
  return std::u16string(p.substr(0, DirLength(p, s)));
}

std::string FileName(std::string_view p, PathStyle s) { return std::string(NamePart(p, s)); }
std::u16string FileName(std::u16string_view p, PathStyle s) {
  return std::u16string(NamePart(p, s));
}

std::string FileExtension(std::string_view p, PathStyle s) {
  const std::string_view name = NamePart(p, s);
  return std::string(name.substr(ExtensionStart(name)));
}
std::u16string FileExtension(std::u16string_view p, PathStyle s) {
  const std::u16string_view name = NamePart(p, s);
  return std::u16string(name.substr(ExtensionStart(name)));
}

std::string FileStem(std::string_view p, PathStyle s) {
  const std::string_view name = NamePart(p, s);
  return std::string(name.substr(0, ExtensionStart(name)));
}
std::u16string FileStem(std::u16string_view p, PathStyle s) {
  const std::u16string_view name = NamePart(p, s);
  return std::u16string(name.substr(0, ExtensionStart(name)));
}

std::string FoldPathCase(std::string_view p, PathStyle s) {
  // Gives a form for lookups where case does not count; POSIX names differ by case and stay
  // unchanged.
  return IsWindows(s) ? AsciiLower(p) : std::string(p);
}
std::u16string FoldPathCase(std::u16string_view p, PathStyle s) {
  return IsWindows(s) ? AsciiLower(p) : std::u16string(p);
}

bool PathsEqual(std::string_view a, std::string_view b, PathStyle s) {
  // Compares text as given: a/../b and b are different here, so both sides should be normalised
  // first.
  return IsWindows(s) ? EqualsIgnoreCase(a, b) : a == b;
}
bool PathsEqual(std::u16string_view a, std::u16string_view b, PathStyle s) {
  return IsWindows(s) ? EqualsIgnoreCase(a, b) : a == b;
}

std::string ForwardSlashes(std::string_view p, PathStyle s) {
  std::string r(p);
  // On POSIX a backslash is an ordinary name character and is left alone.
  if (IsWindows(s)) std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}
std::u16string ForwardSlashes(std::u16string_view p, PathStyle s) {
  std::u16string r(p);
  if (IsWindows(s)) std::replace(r.begin(), r.end(), u'\\', u'/');
  return r;
}

std::string ModuleRelativePath(std::string_view d, PathStyle s) { return ModulePath(d, s); }
std::u16string ModuleRelativePath(std::u16string_view d, PathStyle s) {
  return ModulePath(d, s);
}
std::vector<std::string> ModuleFileCandidates(std::string_view d, PathStyle s) {
  return ModuleCandidates(d, s);
}
std::vector<std::u16string> ModuleFileCandidates(std::u16string_view d, PathStyle s) {
  return ModuleCandidates(d, s);
}

bool IsValidItemName(std::string_view n, PathStyle s) { return ValidName(n, s); }
bool IsValidItemName(std::u16string_view n, PathStyle s) { return ValidName(n, s); }

}  // namespace kx
