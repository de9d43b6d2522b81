// Image decoders: a list of decoders tried newest first for every image source.
#ifndef LV_IMAGE_DECODER_H
#define LV_IMAGE_DECODER_H

#include <stdbool.h>
#include <stdint.h>

#include "../misc/lv_area.h"
#include "../misc/lv_fs.h"
#include "../misc/lv_types.h"
#include "lv_draw_buf.h"
#include "lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sets out the contract between image users and image decoders. A decoder is a set of callbacks in
// a list, and a decoder descriptor is one open session that the callbacks share. A session runs
// from lv_image_decoder_open through optional lv_image_decoder_get_area calls to
// lv_image_decoder_close, while lv_image_decoder_get_info fetches a header without leaving a
// session behind.
typedef enum {
    LV_IMAGE_SRC_VARIABLE,
    LV_IMAGE_SRC_FILE,
    LV_IMAGE_SRC_SYMBOL,
    LV_IMAGE_SRC_UNKNOWN,
} lv_image_src_t;

typedef struct _lv_image_decoder_t lv_image_decoder_t;
typedef struct _lv_image_decoder_dsc_t lv_image_decoder_dsc_t;

// Copied into the session, so the caller's struct need not outlive the open call. When no args are
// given, stride_align follows the build setting and the other flags are false.
typedef struct {
    bool stride_align;
    bool premultiply;
    bool no_cache;
    bool use_indexed; // keep indexed pixels (with the palette) instead of expanding them
    bool flush_cache;
} lv_image_decoder_args_t;

// Fills the header and returns LV_RESULT_OK to claim the source; another result passes it to the
// next decoder. A stride left at 0 is worked out from width and colour format.
typedef lv_result_t (*lv_image_decoder_info_f_t)(lv_image_decoder_t* decoder,
                                                 lv_image_decoder_dsc_t* dsc,
                                                 lv_image_header_t* header);
// Called after info_cb accepted the source, with dsc->header filled in. A failure sends the source
// on to the next decoder without a close_cb call.
typedef lv_result_t (*lv_image_decoder_open_f_t)(lv_image_decoder_t* decoder,
                                                 lv_image_decoder_dsc_t* dsc);
typedef lv_result_t (*lv_image_decoder_get_area_cb_t)(lv_image_decoder_t* decoder,
                                                      lv_image_decoder_dsc_t* dsc,
                                                      const lv_area_t* full_area,
                                                      lv_area_t* decoded_area);
// The place to release what open_cb attached to the session; a source file is still open at this
// point.
typedef void (*lv_image_decoder_close_f_t)(lv_image_decoder_t* decoder,
                                           lv_image_decoder_dsc_t* dsc);
typedef void (*lv_image_decoder_custom_draw_t)(lv_layer_t* layer, const lv_image_decoder_dsc_t* dsc,
                                               const lv_area_t* coords, const lv_area_t* clip);

// info_cb and open_cb must both be set before the decoder is considered; get_area_cb and close_cb
// may stay NULL.
struct _lv_image_decoder_t {
    lv_image_decoder_info_f_t info_cb;
    lv_image_decoder_open_f_t open_cb;
    lv_image_decoder_get_area_cb_t get_area_cb;
    lv_image_decoder_close_f_t close_cb;
    lv_image_decoder_custom_draw_t custom_draw_cb;
    const char* name;
    void* user_data;
    lv_image_decoder_t* next_; // list link (private)
};

// lv_image_decoder_open zeroes this struct first, so close a session before reusing its
// descriptor, or its file and decoder data are lost track of.
struct _lv_image_decoder_dsc_t {
    // NULL when no decoder has the source open.
    lv_image_decoder_t* decoder;
    lv_image_decoder_args_t args;
    const void* src;
    lv_image_src_t src_type;
    // Opened for file sources before the decoders are asked, and shared by the callbacks of the
    // session.
    lv_fs_file_t file;
    lv_image_header_t header;
    const lv_draw_buf_t* decoded; // whole image, or NULL: decoded line by line with get_area
    const lv_color32_t* palette;
    uint32_t palette_size;
    uint32_t time_to_open;
    const char* error_msg;
    void* cache;
    void* cache_entry;
    void* user_data;
};

// Decoder list; called by lv_init (which then registers the built-in binary decoder).
void lv_image_decoder_init(uint32_t image_cache_size, uint32_t image_header_count);
// Frees the decoders still in the list, so pointers from lv_image_decoder_create become invalid.
void lv_image_decoder_deinit(void);
// Zeroes the header first, then fills it from the first decoder that accepts src. A file source is
// opened and closed within the call.
lv_result_t lv_image_decoder_get_info(const void* src, lv_image_header_t* header);
// Opens src with the first decoder that takes it; args NULL = defaults.
lv_result_t lv_image_decoder_open(lv_image_decoder_dsc_t* dsc, const void* src,
                                  const lv_image_decoder_args_t* args);
// Fails when the session has no decoder or its decoder has no get_area_cb.
lv_result_t lv_image_decoder_get_area(lv_image_decoder_dsc_t* dsc, const lv_area_t* full_area,
                                      lv_area_t* decoded_area);
void lv_image_decoder_close(lv_image_decoder_dsc_t* dsc);
// New empty decoder at the head of the list (tried before older ones).
lv_image_decoder_t* lv_image_decoder_create(void);
// Close sessions that use the decoder first, because lv_image_decoder_close calls through their
// pointer to it.
void lv_image_decoder_delete(lv_image_decoder_t* decoder);
lv_image_decoder_t* lv_image_decoder_get_next(lv_image_decoder_t* decoder);
void lv_image_decoder_set_info_cb(lv_image_decoder_t* decoder, lv_image_decoder_info_f_t info_cb);
void lv_image_decoder_set_open_cb(lv_image_decoder_t* decoder, lv_image_decoder_open_f_t open_cb);
void lv_image_decoder_set_get_area_cb(lv_image_decoder_t* decoder,
                                      lv_image_decoder_get_area_cb_t read_line_cb);
void lv_image_decoder_set_close_cb(lv_image_decoder_t* decoder,
                                   lv_image_decoder_close_f_t close_cb);

#ifdef __cplusplus
}
#endif

#endif
