#pragma once
// The source check of a frame's file. A file the service reports that does not exist
// here (a remote program, code loaded from elsewhere) is fetched once per base name
// with getSourceCode and shown from the private per-user temporary directory.
#include <string>
#include <vector>

#include "debughost/session/interp.h"

struct IRequester;

namespace debughost {

// The path a frame shows for `path`: the path itself when a file or directory exists
// there; else the cached copy for its base name (compared exactly); else a new copy
// written to the private temporary directory under the base name (replacing one of
// that name; an empty file when the fetch fails) and added to the cache. A copy that
// cannot be written still gives its path. `requester` may be null (nothing fetched).
std::string CheckFrameSource(IRequester* requester, std::vector<SourceCacheEntry>& cache,
                             const std::string& path);

}  // namespace debughost
