// The x86-64 fixed-width form, selected by VARNEL_X86_ADX; nothing is
// built on other processors.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include "internal/ecp_fixed_macros_x86.h"
#define TAMZEL_EC_FORM x86_adx
#include "crypto/ec/ecp_fixed_form.h"
#endif
