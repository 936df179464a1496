/*
 * Supplies the plain data that the interface headers pass around: forward declarations, tagged
 * unions, masks and records. Information records pair a mask of valid members with the members
 * themselves, so a request names fields with a set of flags and the reply uses the same flags to
 * say what it filled. The records have no constructors or destructors, so strings and interface
 * pointers in them are raw, and whoever receives a filled record must free and release them by
 * hand.
 */
#pragma once
// Records, enumerations and flag values shared by the debugger contracts.
// Only the fields and flags this system reads or writes carry meaning here; the
// records keep their usual field order so that code written against the contracts
// reads naturally.
#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/types.h"

// Declaring the interfaces without defining them lets the records and signatures hold pointers to
// them while the headers stay free of include cycles. These types are incomplete here, so nothing
// in this header can call through such a pointer or hold one by value.
struct IDebugBoundBreakpoint2;
struct IDebugBreakpointRequest2;
struct IDebugBreakpointResolution2;
struct IDebugCodeContext2;
struct IDebugDocument2;
struct IDebugDocumentContext2;
struct IDebugDocumentPosition2;
struct IDebugEngine2;
struct IDebugEvent2;
struct IDebugEventCallback2;
struct IDebugExpression2;
struct IDebugExpressionContext2;
struct IDebugMemoryContext2;
struct IDebugModule2;
struct IDebugPendingBreakpoint2;
struct IDebugPort2;
struct IDebugPortNotify2;
struct IDebugProcess2;
struct IDebugProgram2;
struct IDebugProgramNode2;
struct IDebugProperty2;
struct IDebugReference2;
struct IDebugStackFrame2;
struct IDebugThread2;
struct IEnumDebugBoundBreakpoints2;
struct IEnumDebugCodeContexts2;
struct IEnumDebugErrorBreakpoints2;
struct IEnumDebugFrameInfo2;
struct IEnumDebugPrograms2;
struct IEnumDebugPropertyInfo2;
struct IEnumDebugThreads2;
// Contracts that appear only in the signatures of members nobody here calls.
struct IDebugCoreServer2;
struct IDebugDisassemblyStream2;
struct IDebugENCUpdate;
struct IDebugLogicalThread2;
struct IDebugMemoryBytes2;
struct IDebugPortRequest2;
struct IDebugPortSupplier2;
struct IEnumCodePaths2;
struct IEnumDebugModules2;
struct IEnumDebugPorts2;
struct IEnumDebugProcesses2;

using UINT64 = std::uint64_t;

// ---- events -----------------------------------------------------------------

// Attributes passed with every event.
enum : DWORD {
  // Zero cannot be tested with a bitwise and; an event is asynchronous when the EVENT_SYNCHRONOUS
  // bit is clear.
  EVENT_ASYNCHRONOUS = 0x0,
  EVENT_SYNCHRONOUS = 0x1,
  EVENT_STOPPING = 0x2,
  // Shares its value with EVENT_STOPPING because an asynchronous stop is just the stopping bit
  // alone; the synchronous stop adds bit 0x1, giving 0x1 | 0x2 = 0x3.
  EVENT_ASYNC_STOP = 0x2,
  EVENT_SYNC_STOP = 0x3,
};

enum ATTACH_REASON : DWORD {
  ATTACH_REASON_LAUNCH = 1,
  ATTACH_REASON_USER = 2,
  ATTACH_REASON_AUTO = 3,
};

// ---- programs and threads ---------------------------------------------------

enum GETHOSTNAME_TYPE : DWORD {
  GHN_FRIENDLY_NAME = 0,
  GHN_FILE_NAME = 1,
};

// The tag for AD_PROCESS_ID. The system kind is 0, so a zero-filled identifier reads as system
// process id 0 rather than as unset.
enum : DWORD {
  AD_PROCESS_ID_SYSTEM = 0,
  AD_PROCESS_ID_GUID = 1,
};

struct AD_PROCESS_ID {
  DWORD ProcessIdType;
  // The members overlap, so ProcessIdType decides which may be read: dwProcessId for
  // AD_PROCESS_ID_SYSTEM, guidProcessId for AD_PROCESS_ID_GUID. Comparing two identifiers means
  // comparing the tags first and then just the selected member, since the rest of the GUID-sized
  // space may be unset.
  union {
    DWORD dwProcessId;
    GUID guidProcessId;
    DWORD dwUnused;
  } ProcessId;
};

