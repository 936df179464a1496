#pragma once
// Path rules of the project system and the debug engine, each in two styles.
//
// PathStyle::Windows keeps the rules exactly as the components were written for:
// drive letters, "\" as separator ("/" accepted and turned into "\" where the rule
// says so), letters compared without case. PathStyle::Posix is what this machine
// uses: "/" is the only separator, "\" is an ordinary file-name character, names
// compare exactly (the file system is case-sensitive) and no path is lower-cased.
// Components pass NativePathStyle(); tests exercise both.
//
// All functions take narrow (UTF-8) or wide (UTF-16) text and return the same
// kind. Only ASCII characters carry meaning, so UTF-8 text passes through intact.
#include <string>
#include <string_view>
#include <vector>

namespace kx {

enum class PathStyle { Windows, Posix };

constexpr PathStyle NativePathStyle() { return PathStyle::Posix; }

// "\" for Windows, "/" for POSIX.
constexpr char PathSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }
// Windows: "\" or "/"; POSIX: "/".
constexpr bool IsPathSeparator(char16_t c, PathStyle style) {
  return c == u'/' || (style == PathStyle::Windows && c == u'\\');
}

// Normalisation applied to every item path and launch path:
//  1. (Windows) every "/" becomes "\";
//  2. leading and trailing blanks go;
//  3. a "file:" prefix followed by two separators is removed: with a third
//     separator the whole run of separators goes too (Windows file:\\\C:\x gives
//     C:\x; POSIX file:///tmp/x gives /tmp/x), otherwise a network name \\host\share
//     (//host/share) remains; such a path then has its %XX escapes decoded;
//  4. ".." segments are folded from the left: leading ".." segments stay; any
//     other ".." goes together with the segment before it; after the first
//     segment only the ".." goes (C:\..\x gives C:\x, \..\x gives \x); after the
//     host of a network name (\\host\..) it stays.
// POSIX differs in step 4 only where a relative path starts with a name: a/../b
// gives b, a/.. gives "." (on Windows a\..\b keeps its first segment: a\b), and a
// path folded up to its root keeps "/". "." segments and doubled separators are
// left as they are in both styles.
std::string NormalizePath(std::string_view path, PathStyle style = NativePathStyle());
std::u16string NormalizePath(std::u16string_view path, PathStyle style = NativePathStyle());

// True for a path that is relative: not empty, not beginning with a separator,
// and (Windows) whose second character is not ":". The empty path counts as
// absolute. On POSIX C:\x is a relative name.
bool IsRelativePath(std::string_view path, PathStyle style = NativePathStyle());
bool IsRelativePath(std::u16string_view path, PathStyle style = NativePathStyle());

// The path under which a project stores an item, given the project folder
// (ending in a separator) and the item's full path. The two are compared
// character by character (Windows: without case) along the folder; when the
// common run holds no separator below the root (Windows: beyond the "C:\" part),
// the full path is kept; otherwise one "..\" per folder level of the project
// folder past that separator, then the rest of the full path, normalised.
// C:\Work\lib\b.py in C:\Work\proj\ gives ..\lib\b.py; D:\x\c.py stays as it is.
// A full path that comes out empty (the item is the folder itself) is kept whole.
std::string StoredItemPath(std::string_view project_folder, std::string_view full_path,
                           PathStyle style = NativePathStyle());
std::u16string StoredItemPath(std::u16string_view project_folder, std::u16string_view full_path,
                              PathStyle style = NativePathStyle());

// The full path of a stored item path read back: when the entry is marked
// relative and the path is relative, the project folder joined with it and
// normalised; otherwise the stored path as it stands.
std::string ResolveStoredItemPath(std::string_view project_folder, std::string_view stored,
                                  bool marked_relative, PathStyle style = NativePathStyle());
std::u16string ResolveStoredItemPath(std::u16string_view project_folder,
                                     std::u16string_view stored, bool marked_relative,
                                     PathStyle style = NativePathStyle());

