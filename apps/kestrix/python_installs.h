#pragma once
// What a Python installer records on the original platform: each python3.X on
// PATH under HKLM\SOFTWARE\Python\PythonCore\3.X (InstallPath, PythonPath).
#include <ostream>

namespace kestrix {

// Records every version found (the first on PATH wins); reports each to `out`.
void RecordPythonInstalls(std::ostream& out);

}  // namespace kestrix
