#include "project/model/type_library.h"

namespace kx::project {

const std::vector<TypeLibInterface>& TypeLibrary() {
  static const std::vector<TypeLibInterface> library = {
      {"PythonProject",
       {{"Name", 0, true, "Name of the project"},
        {"ProjectPath", 1, false, "Path to where the project is stored on disk"},
        {"IsDirty", 2, true, "Whether the project has unsaved changes"},
        {"ProjectConfig", 3, false, "The project's first configuration"}}},
      {"File",
       {{"Name", 0, true, "File name of the file"},
        {"FilePath", 1, false, "Path to the file on disk"},
        {"IsOutput", 2, false, "Whether the file is an output of a build"},
        {"ModifiedDate", 3, false, "Date and time the file was last written"},
        {"Size", 4, false, "Size of the file in bytes"},
        {"FileType", 5, false, "Type of the file"},
        {"ReadOnly", 6, true, "Whether the file is read-only on disk"}}},
      {"IProjectConfigProps",
       {{"BuildArguments", 1, true, "Arguments of the build step"},
        {"Outputs", 2, true, "Outputs of the build step"},
        {"RunInShell", 3, true, "Run the program in the interactive shell"},
        {"Use_CGI_Environment", 4, true, "Run the program with a CGI environment"},
        {"ScriptArguments", 5, true, "Arguments passed to the script"},
        {"LaunchOptions", 6, false, "Interpreter switches the settings imply"}}},
      {"IPythonConfigProps",
       {{"CommandLine", 1, true, "Startup script"},
        {"CommandLineArguments", 2, true, "Arguments passed to the interpreter"},
        {"AppType", 3, true, "Kind of program"},
        {"DontImplyImportSite", 4, true, "Do not import the site module at start-up (-S)"},
        {"UnbufferedBinary", 5, true, "Unbuffered binary standard streams (-u)"},
        {"Verbose", 6, true, "Trace import statements (-v)"},
        {"DebugRemotely", 7, true, "Wait for a program started elsewhere"},
        {"RemotePort", 8, true, "Port the debugger listens on"}}},
  };
  return library;
}

const TypeLibInterface* FindTypeLibInterface(std::string_view name) {
  for (const auto& i : TypeLibrary())
    if (i.name == name) return &i;
  return nullptr;
}

}  // namespace kx::project