// `dir` and `name` with one separator inserted when `dir` is not empty and does
// not end in one. Nothing else is changed.
std::string JoinPath(std::string_view dir, std::string_view name,
                     PathStyle style = NativePathStyle());
std::u16string JoinPath(std::u16string_view dir, std::u16string_view name,
                        PathStyle style = NativePathStyle());

// A path taken relative to a directory: empty stays empty; a relative path is
// joined to `dir`; both then normalised. (The script path of a launch.)
std::string ResolvePath(std::string_view dir, std::string_view path,
                        PathStyle style = NativePathStyle());
std::u16string ResolvePath(std::u16string_view dir, std::u16string_view path,
                           PathStyle style = NativePathStyle());

// Drive and directory: everything up to and including the last separator
// (C:\Work\src\a.py gives C:\Work\src\); on Windows, without a separator, a
// leading drive "C:"; otherwise empty.
std::string DriveAndDirectory(std::string_view path, PathStyle style = NativePathStyle());
std::u16string DriveAndDirectory(std::u16string_view path, PathStyle style = NativePathStyle());

// File name and extension: the rest after DriveAndDirectory.
std::string FileName(std::string_view path, PathStyle style = NativePathStyle());
std::u16string FileName(std::u16string_view path, PathStyle style = NativePathStyle());

// The extension of the file name: from its last "." to the end, dot included
// (".py"); empty when the file name has no ".". A dot in a folder name does not count.
std::string FileExtension(std::string_view path, PathStyle style = NativePathStyle());
std::u16string FileExtension(std::u16string_view path, PathStyle style = NativePathStyle());

// The file name without its extension.
std::string FileStem(std::string_view path, PathStyle style = NativePathStyle());
std::u16string FileStem(std::u16string_view path, PathStyle style = NativePathStyle());

// Lower-casing where a path is lower-cased: Windows folds ASCII letters to lower
// case; POSIX leaves the path alone, since a lower-cased path would not open.
std::string FoldPathCase(std::string_view path, PathStyle style = NativePathStyle());
std::u16string FoldPathCase(std::u16string_view path, PathStyle style = NativePathStyle());

// Path equality as lookups and breakpoint hits need it: Windows ignores ASCII
// case (c:\work\app.py equals C:\Work\App.py); POSIX compares exactly. Only the
// text is compared; separators and relative parts must already agree.
bool PathsEqual(std::string_view a, std::string_view b, PathStyle style = NativePathStyle());
bool PathsEqual(std::u16string_view a, std::u16string_view b,
                PathStyle style = NativePathStyle());

// Windows: every "\" becomes "/"; POSIX: unchanged ("\" is part of a name there).
std::string ForwardSlashes(std::string_view path, PathStyle style = NativePathStyle());
std::u16string ForwardSlashes(std::u16string_view path, PathStyle style = NativePathStyle());

// Relative path of a dotted module name: os.path gives os\path (os/path).
std::string ModuleRelativePath(std::string_view dotted, PathStyle style = NativePathStyle());
std::u16string ModuleRelativePath(std::u16string_view dotted,
                                  PathStyle style = NativePathStyle());
// The files that may hold module m, in search order: p.py, p.pyw, p\__init__.py.
std::vector<std::string> ModuleFileCandidates(std::string_view dotted,
                                              PathStyle style = NativePathStyle());
std::vector<std::u16string> ModuleFileCandidates(std::u16string_view dotted,
                                                 PathStyle style = NativePathStyle());

// A name that a project item may be given: not empty and not ".". Windows also
// refuses \ / : * ? " < > |; POSIX refuses "..", "/" and NUL, the names the file
// system itself cannot hold as one entry.
bool IsValidItemName(std::string_view name, PathStyle style = NativePathStyle());
bool IsValidItemName(std::u16string_view name, PathStyle style = NativePathStyle());

}  // namespace kx
