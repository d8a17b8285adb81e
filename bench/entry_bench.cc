// The cost of one call through interface "main" (data switch and back).
#include <benchmark/benchmark.h>

#include "amiga/exec.h"
#include "internal/slot_table.h"
#include "tamzel/tamzel.h"

namespace {

void BM_RetiredSlot(benchmark::State& state) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    amiga::Library* base = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, 5);
    amiga::Interface* main = amiga::extended(base)->IMain;
    auto fn = reinterpret_cast<uint32_t (*)(amiga::Interface*)>(main->Vectors[tamzel::slot::kRetired[0].first]);
    for (auto _ : state) benchmark::DoNotOptimize(fn(main));
    exec->CloseLibrary(base);
}
BENCHMARK(BM_RetiredSlot);

}  // namespace
