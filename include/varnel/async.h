/* Asynchronous jobs: a function run on a stack of its own that can pause
 * back to its starter and be resumed, and wait contexts through which a job
 * publishes the descriptors its starter should wait on. Jobs and pools are
 * per task; a wait context belongs to its creator and is not locked. */
#ifndef VARNEL_ASYNC_H
#define VARNEL_ASYNC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct async_job_st ASYNC_JOB;
typedef struct async_wait_ctx_st ASYNC_WAIT_CTX;

/* Results of ASYNC_start_job. */
#define ASYNC_ERR 0
#define ASYNC_NO_JOBS 1
#define ASYNC_PAUSE 2
#define ASYNC_FINISH 3

/* Reasons of library 51. */
#define ASYNC_R_FAILED_TO_SET_POOL 101
#define ASYNC_R_FAILED_TO_SWAP_CONTEXT 102
#define ASYNC_R_INVALID_POOL_SIZE 103
#define ASYNC_R_INIT_FAILED 105

typedef void (*ASYNC_fd_cleanup_fn)(ASYNC_WAIT_CTX* ctx, const void* key, int fd, void* custom);
typedef int (*ASYNC_callback_fn)(void* arg);

int ASYNC_can_switch(void);
/* The calling task's pool: at most max_size jobs (0: no limit), of which
 * init_size are made now. */
int ASYNC_init_thread(size_t max_size, size_t init_size);
void ASYNC_thread_cleanup(void);

/* With *job NULL starts func on a copy of the size bytes at args (func gets
 * NULL when args is NULL or size 0); with a paused job resumes it.
 * ASYNC_PAUSE leaves the paused job in *job; ASYNC_FINISH stores func's
 * result in *ret (when ret is not NULL) and clears *job. */
int ASYNC_start_job(ASYNC_JOB** job, ASYNC_WAIT_CTX* ctx, int* ret, int (*func)(void*), void* args, size_t size);
/* Inside a job: back to its starter until resumed; elsewhere, or while
 * pauses are held, returns at once. 1, or 0 when the switch failed. */
int ASYNC_pause_job(void);
ASYNC_JOB* ASYNC_running_job(void);
void ASYNC_hold_pause(void);
void ASYNC_release_pause(void);
ASYNC_WAIT_CTX* ASYNC_job_wait_ctx(ASYNC_JOB* job);

ASYNC_WAIT_CTX* ASYNC_WAIT_CTX_create(void);
/* Runs the clean-up of every descriptor not dropped, then frees. */
void ASYNC_WAIT_CTX_destroy(ASYNC_WAIT_CTX* ctx);
int ASYNC_WAIT_CTX_set_wait_fd(ASYNC_WAIT_CTX* ctx, const void* key, int fd, void* custom,
                               ASYNC_fd_cleanup_fn cleanup);
int ASYNC_WAIT_CTX_find_fd(ASYNC_WAIT_CTX* ctx, const void* key, int* fd, void** custom);
/* Descriptors not dropped, newest first; fds may be NULL to count them. */
int ASYNC_WAIT_CTX_list_fds(ASYNC_WAIT_CTX* ctx, int* fds, size_t* numfds);
/* Descriptors added and dropped since the job last resumed. */
int ASYNC_WAIT_CTX_list_changed_fds(ASYNC_WAIT_CTX* ctx, int* addfd, size_t* numaddfds, int* delfd,
                                    size_t* numdelfds);
int ASYNC_WAIT_CTX_drop_fd(ASYNC_WAIT_CTX* ctx, const void* key);
int ASYNC_WAIT_CTX_install_callback(ASYNC_WAIT_CTX* ctx, ASYNC_callback_fn callback, void* arg);
int ASYNC_WAIT_CTX_query_callback(ASYNC_WAIT_CTX* ctx, ASYNC_callback_fn* callback, void** arg);
int ASYNC_WAIT_CTX_store_status(ASYNC_WAIT_CTX* ctx, int status);
int ASYNC_WAIT_CTX_read_status(ASYNC_WAIT_CTX* ctx);

#ifdef __cplusplus
}
#endif

#endif
