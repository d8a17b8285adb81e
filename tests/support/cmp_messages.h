// The CMP messages of tests/fixtures/cmp that BouncyCastle made (each kind
// as <name>_pbm.der and <name>_sig.der), and owning wrappers of CMP values.
#ifndef TAMZEL_TESTS_SUPPORT_CMP_MESSAGES_H
#define TAMZEL_TESTS_SUPPORT_CMP_MESSAGES_H

#include "support/cmp_fixtures.h"
#include "varnel/cmp.h"

namespace cmp_test {

using Msg = Owned<VARL_CMP_MSG, VARL_CMP_MSG_release>;

struct BcMessage {
    const char* name;
    int body;
    bool from_server;  // signed by the server, else by the client
};
inline const BcMessage kBcMessages[] = {
    {"ir", VARL_CMP_PKIBODY_IR, false},         {"cr", VARL_CMP_PKIBODY_CR, false},
    {"ip", VARL_CMP_PKIBODY_IP, true},          {"ipenc", VARL_CMP_PKIBODY_IP, true},
    {"certConf", VARL_CMP_PKIBODY_CERTCONF, false}, {"pkiConf", VARL_CMP_PKIBODY_PKICONF, true},
    {"rr", VARL_CMP_PKIBODY_RR, false},         {"rp", VARL_CMP_PKIBODY_RP, true},
    {"genm", VARL_CMP_PKIBODY_GENM, false},     {"genp", VARL_CMP_PKIBODY_GENP, true},
    {"error", VARL_CMP_PKIBODY_ERROR, true},
};

inline Msg fixture_message(const std::string& name) {
    return Msg(decode_all(VARL_CMP_MSG_decode, fixture(name)));
}

}  // namespace cmp_test

#endif
