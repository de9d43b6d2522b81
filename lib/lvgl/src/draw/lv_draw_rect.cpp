// Rectangle descriptors to fill, border and outline tasks; gradient descriptors.
#include "lv_draw_rect.h"

#include <string.h>

#include "lv_draw_private.h"

// Breaks a rectangle descriptor down into simpler tasks and prepares the gradients it may carry.
// lv_draw_rect builds temporary fill and border descriptors and passes them to lv_draw_fill and
// lv_draw_border, which queue copies. The outline has no task type of its own and goes out as a
// second border on a larger area. Gradient stops and direction are set by separate calls.
void lv_grad_init_stops(lv_grad_dsc_t* grad, const lv_color_t colors[], const lv_opa_t opa[],
                        const uint8_t fracs[], int num_stops) {
    if (num_stops > LV_GRADIENT_MAX_STOPS) {
        num_stops = LV_GRADIENT_MAX_STOPS;
    }
    if (num_stops < 0) {
        num_stops = 0;
    }
    for (int i = 0; i < num_stops; i++) {
        grad->stops[i].color = colors[i];
        grad->stops[i].opa = opa != NULL ? opa[i] : (lv_opa_t)LV_OPA_COVER;
        // Even spacing puts two stops at 0 and 255. A lone stop gets 0, which also avoids dividing
        // by zero.
        grad->stops[i].frac =
            fracs != NULL ? fracs[i] : (uint8_t)(num_stops > 1 ? 255 * i / (num_stops - 1) : 0);
    }
    grad->stops_count = (uint8_t)num_stops;
}

// Sets the direction alone; stops and their count must be filled in separately.
void lv_grad_horizontal_init(lv_grad_dsc_t* dsc) {
    dsc->dir = LV_GRAD_DIR_HOR;
}

void lv_grad_vertical_init(lv_grad_dsc_t* dsc) {
    dsc->dir = LV_GRAD_DIR_VER;
}

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->bg_color = lv_color_white();
    // The stops are ready for use, but dir is still NONE after memset, so the plain bg_color is
    // drawn until a caller sets a direction.
    dsc->bg_grad.stops[0].color = lv_color_white();
    dsc->bg_grad.stops[0].opa = LV_OPA_COVER;
    dsc->bg_grad.stops[0].frac = 0;
    dsc->bg_grad.stops[1].color = lv_color_black();
    dsc->bg_grad.stops[1].opa = LV_OPA_COVER;
    dsc->bg_grad.stops[1].frac = 0xFF;
    dsc->bg_grad.stops_count = 2;
    dsc->border_color = lv_color_black();
    dsc->shadow_color = lv_color_black();
    dsc->bg_image_symbol_font = NULL;
    dsc->bg_opa = LV_OPA_COVER;
    dsc->bg_image_opa = LV_OPA_COVER;
    // Full opacity does not make the outline or border appear, since their widths are still zero.
    dsc->outline_opa = LV_OPA_COVER;
    dsc->border_opa = LV_OPA_COVER;
    dsc->shadow_opa = LV_OPA_COVER;
    dsc->border_side = LV_BORDER_SIDE_FULL;
    dsc->base.dsc_size = sizeof(*dsc);
}

void lv_draw_fill_dsc_init(lv_draw_fill_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->base.dsc_size = sizeof(*dsc);
}

// The width stays 0, and lv_draw_border ignores such a descriptor until the caller sets one.
void lv_draw_border_dsc_init(lv_draw_border_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->side = LV_BORDER_SIDE_FULL;
    dsc->base.dsc_size = sizeof(*dsc);
}

void lv_draw_fill(lv_layer_t* layer, const lv_draw_fill_dsc_t* dsc, const lv_area_t* coords) {
    if (dsc->opa <= LV_OPA_MIN) {
        return;
    }
    lv_draw_task_t* t = lv_draw_add_task(layer, coords, LV_DRAW_TASK_TYPE_FILL);
    if (t == NULL) {
        return;
    }
    // The task holds a copy, so the descriptor may live on the caller's stack, as those built in
    // lv_draw_rect do.
    t->dsc.fill = *dsc;
    lv_draw_finalize_task_creation(layer, t);
}

void lv_draw_border(lv_layer_t* layer, const lv_draw_border_dsc_t* dsc, const lv_area_t* coords) {
    if (dsc->opa <= LV_OPA_MIN || dsc->width <= 0 || dsc->side == LV_BORDER_SIDE_NONE) {
        return;
    }
    lv_draw_task_t* t = lv_draw_add_task(layer, coords, LV_DRAW_TASK_TYPE_BORDER);
    if (t == NULL) {
        return;
    }
    t->dsc.border = *dsc;
    lv_draw_finalize_task_creation(layer, t);
}

// Queues up to three tasks in the order fill, border, outline.
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords) {
    int32_t w = lv_area_get_width(coords);
    int32_t h = lv_area_get_height(coords);
    if (w <= 0 || h <= 0) {
        return;
    }
    // Caps the radius at half the shorter side so that opposite corners cannot overlap: a 100 x 40
    // area with LV_RADIUS_CIRCLE gets 20, which makes round ends.
    int32_t max_r = (w < h ? w : h) / 2;
    int32_t radius = dsc->radius > max_r ? max_r : dsc->radius;
    if (dsc->bg_opa > LV_OPA_MIN) {
        lv_draw_fill_dsc_t fill;
        lv_draw_fill_dsc_init(&fill);
        fill.base = dsc->base;
        fill.radius = radius;
        fill.opa = dsc->bg_opa;
        fill.color = dsc->bg_color;
        fill.grad = dsc->bg_grad;
        // draw_fill paints gradients for HOR and VER; other directions become NONE here, so the
        // fill falls back to bg_color.
        if (fill.grad.dir != LV_GRAD_DIR_HOR && fill.grad.dir != LV_GRAD_DIR_VER) {
            fill.grad.dir = LV_GRAD_DIR_NONE;
        }
        lv_draw_fill(layer, &fill, coords);
    }
    if (dsc->border_width > 0 && dsc->border_opa > LV_OPA_MIN) {
        lv_draw_border_dsc_t border;
        lv_draw_border_dsc_init(&border);
        border.base = dsc->base;
        border.radius = radius;
        border.color = dsc->border_color;
        border.width = dsc->border_width;
        border.opa = dsc->border_opa;
        border.side = dsc->border_side;
        lv_draw_border(layer, &border, coords);
    }
    if (dsc->outline_width > 0 && dsc->outline_opa > LV_OPA_MIN) {
        // An outline is a border outside the area, outline_pad away from it.
        lv_area_t outer = *coords;
        // With pad 2 and width 3 the area grows by 5: x 10..19 becomes 5..24, the border takes
        // 5..7 and 22..24, and two pixels stay free on either side.
        int32_t grow = dsc->outline_pad + dsc->outline_width;
        lv_area_increase(&outer, grow, grow);
        lv_draw_border_dsc_t border;
        lv_draw_border_dsc_init(&border);
        border.base = dsc->base;
        // A rounded corner grows by the same amount to keep the same centre, while a square corner
        // stays square.
        border.radius = radius > 0 ? radius + grow : 0;
        border.color = dsc->outline_color;
        border.width = dsc->outline_width;
        border.opa = dsc->outline_opa;
        border.side = LV_BORDER_SIDE_FULL;
        lv_draw_border(layer, &border, &outer);
    }
}
