/* Locks and run-once of the port. */
#ifndef TAMZEL_INTERNAL_THREADS_H
#define TAMZEL_INTERNAL_THREADS_H

/* The per-opener run-once lock: made at Open, freed at the last Close. */
int varl_once_lock_create(void);
int varl_once_lock_destroy(void);

#endif
