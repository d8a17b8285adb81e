/* Every public header of the classic ciphers compiles as C. */
#include "varnel/blowfish.h"
#include "varnel/des.h"
#include "varnel/idea.h"
#include "varnel/mdc2.h"
#include "varnel/rc2.h"
#include "varnel/rc4.h"
#include "varnel/rc5.h"

int tamzel_classic_headers_sizes(void);
int tamzel_classic_headers_sizes(void) {
    return (int)(sizeof(DES_SCHED) + sizeof(BF_SCHED) + sizeof(IDEA_SCHED) + sizeof(MDC2_STATE) +
                 sizeof(RC2_SCHED) + sizeof(RC4_STATE) + sizeof(RC5_32_SCHED));
}
