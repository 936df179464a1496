// The records of our type library (1.0), registered while this library is loaded so
// that GetRecordInfoFromGuids finds them as it would in the embedded type library.
#include "platform/com/recordinfo.h"
#include "requester/irequester.h"

namespace {

// As a namespace-scope object this is constructed when the library loads and destroyed when it
// unloads. Sizes come from the compiled structs, but the field lists are kept by hand: a member
// added to a struct needs its entry here too. The variant types matter for ownership, because
// clearing or copying a record treats VT_BSTR fields as owned strings and an unlisted one would be
// passed over. COMFrame refers to COMSubFrame by GUID for its data member, so that record must
// stay registered as well.
const kx::com::TypeLibraryRegistration kTypeLibrary{
    LIBID_KXREQUESTERLib,
    1,
    0,
    {
        kx::com::RecordType{GUID_COMPropertyInfo,
                            "COMPropertyInfo",
                            sizeof(COMPropertyInfo),
                            {KX_RECORD_FIELD(COMPropertyInfo, name, VT_BSTR),
                             KX_RECORD_FIELD(COMPropertyInfo, fullname, VT_BSTR),
                             KX_RECORD_FIELD(COMPropertyInfo, PropValue, VT_BSTR),
                             KX_RECORD_FIELD(COMPropertyInfo, PropType, VT_BSTR),
                             KX_RECORD_FIELD(COMPropertyInfo, hasChildren, VT_BOOL)}},
        kx::com::RecordType{GUID_COMSubFrame,
                            "COMSubFrame",
                            sizeof(COMSubFrame),
                            {KX_RECORD_FIELD(COMSubFrame, file, VT_BSTR),
                             KX_RECORD_FIELD(COMSubFrame, lineno, VT_I4),
                             KX_RECORD_FIELD(COMSubFrame, where, VT_BSTR)}},
        kx::com::RecordType{GUID_COMFrame,
                            "COMFrame",
                            sizeof(COMFrame),
                            {KX_RECORD_FIELD(COMFrame, file, VT_BSTR),
                             KX_RECORD_FIELD(COMFrame, lineno, VT_I4),
                             KX_RECORD_FIELD(COMFrame, where, VT_BSTR),
                             KX_RECORD_NESTED(COMFrame, data, GUID_COMSubFrame)}},
    }};

}  // namespace
