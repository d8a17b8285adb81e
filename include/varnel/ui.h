/* User-interface sessions: texts to show and questions to ask, handed in
 * one run to a method (the default shows requesters). */
#ifndef VARNEL_UI_H
#define VARNEL_UI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* All three structures are only declared here, so users of this header hold pointers and reach the
   contents through the functions below. */
typedef struct ui_st UI;
typedef struct ui_method_st UI_METH;
typedef struct ui_prompt_item_st UI_PROMPT_ITEM;

/* Reasons of the UI library (40). */
#define UI_R_RESULT_TOO_LARGE 100
#define UI_R_RESULT_TOO_SMALL 101
#define UI_R_INDEX_TOO_LARGE 102
#define UI_R_INDEX_TOO_SMALL 103
/* Concerns the two character sets of a boolean question: a character in both would make the answer
   ambiguous. With ok "yY" and cancel "nN" each key has one meaning; with "yY" and "nY" the key Y
   would have two. */
#define UI_R_COMMON_OK_AND_CANCEL_CHARACTERS 104
#define UI_R_NO_RESULT_BUFFER 105
#define UI_R_UNKNOWN_CONTROL_COMMAND 106
#define UI_R_PROCESSING_ERROR 107
#define UI_R_UNKNOWN_TTYGET_ERRNO_VALUE 108
#define UI_R_SYSASSIGN_ERROR 109
#define UI_R_SYSDASSGN_ERROR 110
#define UI_R_SYSQIOW_ERROR 111
#define UI_R_USER_DATA_DUPLICATION_UNSUPPORTED 112

/* Item types. */
#define UIT_NONE 0
#define UIT_PROMPT 1
#define UIT_VERIFY 2
#define UIT_BOOLEAN 3
#define UIT_INFO 4
#define UIT_ERROR 5

/* Input flags. */
#define UI_INPUT_ECHO 1

/* Session flags and controls. */
#define UI_FLAG_REDOABLE_BIT 0x1
#define UI_FLAG_OWNS_DATA_BIT 0x2
#define UI_FLAG_PRINT_ERRORS_BIT 0x100
/* These are command numbers for UI_ctrl, not bits, and must not be swapped with the flags above.
   UI_CTRL_IS_REDOABLE is 2, while the redoable flag is 0x1 and the flag with value 0x2 is
   UI_FLAG_OWNS_DATA_BIT. */
#define UI_CTRL_PRINT_ERRORS 1
#define UI_CTRL_IS_REDOABLE 2

typedef int (*UI_open_fn)(UI* ui);
/* The writer and the reader are handed a single item as well as the session; open, flush and close
   get the session alone. */
typedef int (*UI_write_fn)(UI* ui, UI_PROMPT_ITEM* item);
typedef int (*UI_flush_fn)(UI* ui);
typedef int (*UI_read_fn)(UI* ui, UI_PROMPT_ITEM* item);
typedef int (*UI_close_fn)(UI* ui);
typedef void* (*UI_dup_data_fn)(UI* ui, void* data);
typedef void (*UI_destroy_data_fn)(UI* ui, void* data);
typedef char* (*UI_prompt_fn)(UI* ui, const char* description, const char* object_name);

/* Sessions. */
UI* UI_create(void);
UI* UI_new_method(const UI_METH* method);
void UI_release(UI* ui);
const UI_METH* UI_method_in_use(UI* ui);
const UI_METH* UI_use_method(UI* ui, const UI_METH* method);
void* UI_attach_user_data(UI* ui, void* data);
/* Copying depends on the session's method having a duplicator, set with UI_METH_put_data_handlers;
   UI_R_USER_DATA_DUPLICATION_UNSUPPORTED is the reason for a method without one. */
int UI_dup_user_data(UI* ui, void* data);
void* UI_user_data(UI* ui);
int UI_store_ex_data(UI* ui, int index, void* value);
void* UI_fetch_ex_data(const UI* ui, int index);
int UI_ctrl(UI* ui, int cmd, long arg, void* ptr, void (*fn)(void));
char* UI_construct_prompt(UI* ui, const char* description, const char* object_name);

/* Queuing: the number of items after the append, or 0 or less. */
int UI_queue_input_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize);
int UI_dup_input_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize);
int UI_queue_verify_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize,
                           const char* test_buf);
int UI_dup_verify_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize,
                         const char* test_buf);
/* A yes-or-no question has no length limits to pass, unlike the string inputs; ok_chars and
   cancel_chars must have no character in common. */
int UI_queue_input_boolean(UI* ui, const char* prompt, const char* action_desc, const char* ok_chars,
                           const char* cancel_chars, int flags, char* result_buf);