enum STEPKIND : DWORD {
  STEP_INTO = 0,
  STEP_OVER = 1,
  STEP_OUT = 2,
  STEP_BACKWARDS = 3,
};

enum STEPUNIT : DWORD {
  STEP_STATEMENT = 0,
  STEP_LINE = 1,
  STEP_INSTRUCTION = 2,
};

using THREADPROPERTY_FIELDS = DWORD;
// Single bits that can be combined: TPF_ID | TPF_NAME is 0x11 and asks for dwThreadId and
// bstrName.
enum : DWORD {
  TPF_ID = 0x1,
  TPF_SUSPENDCOUNT = 0x2,
  TPF_STATE = 0x4,
  TPF_PRIORITY = 0x8,
  TPF_NAME = 0x10,
  TPF_LOCATION = 0x20,
  TPF_ALLFIELDS = 0xffffffff,
};

struct THREADPROPERTIES {
  // Says which members below hold values; a string whose bit is clear must be neither read nor
  // freed.
  THREADPROPERTY_FIELDS dwFields;
  DWORD dwThreadId;
  DWORD dwSuspendCount;
  DWORD dwThreadState;
  BSTR bstrPriority;
  BSTR bstrName;
  BSTR bstrLocation;
};

// ---- documents and positions ------------------------------------------------

// Zero-based line and column.
struct TEXT_POSITION {
  DWORD dwLine;
  DWORD dwColumn;
};

enum GETNAME_TYPE : DWORD {
  GN_NAME = 0,
  GN_FILENAME = 1,
  GN_BASENAME = 2,
  GN_MONIKERNAME = 3,
  GN_URL = 4,
  GN_TITLE = 5,
  GN_STARTPAGEURL = 6,
};

using CONTEXT_INFO_FIELDS = DWORD;
struct CONTEXT_INFO {
  CONTEXT_INFO_FIELDS dwFields;
  BSTR bstrAddress;
  BSTR bstrAddressOffset;
  BSTR bstrAddressAbsolute;
  BSTR bstrModuleUrl;
  BSTR bstrFunction;
  TEXT_POSITION posFunctionOffset;
};

// These are consecutive codes, not bits, although they are written in hex: 0x3 means greater-than,
// not CONTEXT_EQUAL | CONTEXT_LESS_THAN. Compare whole values, as in a switch.
enum CONTEXT_COMPARE : DWORD {
  CONTEXT_EQUAL = 0x1,
  CONTEXT_LESS_THAN = 0x2,
  CONTEXT_GREATER_THAN = 0x3,
  CONTEXT_LESS_THAN_OR_EQUAL = 0x4,
  CONTEXT_GREATER_THAN_OR_EQUAL = 0x5,
  CONTEXT_SAME_SCOPE = 0x6,
  CONTEXT_SAME_FUNCTION = 0x7,
  CONTEXT_SAME_MODULE = 0x8,
  CONTEXT_SAME_PROCESS = 0x9,
};

// A separate numbering from CONTEXT_COMPARE: 0x4 means same document here but less-than-or-equal
// there, so the two must not be converted into one another.
enum DOCCONTEXT_COMPARE : DWORD {
  DOCCONTEXT_EQUAL = 0x1,
  DOCCONTEXT_LESS_THAN = 0x2,
  DOCCONTEXT_GREATER_THAN = 0x3,
  DOCCONTEXT_SAME_DOCUMENT = 0x4,
};

// ---- stack frames -----------------------------------------------------------

