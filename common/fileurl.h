#pragma once
// File URLs as the debug engine exchanges them with the Python side: every path
// sent is a file URL, every file name received is turned back into a path. Both
// directions come in the two path styles of common/paths.h.
#include <string>
#include <string_view>

#include "common/paths.h"

namespace kx {

// Path to file URL. Windows: every "\" becomes "/" and "file:///" goes in front
// (C:\Work\App.py gives file:///C:/Work/App.py, \\srv\share\a.py gives
// file://///srv/share/a.py). POSIX: "file://" in front of an absolute path
// (/tmp/a.py gives file:///tmp/a.py), "file:///" in front of anything else.
// Nothing is escaped: the receiving side takes the rest of the URL as the path.
std::string PathToFileUrl(std::string_view path, PathStyle style = NativePathStyle());
std::u16string PathToFileUrl(std::u16string_view path, PathStyle style = NativePathStyle());

// "file:///" put in front of the path as it stands, separators unchanged
// (file:///C:\Work\out\app.py); on POSIX the same as PathToFileUrl.
std::string PrefixFileUrl(std::string_view path, PathStyle style = NativePathStyle());
std::u16string PrefixFileUrl(std::u16string_view path, PathStyle style = NativePathStyle());

// File URL (or plain path) to path. The scheme "file" is matched without case and
// may be followed by ":" or by the old-style "|".
// Windows:
//   file:////host/x, file://///host/x -> \\host\x   (a network name)
//   file:///C:/x      -> C:\x
//   file://localhost/C:/x -> C:\x
//   file://host/x     -> \\host\x
//   file:C:/x, file:/C:/x -> C:\x
// then %XX escapes are decoded, every "/" becomes "\" and a "|" in second place
// becomes ":" (file|///C|/x.py gives C:\x.py). Text without the scheme goes
// through the same last three steps, so C:\Work\app.py passes unchanged; a name
// that merely starts with the letters "file" (filename.py) is not cut.
// POSIX:
//   file:///x, file://localhost/x, file:/x -> /x
//   file://host/x     -> //host/x
//   file:x            -> x
// then %XX escapes are decoded. Text without the scheme is a path already and
// passes unchanged ("%" is an ordinary file-name character there).
std::string FileUrlToPath(std::string_view url, PathStyle style = NativePathStyle());
std::u16string FileUrlToPath(std::u16string_view url, PathStyle style = NativePathStyle());

// Decodes every "%" followed by two hex digits (either case), left to right; a "%"
// without two hex digits after it stays. A run of escapes that spells UTF-8 gives
// those characters; an escaped byte that is not part of valid UTF-8 gives the
// character with that code (%E9 gives U+00E9), so narrow and wide results agree.
// "%00" stays as it is: a NUL would cut the path short when it is opened.
std::string PercentDecode(std::string_view text);
std::u16string PercentDecode(std::u16string_view text);

}  // namespace kx
