/* A plain C client of the test widget: it knows nothing of our C++ headers, only the
   standard binary layout (vtable slot order, BSTR length prefix, VARIANT and
   DISPPARAMS fields). */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Drives a widget object from C through hand-declared mirrors of its binary layout and writes the
   outcomes into a CResults for the caller to judge. kx_c_exercise_widget records the VARIANT
   offsets, calls Sub and Greet by vtable slot, then repeats Sub through Invoke and asks for a
   second interface. GetIDsOfNames must run before Invoke, which uses the DISPID it stored. Nothing
   is asserted here, and the return value is 0 whatever the calls report. */
typedef struct { uint32_t Data1; uint16_t Data2, Data3; uint8_t Data4[8]; } CGuid;
typedef uint16_t CChar;

typedef struct CVariant {
  /* The type tag and three reserved words fill 8 bytes, which puts the union at offset 8. */
  uint16_t vt, r1, r2, r3;
  union {
    int32_t lVal;
    double dblVal;
    CChar* bstrVal;
    /* The two pointers are the widest member, so they set the size of the union on a 64-bit
       target. */
    struct { void* pvRecord; void* pRecInfo; } rec;
  } u;
} CVariant;

typedef struct {
  CVariant* rgvarg;
  int32_t* rgdispidNamedArgs;
  uint32_t cArgs, cNamedArgs;
} CDispParams;

/* Slot position is the contract: three IUnknown entries, four of IDispatch, then the widget's own.
   Moving or inserting one makes a call land in the wrong function. */
typedef struct CWidgetVtbl {
  int32_t (*QueryInterface)(void* self, const CGuid* riid, void** ppv);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  int32_t (*GetTypeInfoCount)(void* self, uint32_t* count);
  int32_t (*GetTypeInfo)(void* self, uint32_t i, uint32_t lcid, void** info);
  int32_t (*GetIDsOfNames)(void* self, const CGuid* riid, CChar** names, uint32_t n, uint32_t lcid, int32_t* ids);
  int32_t (*Invoke)(void* self, int32_t id, const CGuid* riid, uint32_t lcid, uint16_t flags, CDispParams* params,
                    CVariant* result, void* excep, uint32_t* argErr);
  int32_t (*Sub)(void* self, int32_t a, int32_t b, int32_t* diff);
  int32_t (*Greet)(void* self, CChar* name, CChar** greeting);
} CWidgetVtbl;

typedef struct { const CWidgetVtbl* lpVtbl; } CWidget;

struct CResults {
  int32_t sub_hr, diff;
  int32_t greet_hr;
  uint32_t greet_bytes;
  CChar greet_text[32];
  int32_t ids_hr, dispid;
  int32_t invoke_hr;
  uint16_t result_vt;
  int32_t result_value;
  uint32_t typeinfo_count;
  int32_t qi_hr;
  int same_pointer;
  size_t variant_size, variant_union_offset, record_info_offset;
};

void SysFreeString(CChar* b);

int kx_c_exercise_widget(void* obj, const CGuid* iid_dispatch, struct CResults* r) {
  CWidget* w = (CWidget*)obj;
  const CGuid null_iid = {0, 0, 0, {0}};
  /* A BSTR built by hand: byte count, characters, NUL. */
  struct { uint32_t bytes; CChar chars[4]; } name = {6, {'a', 'd', 'a', 0}};
  CChar* greeting = NULL;
  /* The odd casing checks that the name lookup ignores case. */
  CChar sub_name[] = {'s', 'U', 'b', 0};
  CChar* names[1] = {sub_name};
  CVariant args[2];
  CVariant result;
  CDispParams params;
  void* disp = NULL;
  uint32_t err = 0;

  r->variant_size = sizeof(CVariant);
  r->variant_union_offset = offsetof(CVariant, u);
  r->record_info_offset = offsetof(CVariant, u.rec.pRecInfo);

  r->sub_hr = w->lpVtbl->Sub(w, 50, 8, &r->diff);
  /* The argument points at the characters, so the hand-written count of 6 lies directly in front
     of it as in a real BSTR. */
  r->greet_hr = w->lpVtbl->Greet(w, name.chars, &greeting);
  if (greeting) {
    r->greet_bytes = ((uint32_t*)greeting)[-1];
    /* The copy is capped at the 64 bytes of greet_text and leaves out the terminator. */
    memcpy(r->greet_text, greeting, r->greet_bytes < sizeof r->greet_text ? r->greet_bytes : sizeof r->greet_text);
    SysFreeString(greeting);
  }
  r->ids_hr = w->lpVtbl->GetIDsOfNames(w, &null_iid, names, 1, 0, &r->dispid);

  /* Sub(20, 5) late-bound: arguments last-first. */
  memset(args, 0, sizeof args);
  args[0].vt = 3; args[0].u.lVal = 5;   /* VT_I4 */
  args[1].vt = 3; args[1].u.lVal = 20;
  params.rgvarg = args;
  params.rgdispidNamedArgs = NULL;
  params.cArgs = 2;
  params.cNamedArgs = 0;
  memset(&result, 0, sizeof result);
  r->invoke_hr = w->lpVtbl->Invoke(w, r->dispid, &null_iid, 0, 1 /* DISPATCH_METHOD */, &params, &result, NULL, &err);
  r->result_vt = result.vt;
  r->result_value = result.u.lVal;
  w->lpVtbl->GetTypeInfoCount(w, &r->typeinfo_count);

  r->qi_hr = w->lpVtbl->QueryInterface(w, iid_dispatch, &disp);
  r->same_pointer = disp == obj;
  /* QueryInterface added a reference for disp, and it is given back here. */
  if (disp) ((CWidget*)disp)->lpVtbl->Release(disp);
  return 0;
}