using FRAMEINFO_FLAGS = DWORD;
// Bits up to FIF_DEBUG_MODULEP ask for members of FRAMEINFO, while those from 0x1000 up shape the
// text of m_bstrFuncName. FIF_FUNCNAME | FIF_FUNCNAME_ARGS, 0x4001, asks for the name with
// arguments written into it; FIF_ARGS instead asks for them in m_bstrArgs.
enum : DWORD {
  FIF_FUNCNAME = 0x1,
  FIF_RETURNTYPE = 0x2,
  FIF_ARGS = 0x4,
  FIF_LANGUAGE = 0x8,
  FIF_MODULE = 0x10,
  FIF_STACKRANGE = 0x20,
  FIF_FRAME = 0x40,
  FIF_DEBUGINFO = 0x80,
  FIF_STALECODE = 0x100,
  FIF_DEBUG_MODULEP = 0x400,
  // How the function-name text is composed.
  FIF_FUNCNAME_FORMAT = 0x1000,
  FIF_FUNCNAME_RETURNTYPE = 0x2000,
  FIF_FUNCNAME_ARGS = 0x4000,
  FIF_FUNCNAME_LANGUAGE = 0x8000,
  FIF_FUNCNAME_MODULE = 0x10000,
  FIF_FUNCNAME_LINES = 0x20000,
  FIF_FUNCNAME_OFFSET = 0x40000,
};

struct FRAMEINFO {
  // Filled by the frame's side with the bits it honoured. One bit can cover two members:
  // FIF_STACKRANGE validates m_addrMin and m_addrMax together.
  FRAMEINFO_FLAGS m_dwValidFields;
  BSTR m_bstrFuncName;
  BSTR m_bstrReturnType;
  BSTR m_bstrArgs;
  BSTR m_bstrLanguage;
  BSTR m_bstrModule;
  UINT64 m_addrMin;
  UINT64 m_addrMax;
  // A reference that the receiver releases, valid with FIF_FRAME; it is how a list of records
  // leads back to live frames.
  IDebugStackFrame2* m_pFrame;
  IDebugModule2* m_pModule;
  BOOL m_fHasDebugInfo;
  BOOL m_fStaleCode;
};

// ---- properties and expressions --------------------------------------------

using DEBUGPROP_INFO_FLAGS = DWORD;
enum : DWORD {
  DEBUGPROP_INFO_FULLNAME = 0x1,
  DEBUGPROP_INFO_NAME = 0x2,
  DEBUGPROP_INFO_TYPE = 0x4,
  DEBUGPROP_INFO_VALUE = 0x8,
  DEBUGPROP_INFO_ATTRIB = 0x10,
  DEBUGPROP_INFO_PROP = 0x20,
  DEBUGPROP_INFO_VALUE_AUTOEXPAND = 0x10000,
  DEBUGPROP_INFO_NONE = 0x0,
  // The union of the five bits above it, 0x1 | 0x2 | 0x4 | 0x8 | 0x10 = 0x1f. DEBUGPROP_INFO_PROP
  // (0x20) is outside it, so a caller that wants pProperty for expanding a value has to add that
  // bit.
  DEBUGPROP_INFO_STANDARD = 0x1f,
  DEBUGPROP_INFO_ALL = 0xffffffff,
};

using DBG_ATTRIB_FLAGS = UINT64;
// The attribute type is 64 bits wide, so these are typed constants rather than members of a DWORD
// enum, which would cap them at 32 bits. Being inline, they can sit in a header included from many
// sources.
inline constexpr DBG_ATTRIB_FLAGS DBG_ATTRIB_NONE = 0x0;
inline constexpr DBG_ATTRIB_FLAGS DBG_ATTRIB_OBJ_IS_EXPANDABLE = 0x1;
inline constexpr DBG_ATTRIB_FLAGS DBG_ATTRIB_VALUE_READONLY = 0x10;
inline constexpr DBG_ATTRIB_FLAGS DBG_ATTRIB_VALUE_ERROR = 0x20;

struct DEBUG_PROPERTY_INFO {
  // The bits correspond to the members below; DEBUGPROP_INFO_ATTRIB covers dwAttrib, so a clear
  // bit there means the expandable flag is unknown, not false.
  DEBUGPROP_INFO_FLAGS dwFields;
  BSTR bstrFullName;
  BSTR bstrName;
  BSTR bstrType;
  BSTR bstrValue;
  IDebugProperty2* pProperty;
  DBG_ATTRIB_FLAGS dwAttrib;
};

using PARSEFLAGS = DWORD;
enum : DWORD {
  PARSE_EXPRESSION = 0x1,
  PARSE_FUNCTION_AS_ADDRESS = 0x2,
};

