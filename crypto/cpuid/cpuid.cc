// The processor-capability word of each opener.
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/services.h"
#include "internal/x86cap.h"
#include "internal/init_impl.h"
#include "internal/runtime.h"

namespace {
// Set by the base initialisation from the processor probe.
TAMZEL_CELL(uint32_t, VARNEL_ppccap, VARNEL_PPC_FPU);

constexpr uint32_t kNoFpuFamily = 8;
constexpr uint32_t kAltivecUnit = 1;
}  // namespace

extern "C" {

uint32_t varl_ppccap(void) { return *VARNEL_ppccap; }

void varl_ppccap_set(uint32_t word) { *VARNEL_ppccap = word; }

uint32_t varl_ppccap_compute(uint32_t family, uint32_t vector_unit, uint32_t exec_version, uint32_t exec_revision) {
    uint32_t w = 0;
    if (family != kNoFpuFamily) w |= VARNEL_PPC_FPU;
    if (family == 5 || family == 7) w |= VARNEL_PPC_FAMILY57;
    bool exec_ok = exec_version > 51 || (exec_version == 51 && exec_revision >= 12);
    if (vector_unit == kAltivecUnit && exec_ok) w |= VARNEL_PPC_ALTIVEC;
    return w;  // the POWER8 crypto bit never appears on this system
}

}  // extern "C"

namespace tamzel::init {

// The base initialisation asks exec for the processor family and vector unit;
// on x86-64 the bits of the host's own probe join them.
void processor_probe() {
    amiga::ULONG family = 0, vector_unit = 0;
    const amiga::TagItem tags[] = {{amiga::GCIT_Family, reinterpret_cast<uintptr_t>(&family)},
                                   {amiga::GCIT_VectorUnit, reinterpret_cast<uintptr_t>(&vector_unit)},
                                   {amiga::TAG_DONE, 0}};
    IExec->GetCPUInfoTags(tags);
    varl_ppccap_set(varl_ppccap_compute(family, vector_unit, SysBase->lib_Version, SysBase->lib_Revision) |
                    varl_x86cap_probe());
}

}  // namespace tamzel::init
