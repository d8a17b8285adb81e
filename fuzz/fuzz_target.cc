// The registry of fuzz target bodies, shared by the fuzzer program and the
// corpus replay test: each TAMZEL_FUZZ_TARGET adds its body at start-up.
#include "fuzz/fuzz_target.h"

namespace tamzel_fuzz {

namespace {
Registered* registered_head = nullptr;
}  // namespace

Registered::Registered(const char* n, Body b) : name(n), body(b), next(registered_head) { registered_head = this; }

Registered* registered() { return registered_head; }

}  // namespace tamzel_fuzz
