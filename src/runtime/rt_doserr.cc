// DOS error codes as the runtime's error numbers.
#include <iterator>
#include <utility>

#include "internal/runtime.h"

namespace {

using namespace tamzel::rt;

constexpr std::pair<int32_t, int32_t> kDosErrors[] = {
    {103, kENOMEM},       // no free store
    {105, kENOMEM},       // task table full
    {114, kEINVAL},       // bad template
    {115, kEINVAL},       // bad number
    {116, kEINVAL},       // required argument missing
    {117, kEINVAL},       // key needs argument
    {118, kEINVAL},       // too many arguments
    {119, kEINVAL},       // unmatched quotes
    {120, kENAMETOOLONG}, // line too long
    {121, kENOEXEC},      // file not an object module
    {202, kEBUSY},        // object in use
    {203, kEEXIST},       // object exists
    {204, kENOENT},       // directory not found
    {205, kENOENT},       // object not found
    {206, kEINVAL},       // bad stream name
    {207, kEFBIG},        // object too large
    {209, kENOSYS},       // action not known
    {210, kEINVAL},       // invalid component name
    {211, kEBADF},        // invalid lock
    {212, kEFTYPE},       // object of wrong type
    {213, kEROFS},        // disk not validated
    {214, kEROFS},        // disk write-protected
    {215, kEXDEV},        // rename across devices
    {216, kENOTEMPTY},    // directory not empty
    {217, kENAMETOOLONG}, // too many levels
    {218, kENXIO},        // device not mounted
    {220, kENAMETOOLONG}, // comment too big
    {221, kENOSPC},       // disk full
    {222, kEACCES},       // delete-protected
    {223, kEACCES},       // write-protected
    {224, kEACCES},       // read-protected
    {225, kEFTYPE},       // not a DOS disk
    {226, kEACCES},       // no disk
    {233, kEFTYPE},       // is a soft link
    {235, kENOEXEC},      // bad hunk
    {236, kENOSYS},       // not implemented
    {241, kEACCES},       // lock collision
    {304, kEINTR},        // break
    {305, kENOEXEC},      // not executable
};
static_assert(std::size(kDosErrors) == 39);

}  // namespace

extern "C" int32_t tamzel_dos_error_to_errno(int32_t dos_error) {
    for (auto [dos, e] : kDosErrors)
        if (dos == dos_error) return e;
    return kEIO;
}
