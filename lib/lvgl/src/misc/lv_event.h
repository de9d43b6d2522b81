// Events: codes, descriptors of registered callbacks and the event record handed to them.
#ifndef LV_EVENT_H
#define LV_EVENT_H

#include <stdbool.h>
#include <stdint.h>

#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Apart from LV_EVENT_ALL and the two flags at the end, values count up by one from the top, so
// inserting a code shifts every later one. The numbers noted beside LV_EVENT_CREATE and
// LV_EVENT_LAST have to be updated with such a change.
typedef enum {
    LV_EVENT_ALL = 0,

    // Input.
    LV_EVENT_PRESSED,
    LV_EVENT_PRESSING,
    LV_EVENT_PRESS_LOST,
    LV_EVENT_SHORT_CLICKED,
    LV_EVENT_SINGLE_CLICKED,
    LV_EVENT_DOUBLE_CLICKED,
    LV_EVENT_TRIPLE_CLICKED,
    LV_EVENT_LONG_PRESSED,
    LV_EVENT_LONG_PRESSED_REPEAT,
    LV_EVENT_CLICKED,
    LV_EVENT_RELEASED,
    LV_EVENT_SCROLL_BEGIN,
    LV_EVENT_SCROLL_THROW_BEGIN,
    LV_EVENT_SCROLL_END,
    LV_EVENT_SCROLL,
    LV_EVENT_GESTURE,
    LV_EVENT_KEY,
    LV_EVENT_ROTARY,
    LV_EVENT_FOCUSED,
    LV_EVENT_DEFOCUSED,
    LV_EVENT_LEAVE,
    LV_EVENT_HIT_TEST,
    LV_EVENT_INDEV_RESET,
    LV_EVENT_HOVER_OVER,
    LV_EVENT_HOVER_LEAVE,

    // Drawing.
    LV_EVENT_COVER_CHECK,
    LV_EVENT_REFR_EXT_DRAW_SIZE,
    LV_EVENT_DRAW_MAIN_BEGIN,
    LV_EVENT_DRAW_MAIN,
    LV_EVENT_DRAW_MAIN_END,
    LV_EVENT_DRAW_POST_BEGIN,
    LV_EVENT_DRAW_POST,
    LV_EVENT_DRAW_POST_END,
    LV_EVENT_DRAW_TASK_ADDED,

    // Special.
    LV_EVENT_VALUE_CHANGED,
    LV_EVENT_INSERT,
    LV_EVENT_REFRESH,
    LV_EVENT_READY,
    LV_EVENT_CANCEL,

    // Other.
    LV_EVENT_CREATE, // 40
    LV_EVENT_DELETE,
    LV_EVENT_CHILD_CHANGED,
    LV_EVENT_CHILD_CREATED,
    LV_EVENT_CHILD_DELETED,
    LV_EVENT_SCREEN_UNLOAD_START,
    LV_EVENT_SCREEN_LOAD_START,
    LV_EVENT_SCREEN_LOADED,
    LV_EVENT_SCREEN_UNLOADED,
    LV_EVENT_SIZE_CHANGED,
    LV_EVENT_STYLE_CHANGED,
    LV_EVENT_LAYOUT_CHANGED,
    LV_EVENT_GET_SELF_SIZE,

    // Displays.
    LV_EVENT_INVALIDATE_AREA,
    LV_EVENT_RESOLUTION_CHANGED,
    LV_EVENT_COLOR_FORMAT_CHANGED,
    LV_EVENT_REFR_REQUEST,
    LV_EVENT_REFR_START,
    LV_EVENT_REFR_READY,
    LV_EVENT_RENDER_START,
    LV_EVENT_RENDER_READY,
    LV_EVENT_FLUSH_START,
    LV_EVENT_FLUSH_FINISH,
    LV_EVENT_FLUSH_WAIT_START,
    LV_EVENT_FLUSH_WAIT_FINISH,
    LV_EVENT_VSYNC,
    LV_EVENT_VSYNC_REQUEST,

    LV_EVENT_LAST, // 67

    // A flag bit far above the built-in codes, so it can be ORed onto one: LV_EVENT_CLICKED is 10,
    // and with the flag it becomes 0x800A. Custom codes have to stay below 0x8000 to keep the two
    // apart.
    LV_EVENT_PREPROCESS = 0x8000,
    // Lies outside the low 16 bits, so a field holding it needs a wider type, such as the 32-bit
    // filter below.
    LV_EVENT_MARKED_DELETING = 0x10000,
} lv_event_code_t;

// Returns nothing; a callback influences the dispatch through the event itself, with the
// lv_event_stop_* calls.
typedef void (*lv_event_cb_t)(lv_event_t* e);

struct _lv_event_dsc_t {
    lv_event_cb_t cb;
    void* user_data;
    // Since LV_EVENT_ALL is 0, a filter of just 0x8000 stands for LV_EVENT_ALL with the preprocess
    // flag.
    uint32_t filter; // code | LV_EVENT_PREPROCESS
};

typedef struct {
    lv_event_dsc_t** dsc; // stable pointers: removal during dispatch is safe
    uint32_t cnt;
    // One bit tells whether a traversal is running, but cannot count nested ones.
    uint8_t is_traversing : 1;
    uint8_t has_marked_deleting : 1;
} lv_event_list_t;

struct _lv_event_t {
    void* current_target;
    void* original_target;
    lv_event_code_t code;
    void* user_data;
    void* param;
    // Links the records themselves into a chain, so a record has to stay alive and in place while
    // a later event points to it.
    lv_event_t* prev;
    uint8_t deleted : 1;
    uint8_t stop_processing : 1;
    uint8_t stop_bubbling : 1;
};

// Runs the list's callbacks that match e->code (preprocess ones or the others).
lv_result_t lv_event_send(lv_event_list_t* list, lv_event_t* e, bool preprocess);
// To add the preprocess flag, OR it onto the code. In C++ the result is an integer and must be
// cast back to lv_event_code_t.
lv_event_dsc_t* lv_event_add(lv_event_list_t* list, lv_event_cb_t cb, lv_event_code_t filter,
                             void* user_data);
bool lv_event_remove_dsc(lv_event_list_t* list, lv_event_dsc_t* dsc);
uint32_t lv_event_get_count(lv_event_list_t* list);
lv_event_dsc_t* lv_event_get_dsc(lv_event_list_t* list, uint32_t index);
lv_event_cb_t lv_event_dsc_get_cb(lv_event_dsc_t* dsc);
void* lv_event_dsc_get_user_data(lv_event_dsc_t* dsc);
bool lv_event_remove(lv_event_list_t* list, uint32_t index);
void lv_event_remove_all(lv_event_list_t* list);

void* lv_event_get_target(lv_event_t* e);
void* lv_event_get_current_target(lv_event_t* e);
lv_event_code_t lv_event_get_code(lv_event_t* e);
void* lv_event_get_param(lv_event_t* e);
void* lv_event_get_user_data(lv_event_t* e);
void lv_event_stop_bubbling(lv_event_t* e);
void lv_event_stop_trickling(lv_event_t* e);
void lv_event_stop_processing(lv_event_t* e);
// A new code for custom events, from LV_EVENT_LAST on.
uint32_t lv_event_register_id(void);
// Marks every event being dispatched to `target` as deleted (dispatch then ends).
void lv_event_mark_deleted(void* target);
// Pushes/pops the event chain used for deletion checks.
void lv_event_push(lv_event_t* e);
void lv_event_pop(lv_event_t* e);
const char* lv_event_code_get_name(lv_event_code_t code);

#ifdef __cplusplus
}
#endif

#endif