int UI_dup_input_boolean(UI* ui, const char* prompt, const char* action_desc, const char* ok_chars,
                         const char* cancel_chars, int flags, char* result_buf);
int UI_queue_info_string(UI* ui, const char* text);
int UI_dup_info_string(UI* ui, const char* text);
int UI_queue_error_string(UI* ui, const char* text);
int UI_dup_error_string(UI* ui, const char* text);

/* Answers. */
const char* UI_get0_result(UI* ui, int i);
int UI_get_result_length(UI* ui, int i);
/* Takes an explicit length, whereas UI_set_result_text has only the pointer and must rely on a
   terminating NUL. An answer that contains a NUL or lacks the terminator has to come through here. */
int UI_set_result_ex(UI* ui, UI_PROMPT_ITEM* item, const char* result, int len);
int UI_set_result_text(UI* ui, UI_PROMPT_ITEM* item, const char* result);
/* The item structure is opaque, so writer and reader callbacks learn what they were handed through
   these accessors. */
int UI_item_type(UI_PROMPT_ITEM* item);
int UI_item_input_flags(UI_PROMPT_ITEM* item);
const char* UI_item_text(UI_PROMPT_ITEM* item);
const char* UI_item_action_text(UI_PROMPT_ITEM* item);
const char* UI_item_test_text(UI_PROMPT_ITEM* item);
const char* UI_item_result_text(UI_PROMPT_ITEM* item);
int UI_item_result_length(UI_PROMPT_ITEM* item);
/* The limits come from minsize and maxsize of the string inputs; boolean, info and error items are
   queued without any. */
int UI_item_min_length(UI_PROMPT_ITEM* item);
int UI_item_max_length(UI_PROMPT_ITEM* item);

/* Processing: 0 success, -1 error, -2 cancelled. */
int UI_process(UI* ui);

/* Methods. */
UI_METH* UI_create_method(const char* name);
/* Takes a non-const method, as UI_create_method returns. The null, built-in and default methods
   are handed out as const and are not the caller's to release. */
void UI_release_method(UI_METH* method);
const char* UI_METH_name(const UI_METH* method);
int UI_METH_put_opener(UI_METH* method, UI_open_fn fn);
int UI_METH_put_writer(UI_METH* method, UI_write_fn fn);
int UI_METH_put_flusher(UI_METH* method, UI_flush_fn fn);
int UI_METH_put_reader(UI_METH* method, UI_read_fn fn);
int UI_METH_put_closer(UI_METH* method, UI_close_fn fn);
int UI_METH_put_prompt_builder(UI_METH* method, UI_prompt_fn fn);
/* Both handlers are set in one call because they belong together: the destroyer has to match the
   way the duplicator made its copy. */
int UI_METH_put_data_handlers(UI_METH* method, UI_dup_data_fn dup, UI_destroy_data_fn destroy);
int UI_METH_store_ex_data(UI_METH* method, int index, void* value);
UI_open_fn UI_METH_opener(const UI_METH* method);
UI_write_fn UI_METH_writer(const UI_METH* method);
UI_flush_fn UI_METH_flusher(const UI_METH* method);
UI_read_fn UI_METH_reader(const UI_METH* method);
UI_close_fn UI_METH_closer(const UI_METH* method);
UI_prompt_fn UI_METH_prompt_builder(const UI_METH* method);
UI_dup_data_fn UI_METH_data_duplicator(const UI_METH* method);
UI_destroy_data_fn UI_METH_data_destroyer(const UI_METH* method);
const void* UI_METH_fetch_ex_data(const UI_METH* method, int index);
const UI_METH* UI_null_method(void);

/* The default method of new sessions (NULL: the built-in requester method). */
const UI_METH* UI_select_default_method(const UI_METH* method);
const UI_METH* UI_current_default_method(void);
const UI_METH* UI_builtin_method(void);
/* This and the writer below have the signatures of UI_read_fn and UI_write_fn, so they can also be
   put into a custom method. */
int ui_requester_read(UI* ui, UI_PROMPT_ITEM* item);
int ui_requester_write(UI* ui, UI_PROMPT_ITEM* item);

/* Password prompts. */
int UI_UTIL_prompt_password(char* buf, char* verify_buf, int size, const char* prompt, int verify);
/* Has no verify_buf parameter, so with verify set the caller provides no room for the second
   entry. */
int UI_UTIL_prompt_password_buf(char* buf, int size, const char* prompt, int verify);
typedef int UI_PEM_PASSPHRASE_CB(char* buf, int size, int rwflag, void* userdata);
/* rwflag is fixed when the method is made, so callers that need different values need a method for
   each. */
UI_METH* UI_UTIL_pem_callback_method(UI_PEM_PASSPHRASE_CB* cb, int rwflag);

#ifdef __cplusplus
}
#endif

#endif
