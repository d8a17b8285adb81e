// The task's timer.device requests, made on first use and kept in its
// record: unit 0 for waits and the clock (with the device's interface), and
// unit 5 for entropy. Both share one reply port.
#include "amiga/timer.h"
#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

using namespace amiga;

namespace tamzel {

namespace {

// Either both pointers are set or both are null, so callers need to test only io.
struct Opened {
    MsgPort* port;
    IORequest* io;
};

// Opens `unit` on a new request; on failure frees what it made and returns
// a null request.
Opened open_unit(TaskRecord* rec, ULONG unit, ULONG size) {
    // The record's port is reused when there is one. A new port is only returned, not stored: the
    // caller puts it in the record once its own setup has succeeded.
    auto* port = static_cast<MsgPort*>(rec->timer_port);
    bool made_port = false;
    if (!port) {
        port = static_cast<MsgPort*>(IExec->AllocSysObject(ASOT_PORT, nullptr));
        if (!port) return {nullptr, nullptr};
        made_port = true;
    }
    TagItem tags[3];
    tags[0].ti_Tag = ASOIOR_ReplyPort;
    tags[0].ti_Data = reinterpret_cast<uintptr_t>(port);
    tags[1].ti_Tag = ASOIOR_Size;
    tags[1].ti_Data = size;
    tags[2].ti_Tag = TAG_DONE;
    tags[2].ti_Data = 0;
    auto* io = static_cast<IORequest*>(IExec->AllocSysObjectTags(ASOT_IOREQUEST, tags));
    // OpenDevice returns 0 on success. A request that failed to open is only freed, as there is no
    // device to close.
    if (io && IExec->OpenDevice("timer.device", unit, io, 0) != 0) {
        IExec->FreeSysObject(ASOT_IOREQUEST, io);
        io = nullptr;
    }
    // A port taken from the record may still serve the other request, so only one made in this
    // call is freed.
    if (!io && made_port) IExec->FreeSysObject(ASOT_PORT, port);
    return {io ? port : nullptr, io};
}

// Takes the record's field by reference and clears it, so a second close does nothing and a later
// use opens a new request.
void close_request(void*& request) {
    if (!request) return;
    auto* io = static_cast<IORequest*>(request);
    IExec->CloseDevice(io);
    IExec->FreeSysObject(ASOT_IOREQUEST, io);
    request = nullptr;
}

}  // namespace

namespace rt {
void task_timers_close(TaskRecord* rec) { tamzel_task_timers_close(rec); }

bool task_attached() { return tamzel_task_record() != nullptr; }

IORequest* task_entropy_request() { return tamzel_task_entropy_timer(tamzel_task_record()); }

IORequest* task_wait_request() { return tamzel_task_timer(tamzel_task_record()); }

TimerIFace* task_timer_interface() {
    TaskRecord* rec = tamzel_task_record();
    if (!rec || !tamzel_task_timer(rec)) return nullptr;
    return static_cast<TimerIFace*>(rec->timer_iface);
}
}  // namespace rt

}  // namespace tamzel

using tamzel::TaskRecord;

// Returns the cached request or opens it. The record is written only after every step has worked,
// so a failed attempt leaves it unchanged and the next call tries again.
extern "C" IORequest* tamzel_task_timer(TaskRecord* rec) {
    using tamzel::IExec;
    if (!rec) return nullptr;
    if (rec->timer_request) return static_cast<IORequest*>(rec->timer_request);
    bool had_port = rec->timer_port != nullptr;
    tamzel::Opened o = tamzel::open_unit(rec, UNIT_MICROHZ, TIMEREQUEST_SIZE);
    if (!o.io) return nullptr;
    Interface* iface = IExec->GetInterface(o.io->io_Device, "main", 1, nullptr);
    if (!iface) {
        IExec->CloseDevice(o.io);
        IExec->FreeSysObject(ASOT_IOREQUEST, o.io);
        // open_unit succeeded, so the port is this function's to undo, but only if the record had
        // none before.
        if (!had_port) IExec->FreeSysObject(ASOT_PORT, o.port);
        return nullptr;
    }
    rec->timer_port = o.port;
    rec->timer_request = o.io;
    rec->timer_iface = iface;
    return o.io;
}

// Needs no device interface, so a successful open_unit is enough to fill the record. It may run
// before or after tamzel_task_timer; whichever comes first creates the port.
extern "C" IORequest* tamzel_task_entropy_timer(TaskRecord* rec) {
    if (!rec) return nullptr;
    if (rec->entropy_request) return static_cast<IORequest*>(rec->entropy_request);
    tamzel::Opened o = tamzel::open_unit(rec, UNIT_ENTROPY, ENTROPYREQUEST_SIZE);
    if (!o.io) return nullptr;
    rec->timer_port = o.port;
    rec->entropy_request = o.io;
    return o.io;
}

extern "C" void tamzel_task_timers_close(TaskRecord* rec) {
    using tamzel::IExec;
    if (!rec) return;
    tamzel::close_request(rec->entropy_request);
    // The interface belongs to the opened device, so it is dropped before the request that holds
    // the device open is closed.
    if (rec->timer_iface) IExec->DropInterface(rec->timer_iface);
    rec->timer_iface = nullptr;
    tamzel::close_request(rec->timer_request);
    // The port goes last because both requests name it as their reply port.
    if (rec->timer_port) IExec->FreeSysObject(ASOT_PORT, rec->timer_port);
    rec->timer_port = nullptr;
}
