// What the time-stamp files share inside their folder.
#ifndef TAMZEL_CRYPTO_TS_TS_LOCAL_H
#define TAMZEL_CRYPTO_TS_TS_LOCAL_H

#include "internal/err.h"
#include "varnel/ts.h"

#define TS_FAIL(reason) VARL_RAISE(ERR_LIB_TS, reason)

namespace tamzel::ts {

// Names of digests and objects are written into buffers of this size.
constexpr int kNameSize = 50;

// The failure bits of a status in the order they are reported: the name a
// verifier reports and the text the printer writes.
struct FailureBit {
    int bit;
    const char* name;
    const char* text;
};
inline constexpr FailureBit kFailureBits[] = {
    {TS_FAIL_BAD_ALG, "badAlg", "unrecognized or unsupported algorithm identifier"},
    {TS_FAIL_BAD_REQUEST, "badRequest", "transaction not permitted or supported"},
    {TS_FAIL_BAD_DATA_FORMAT, "badDataFormat", "the data submitted has the wrong format"},
    {TS_FAIL_TIME_NOT_AVAILABLE, "timeNotAvailable", "the TSA's time source is not available"},
    {TS_FAIL_UNACCEPTED_POLICY, "unacceptedPolicy", "the requested TSA policy is not supported by the TSA"},
    {TS_FAIL_UNACCEPTED_EXTENSION, "unacceptedExtension", "the requested extension is not supported by the TSA"},
    {TS_FAIL_ADD_INFO_NOT_AVAILABLE, "addInfoNotAvailable",
     "the additional information requested could not be understood or is not available"},
    {TS_FAIL_SYSTEM_FAILURE, "systemFailure", "the request cannot be handled due to system failure"},
};

}  // namespace tamzel::ts

#endif
