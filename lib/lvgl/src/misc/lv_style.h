// Style records: lists of (property, value) pairs that objects take by selector (part | state).
#ifndef LV_STYLE_H
#define LV_STYLE_H

#include <stdbool.h>
#include <stdint.h>

#include "../draw/lv_draw.h"
#include "../draw/lv_draw_label.h"
#include "../draw/lv_draw_rect.h"
#include "../draw/lv_grad.h"
#include "../draw/lv_image_dsc.h"
#include "../font/lv_font.h"
#include "../layouts/flex/lv_flex.h"
#include "lv_anim.h"
#include "lv_area.h"
#include "lv_bidi.h"
#include "lv_color.h"
#include "lv_text.h"
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_STYLE_SENTINEL_VALUE 0xAABBCCDD
// Equals the default of both transform scale properties in lv_style_prop_get_default, so a style
// that sets no scale reads as 256, which means unscaled.
#define LV_SCALE_NONE 256

// Eight bits wide, so a property id has to stay within 0 to 255; LV_STYLE_PROP_ANY already takes
// 255.
typedef uint8_t lv_style_prop_t;
// State bits sit in bits 0 to 15 and the part in bits 16 to 23, so one state and one part combine
// with a plain OR.
typedef uint32_t lv_style_selector_t;

// Carries no tag of the member in use: the property id decides it, so a value must be read through
// the same member that its setter filled.
typedef union {
    int32_t num;
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

typedef enum {
    LV_STYLE_RES_NOT_FOUND,
    LV_STYLE_RES_FOUND,
} lv_style_res_t;

// Each flag is a single bit, so a property can carry several: layout (4) and extra draw (2)
// together give 6.
#define LV_STYLE_PROP_FLAG_NONE (0)
#define LV_STYLE_PROP_FLAG_INHERITABLE (1 << 0)
#define LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE (1 << 1)
#define LV_STYLE_PROP_FLAG_LAYOUT_UPDATE (1 << 2)
#define LV_STYLE_PROP_FLAG_PARENT_LAYOUT_UPDATE (1 << 3)
#define LV_STYLE_PROP_FLAG_LAYER_UPDATE (1 << 4)
#define LV_STYLE_PROP_FLAG_TRANSFORM (1 << 5)
// Covers bits 0 to 5, which are 1 + 2 + 4 + 8 + 16 + 32 = 63; a seventh flag would need a wider
// mask.
#define LV_STYLE_PROP_FLAG_ALL (0x3F)

typedef struct {
    lv_style_prop_t prop;
    lv_style_value_t value;
} lv_style_const_prop_t;

typedef struct {
    lv_style_const_prop_t* values_and_props; // heap array of prop_cnt entries
    uint32_t has_group;
    // Being uint8_t, it can count 255 entries at the most.
    uint8_t prop_cnt;
} lv_style_t;

void lv_style_init(lv_style_t* style);
// Frees the values; the style can be used again (it is empty).
void lv_style_reset(lv_style_t* style);
void lv_style_copy(lv_style_t* dst, const lv_style_t* src);
bool lv_style_is_empty(const lv_style_t* style);
lv_style_prop_t lv_style_register_prop(uint8_t flag);
lv_style_prop_t lv_style_get_num_custom_props(void);
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
lv_style_res_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop,
                                 lv_style_value_t* value);
lv_style_res_t lv_style_get_prop_inlined(const lv_style_t* style, lv_style_prop_t prop,
                                         lv_style_value_t* value);
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop);
uint8_t lv_style_prop_get_flag(lv_style_prop_t prop);
bool lv_style_prop_has_flag(lv_style_prop_t prop, uint8_t flag);
uint8_t lv_style_prop_builtin_flags(lv_style_prop_t prop);

// Shorthands over several properties.
void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height);
void lv_style_set_pad_all(lv_style_t* style, int32_t value);
void lv_style_set_pad_hor(lv_style_t* style, int32_t value);
void lv_style_set_pad_ver(lv_style_t* style, int32_t value);
void lv_style_set_pad_gap(lv_style_t* style, int32_t value);
void lv_style_set_margin_hor(lv_style_t* style, int32_t value);
void lv_style_set_margin_ver(lv_style_t* style, int32_t value);
void lv_style_set_margin_all(lv_style_t* style, int32_t value);
void lv_style_set_transform_scale(lv_style_t* style, int32_t value);

// Selector parts of a state | part pair.
static inline lv_state_t lv_style_selector_get_state(lv_style_selector_t selector) {
    // For selector 0x020004 the mask keeps 0x0004 and drops the part.
    return (lv_state_t)(selector & 0xFFFF);
}
static inline lv_part_t lv_style_selector_get_part(lv_style_selector_t selector) {
    // The part is not shifted down: 0x020004 gives 0x020000, ready to compare with part values
    // that keep their bits in this position.
    return (lv_part_t)(selector & 0xFF0000);
}

#ifdef __cplusplus
}
#endif

#include "lv_style_gen.h"

#endif