using EVALFLAGS = DWORD;
// Separate bits that restrict or permit effects of an evaluation and may be combined:
// EVAL_NOSIDEEFFECTS | EVAL_NOFUNCEVAL is 0x84.
enum : DWORD {
  EVAL_RETURNVALUE = 0x2,
  EVAL_NOSIDEEFFECTS = 0x4,
  EVAL_ALLOWBPS = 0x8,
  EVAL_ALLOWERRORREPORT = 0x10,
  EVAL_FUNCTION_AS_ADDRESS = 0x40,
  EVAL_NOFUNCEVAL = 0x80,
  EVAL_NOEVENTS = 0x1000,
};

// ---- breakpoints ------------------------------------------------------------

using BP_LOCATION_TYPE = DWORD;
// Two parts in one value: the low 16 bits number the kind of location and the high part says code
// or data. A code breakpoint on a file line is 0x10000 | 0x1 = 0x10001. The low part counts upward
// rather than using bits, so BPLT_CONTEXT (3) has the bits of both 1 and 2; compare the whole
// value instead of testing a bit.
enum : DWORD {
  BPLT_NONE = 0x00000000,
  BPLT_FILE_LINE = 0x00000001,
  BPLT_FUNC_OFFSET = 0x00000002,
  BPLT_CONTEXT = 0x00000003,
  BPLT_STRING = 0x00000004,
  BPLT_ADDRESS = 0x00000005,
  BPLT_RESOLUTION = 0x00000006,
  BPLT_CODE = 0x00010000,
  BPLT_DATA = 0x00020000,
  BPLT_CODE_FILE_LINE = BPLT_CODE | BPLT_FILE_LINE,
  BPLT_CODE_FUNC_OFFSET = BPLT_CODE | BPLT_FUNC_OFFSET,
  BPLT_CODE_CONTEXT = BPLT_CODE | BPLT_CONTEXT,
  BPLT_CODE_STRING = BPLT_CODE | BPLT_STRING,
  BPLT_CODE_ADDRESS = BPLT_CODE | BPLT_ADDRESS,
  BPLT_DATA_STRING = BPLT_DATA | BPLT_STRING,
};

using BPREQI_FIELDS = DWORD;
// Chooses members of BP_REQUEST_INFO, for example BPREQI_BPLOCATION | BPREQI_CONDITION, 0x81, for
// where to stop and on what condition.
enum : DWORD {
  BPREQI_BPLOCATION = 0x1,
  BPREQI_LANGUAGE = 0x2,
  BPREQI_PROGRAM = 0x4,
  BPREQI_PROGRAMNAME = 0x8,
  BPREQI_THREAD = 0x10,
  BPREQI_THREADNAME = 0x20,
  BPREQI_PASSCOUNT = 0x40,
  BPREQI_CONDITION = 0x80,
  BPREQI_FLAGS = 0x100,
  BPREQI_ALLFIELDS = 0xffffffff,
};

// WHEN_TRUE stops when the condition's value is true, WHEN_CHANGED when its value differs from the
// previous evaluation, so the latter obliges the engine to remember a value between hits.
enum BP_COND_STYLE : DWORD {
  BP_COND_NONE = 0,
  BP_COND_WHEN_TRUE = 1,
  BP_COND_WHEN_CHANGED = 2,
};

struct BP_CONDITION {
  IDebugThread2* pThread;
  BP_COND_STYLE styleCondition;
  BSTR bstrContext;
  BSTR bstrCondition;
  UINT nRadix;
};

// With a pass count of 5, EQUAL stops on hit 5 alone, EQUAL_OR_GREATER on hits 5, 6, 7 and so on,
// and MOD on hits 5, 10, 15. A modulus of zero has to be excluded before dividing.
enum BP_PASSCOUNT_STYLE : DWORD {
  BP_PASSCOUNT_NONE = 0,
  BP_PASSCOUNT_EQUAL = 1,
  BP_PASSCOUNT_EQUAL_OR_GREATER = 2,
  BP_PASSCOUNT_MOD = 3,
};

struct BP_PASSCOUNT {
  DWORD dwPassCount;
  BP_PASSCOUNT_STYLE stylePassCount;
};

struct BP_LOCATION_CODE_FILE_LINE {
  BSTR bstrContext;
  IDebugDocumentPosition2* pDocPos;
};

