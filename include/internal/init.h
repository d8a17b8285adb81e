/* Library initialisation inside the library: thread-stop handlers run when
 * a task detaches, when a library context is freed, or at clean-up. */
#ifndef TAMZEL_INTERNAL_INIT_H
#define TAMZEL_INTERNAL_INIT_H

#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*varl_thread_stop_fn)(void* argument);

/* Registers a handler for the calling task; handlers run newest first. */
int varl_thread_stop_handler_add(const void* owner, void* argument, varl_thread_stop_fn handler);
/* Runs the calling task's handlers whose argument is `ctx`. */
void varl_thread_stop_for_context(VARL_LIBRARY_CONTEXT* ctx);
/* Drops, without running, every task's handlers of `owner`. */
void varl_thread_stop_deregister_owner(const void* owner);
/* Frees every handler of every task without running it. */
void varl_thread_stop_registry_cleanup(void);
int varl_fork_handlers_unsupported(void);
/* VARNEL_init_crypto with the configuration option, answered without a call
 * once the configuration step has run to success on a library not stopped:
 * a further request could change nothing then. */
int varl_init_load_config(void);

#ifdef __cplusplus
}
#endif

#endif
