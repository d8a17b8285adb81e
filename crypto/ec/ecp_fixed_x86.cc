// The x86-64 fixed-width form: 64-bit limbs, Montgomery rows with MULX and
// the ADCX/ADOX carry chains. Selected by VARNEL_X86_ADX; nothing is built
// on other processors.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <cstdint>

#define TAMZEL_EC_FN __attribute__((target("bmi2,adx")))
#define TAMZEL_EC_LIMB uint64_t
#define TAMZEL_EC_MULX 1
#define TAMZEL_EC_FORM x86_adx
#include "crypto/ec/ecp_fixed_form.h"
#endif
