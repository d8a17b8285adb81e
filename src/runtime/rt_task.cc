// The calling task's record and the interface it attached with, for toolkit
// code that must reach the library through that interface.
#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

namespace tamzel::rt {

TaskRecord* task_record() { return tamzel_task_record(); }

amiga::Interface* task_main_interface() {
    TaskRecord* rec = tamzel_task_record();
    return rec ? rec->main : nullptr;
}

}  // namespace tamzel::rt
