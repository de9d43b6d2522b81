// A black gradient that hides what slides under one edge of a target: its opaque end touches
// the target, its transparent end points away.
#pragma once

#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlapFader OverlapFader;

typedef enum : uint8_t {
    OverlapFaderSideLeft = 0,
    OverlapFaderSideRight = 1,
    OverlapFaderSideTop = 2,
    OverlapFaderSideBottom = 3,
} OverlapFaderSide;

extern const lv_obj_class_t overlap_fader_class;

OverlapFader* overlap_fader_alloc(Widget* parent);
Widget* overlap_fader_get_base(OverlapFader* fader);
// Aligns the fader outside `side` of `target`, again once the target's laid-out ancestor has
// computed its layout.
void overlap_fader_align_to(OverlapFader* fader, Widget* target, OverlapFaderSide side);
void overlap_fader_realign(OverlapFader* fader);

#ifdef __cplusplus
}
#endif
