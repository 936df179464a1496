/*
 * Describes the browse interfaces as one constant table and looks them up by name. TypeLibrary
 * builds the table on first use, taking the configuration properties from shared macro lists so
 * that names, ids and help texts have one source. FindTypeLibInterface searches that same table.
 */
#include "project/model/type_library.h"

#include "project/launch/config_props.h"

namespace kx::project {

// A settable property of a configuration's property table.
#define KX_TYPELIB_SETTABLE(name, id, kind, member, help) {#name, id, true, help},

// Built once and kept until the program ends, so references and pointers into it stay valid. Rows
// made by the macro are all settable; the read-only LaunchOptions is therefore written out by
// hand.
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
       {KX_PROJECT_CONFIG_PROPERTIES(KX_TYPELIB_SETTABLE)  //
        {"LaunchOptions", 6, false, "Interpreter switches the settings imply"}}},
      {"IPythonConfigProps", {KX_PYTHON_CONFIG_PROPERTIES(KX_TYPELIB_SETTABLE)}},
  };
  return library;
}

#undef KX_TYPELIB_SETTABLE

// The name must match exactly, including case.
const TypeLibInterface* FindTypeLibInterface(std::string_view name) {
  for (const auto& i : TypeLibrary())
    if (i.name == name) return &i;
  return nullptr;
}

}  // namespace kx::project
