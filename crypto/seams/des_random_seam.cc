// The private random draw of DES keys.
#include "crypto/des/des_random.h"

namespace tamzel::des {

/* Stand-in for the private generator of the default library context until
 * the random library exists: it has no entropy to give, so it fails and no
 * key is made from predictable bytes. */
int draw_private_random(unsigned char*, size_t) { return 0; }

}  // namespace tamzel::des