// The other location kinds are never bound by this engine; they share the space.
struct BP_LOCATION {
  BP_LOCATION_TYPE bpLocationType;
  // bpLocationType decides how this space is read; the file-line view is meaningful just for the
  // file-line kind, and under another kind its pointers would be something else's data.
  union {
    BP_LOCATION_CODE_FILE_LINE bplocCodeFileLine;
    // Four pointers keep the union wider than the two-pointer file-line record, 32 bytes against
    // 16 in a 64-bit build, so a writer that fills a larger location kind stays inside the record.
    struct {
      void* unused1;
      void* unused2;
      void* unused3;
      void* unused4;
    } bplocOther;
  } bpLocation;
};

using BP_FLAGS = DWORD;

struct BP_REQUEST_INFO {
  // The member bpLocation may be read when BPREQI_BPLOCATION is set here, and only then does its
  // own type tag have meaning.
  BPREQI_FIELDS dwFields;
  GUID guidLanguage;
  BP_LOCATION bpLocation;
  IDebugProgram2* pProgram;
  BSTR bstrProgramName;
  IDebugThread2* pThread;
  BSTR bstrThreadName;
  BP_CONDITION bpCondition;
  BP_PASSCOUNT bpPassCount;
  BP_FLAGS dwFlags;
};

enum BP_TYPE : DWORD {
  BPT_NONE = 0,
  BPT_CODE = 1,
  BPT_DATA = 2,
  BPT_SPECIAL = 3,
};

using BPRESI_FIELDS = DWORD;
enum : DWORD {
  BPRESI_BPRESLOCATION = 0x1,
  BPRESI_PROGRAM = 0x2,
  BPRESI_THREAD = 0x4,
  BPRESI_ALLFIELDS = 0xffffffff,
};

struct BP_RESOLUTION_CODE {
  IDebugCodeContext2* pCodeContext;
};

struct BP_RESOLUTION_LOCATION {
  BP_TYPE bpType;
  // bpType is the tag: bpresCode applies to BPT_CODE. As in BP_LOCATION, the four-pointer
  // alternative sets the size, here well beyond the single code-context pointer.
  union {
    BP_RESOLUTION_CODE bpresCode;
    struct {
      void* unused1;
      void* unused2;
      void* unused3;
      void* unused4;
    } bpresOther;
  } bpResLocation;
};

struct BP_RESOLUTION_INFO {
  BP_RESOLUTION_LOCATION bpResLocation;
  IDebugProgram2* pProgram;
  IDebugThread2* pThread;
  // The mask comes last in this record, whereas BP_REQUEST_INFO starts with it, so positional
  // initialization copied from that one would put values in the wrong members.
  BPRESI_FIELDS dwFields;
};

enum BP_STATE : DWORD {
  BPS_NONE = 0,
  BPS_DELETED = 1,
  BPS_DISABLED = 2,
  BPS_ENABLED = 3,
};

// Uses the same numbers as BP_STATE but is a distinct type, because a pending breakpoint and the
// ones bound from it are enabled or deleted separately.
enum PENDING_BP_STATE : DWORD {
  PBPS_NONE = 0,
  PBPS_DELETED = 1,
  PBPS_DISABLED = 2,
  PBPS_ENABLED = 3,
};

struct PENDING_BP_STATE_INFO {
  PENDING_BP_STATE state;
  DWORD flags;
};

enum BP_ERROR_TYPE : DWORD {
  BPET_NONE = 0,
  // Has all 32 bits set, so it matches whatever error kind a filter is masked against.
  BPET_ALL = 0xffffffff,
};

// ---- exceptions (never set by this engine) ---------------------------------

struct EXCEPTION_INFO {
  IDebugProgram2* pProgram;
  BSTR bstrProgramName;
  BSTR bstrExceptionName;
  DWORD dwCode;
  DWORD dwState;
  GUID guidType;
};

// ---- machines and ports -----------------------------------------------------

using MACHINE_INFO_FIELDS = DWORD;
struct MACHINE_INFO {
  // Same role as dwFields in the other records, under a different name.
  MACHINE_INFO_FIELDS Fields;
  BSTR bstrName;
  DWORD Flags;
};
