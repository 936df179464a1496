#pragma once
// The automation interfaces of a configuration: IProjectConfigProps (generic
// settings) and IPythonConfigProps (the Python ones). Both are dual: a macro reaches
// the same properties by name through IDispatch.
#include "platform/com/dispatch.h"

// The settable properties of each interface, one row each:
//   X(name, dispatch id, kind, LaunchSettings member, help string)
// The name is the dispatch name too; the help string is the type library's. Each row
// is a get slot and a put slot, in row order. Kinds: Text (BSTR), Flag
// (VARIANT_BOOL), Short (SHORT) and Long (LONG).
#define KX_PROJECT_CONFIG_PROPERTIES(X)                                                     \
  X(BuildArguments, 1, Text, launchCmdLine, "Arguments of the build step")                    \
  X(Outputs, 2, Text, buildOutputs, "Outputs of the build step")                              \
  X(RunInShell, 3, Flag, runInShell, "Run the program in the interactive shell")              \
  X(Use_CGI_Environment, 4, Flag, useCGIEnvironment, "Run the program with a CGI environment") \
  X(ScriptArguments, 5, Text, scriptArgs, "Arguments passed to the script")
// After them IProjectConfigProps has the read-only LaunchOptions (6): the
// interpreter switches the settings imply.

#define KX_PYTHON_CONFIG_PROPERTIES(X)                                                                  \
  X(CommandLine, 1, Text, launchCmdLine, "Startup script")                                               \
  X(CommandLineArguments, 2, Text, launchArgs, "Arguments passed to the interpreter")                    \
  X(AppType, 3, Short, appType, "Kind of program")                                                       \
  X(DontImplyImportSite, 4, Flag, dontImplyImportSite, "Do not import the site module at start-up (-S)") \
  X(UnbufferedBinary, 5, Flag, unbufferedBinary, "Unbuffered binary standard streams (-u)")              \
  X(Verbose, 6, Flag, verbose, "Trace import statements (-v)")                                           \
  X(DebugRemotely, 7, Flag, debugRemotely, "Wait for a program started elsewhere")                       \
  X(RemotePort, 8, Long, listenerPort, "Port the debugger listens on")

// The C++ type of each kind, and the type hints its dispatch members give.
#define KX_CONFIG_PROP_TYPE_Text BSTR
#define KX_CONFIG_PROP_TYPE_Flag VARIANT_BOOL
#define KX_CONFIG_PROP_TYPE_Short SHORT
#define KX_CONFIG_PROP_TYPE_Long LONG
#define KX_CONFIG_PROP_HINTS_Text {}
#define KX_CONFIG_PROP_HINTS_Flag {VT_BOOL}
#define KX_CONFIG_PROP_HINTS_Short {}
#define KX_CONFIG_PROP_HINTS_Long {}

#define KX_CONFIG_PROP_SLOTS(name, id, kind, member, help)       \
  virtual HRESULT get_##name(KX_CONFIG_PROP_TYPE_##kind* pVal) = 0; \
  virtual HRESULT put_##name(KX_CONFIG_PROP_TYPE_##kind newVal) = 0;

struct IProjectConfigProps : IDispatch {
  KX_INTERFACE_ID("9921C1CA-1522-4315-93B4-811E42AEF3A4", IDispatch);
  KX_PROJECT_CONFIG_PROPERTIES(KX_CONFIG_PROP_SLOTS)
  virtual HRESULT get_LaunchOptions(BSTR* pVal) = 0;
};

struct IPythonConfigProps : IDispatch {
  KX_INTERFACE_ID("6480D6CD-E35F-4C15-AEFF-B6DBAFD89B99", IDispatch);
  KX_PYTHON_CONFIG_PROPERTIES(KX_CONFIG_PROP_SLOTS)
};

#undef KX_CONFIG_PROP_SLOTS

// Class ids of the two property pages a Python configuration names.
inline constexpr CLSID CLSID_LaunchPPG = ::kx::com::Guid("832DA5B4-BF91-4B9B-89DA-5FD85DF3FB3B");
inline constexpr CLSID CLSID_CustomPPG = ::kx::com::Guid("8ADC676C-6779-4C3A-AD7D-1790E392A445");
