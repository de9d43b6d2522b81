// The renderer on its own thread: lv_draw_init starts "swdraw" through the OS layer, tasks run
// there while the refreshing thread waits on the dispatch sync, and the pixels are those of the
// same scene drawn without a thread. The OS layer here is a recording one on host threads.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "draw_test_support.h"
#include "osal/lv_os.h"

namespace {

struct Sync {
    std::mutex m;
    std::condition_variable cv;
    bool pending = false;
};

struct Created {
    std::string name;
    lv_thread_prio_t prio;
    size_t stack;
};

std::mutex record_m;
std::vector<Created> created;
std::atomic<int> waits_by_main{0};
std::thread::id main_id;
std::atomic<bool> threads_allowed{true};

} // namespace

extern "C" {

lv_result_t lv_thread_init(lv_thread_t* thread, const char* const name, lv_thread_prio_t prio,
                           void (*callback)(void*), size_t stack_size, void* user_data) {
    if (!threads_allowed) {
        return LV_RESULT_INVALID;
    }
    {
        std::lock_guard<std::mutex> g(record_m);
        created.push_back({name, prio, stack_size});
    }
    std::thread t([callback, user_data] { callback(user_data); });
    t.detach();
    thread->handle = NULL;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_delete(lv_thread_t*) {
    return LV_RESULT_INVALID;
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    mutex->handle = new std::recursive_mutex();
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    static_cast<std::recursive_mutex*>(mutex->handle)->lock();
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex) {
    return lv_mutex_lock(mutex);
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    static_cast<std::recursive_mutex*>(mutex->handle)->unlock();
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    delete static_cast<std::recursive_mutex*>(mutex->handle);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    sync->handle = new Sync();
    return LV_RESULT_OK;
}

// One waiter; a signal given while nobody waits is kept for the next wait.
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    if (std::this_thread::get_id() == main_id) {
        waits_by_main++;
    }
    Sync* s = static_cast<Sync*>(sync->handle);
    std::unique_lock<std::mutex> l(s->m);
    s->cv.wait(l, [s] { return s->pending; });
    s->pending = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    Sync* s = static_cast<Sync*>(sync->handle);
    {
        std::lock_guard<std::mutex> l(s->m);
        s->pending = true;
    }
    s->cv.notify_one();
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync) {
    return lv_thread_sync_signal(sync);
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    delete static_cast<Sync*>(sync->handle);
    return LV_RESULT_OK;
}

} // extern "C"

namespace {

const lv_font_fmt_txt_glyph_dsc_t kGlyphs[] = {{0, 0, 0, 0, 0, 0}, {0, 5 * 16, 3, 2, 1, 0}};
const lv_font_fmt_txt_cmap_t kCmap[] = {
    {'A', 1, 1, NULL, NULL, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY}};
const uint8_t kBitmap[] = {0x08, 0xF3, 0xF1};
const lv_font_fmt_txt_dsc_t kFontDsc = {kBitmap, kGlyphs, kCmap, NULL, 0, 1, 4, 0, 0, 0};
const lv_font_t kFont = {lv_font_get_glyph_dsc_fmt_txt,
                         lv_font_get_bitmap_fmt_txt,
                         NULL,
                         6,
                         1,
                         0,
                         0,
                         0,
                         0,
                         0,
                         &kFontDsc,
                         NULL,
                         NULL};

// A scene of many overlapping tasks: gradients, half-transparent rectangles, text, an image.
void draw_scene(lv_layer_t* layer, int n) {
    static const uint8_t px[] = {0x80, 0x80, 0x80, 0xFF, 0x10, 0x20, 0xF0, 0x80};
    static lv_image_dsc_t img;
    img.header.magic = LV_IMAGE_HEADER_MAGIC;
    img.header.cf = LV_COLOR_FORMAT_ARGB8888;
    img.header.w = 2;
    img.header.h = 1;
    img.header.stride = 8;
    img.data = px;
    img.data_size = 8;
    for (int i = 0; i < n; i++) {
        lv_draw_rect_dsc_t r;
        lv_draw_rect_dsc_init(&r);
        r.radius = i % 5;
        r.bg_opa = (lv_opa_t)(100 + i % 150);
        r.bg_color = lv_color_hex(0x102030u * (uint32_t)(i + 1));
        if (i % 3 == 0) {
            r.bg_grad.dir = LV_GRAD_DIR_HOR;
        }
        lv_area_t a = {i % 50, i % 17, i % 50 + 20, i % 17 + 9};
        layer->_clip_area = {0, 0, 69, 29};
        lv_draw_rect(layer, &r, &a);
        lv_draw_label_dsc_t l;
        lv_draw_label_dsc_init(&l);
        l.font = &kFont;
        l.text = "AAA";
        l.opa = (lv_opa_t)(255 - i);
        l.color = lv_color_hex(0xFFFFFFu - 0x010203u * (uint32_t)i);
        lv_draw_label(layer, &l, &a);
        lv_draw_image_dsc_t d;
        lv_draw_image_dsc_init(&d);
        d.src = &img;
        d.blend_mode = i % 2 ? LV_BLEND_MODE_ADDITIVE : LV_BLEND_MODE_NORMAL;
        lv_area_t at = {a.x1 + 3, a.y1 + 3, a.x1 + 4, a.y1 + 3};
        lv_draw_image(layer, &d, &at);
    }
}

TEST(DrawThread, SwdrawRendersWhileTheRefreshWaits) {
    main_id = std::this_thread::get_id();
    lv_image_decoder_init(0, 0);
    lv_bin_decoder_init();

    // The scene without a draw thread first: drawn at once on this thread.
    threads_allowed = false;
    lv_draw_init();
    drawtest::Canvas inline_cv(70, 30, LV_COLOR_FORMAT_RGB888);
    draw_scene(&inline_cv.layer, 120);
    EXPECT_EQ(inline_cv.layer.draw_task_head, nullptr);
    lv_draw_deinit();
    EXPECT_TRUE(created.empty());

    threads_allowed = true;
    lv_draw_init();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].name, "swdraw");
    EXPECT_EQ(created[0].prio, LV_THREAD_PRIO_HIGH);
    EXPECT_EQ(created[0].stack, 4096u);
    EXPECT_EQ(lv_draw_get_unit_count(), 1u);

    for (lv_color_format_t cf : {LV_COLOR_FORMAT_RGB888, LV_COLOR_FORMAT_L8}) {
        drawtest::Canvas ref(70, 30, cf);
        drawtest::Canvas cv(70, 30, cf);
        if (cf == LV_COLOR_FORMAT_RGB888) {
            ref.mem = inline_cv.mem;
        }
        draw_scene(&cv.layer, 120);
        if (cf == LV_COLOR_FORMAT_RGB888) {
            // The wait loop written out, as a refresh may do it.
            lv_draw_dispatch();
            while (cv.layer.draw_task_head != NULL) {
                lv_draw_dispatch_wait_for_request();
                lv_draw_dispatch();
            }
        } else {
            // The same in one call, which reads the task list under the renderer's lock (clean
            // under ThreadSanitizer on a multi-core host).
            lv_draw_wait_for_finish(&cv.layer);
        }
        if (cf == LV_COLOR_FORMAT_RGB888) {
            EXPECT_EQ(cv.mem, ref.mem);
        } else {
            size_t lit = 0;
            for (uint8_t v : cv.mem) {
                lit += v != 0;
            }
            EXPECT_GT(lit, 1000u);
        }
    }
    EXPECT_GT(waits_by_main.load(), 0);

    // Stopped, the renderer draws on the caller's thread again; the parked thread keeps out of
    // it even when woken by signals left over from before.
    lv_draw_deinit();
    for (int i = 0; i < 3; i++) {
        drawtest::Canvas parked(70, 30, LV_COLOR_FORMAT_RGB888);
        draw_scene(&parked.layer, 120);
        EXPECT_EQ(parked.layer.draw_task_head, nullptr);
        EXPECT_EQ(parked.mem, inline_cv.mem);
    }
    // Drawing again after a restart reuses the parked thread.
    lv_draw_init();
    EXPECT_EQ(created.size(), 1u);
    drawtest::Canvas again(70, 30, LV_COLOR_FORMAT_RGB888);
    draw_scene(&again.layer, 120);
    lv_draw_wait_for_finish(&again.layer);
    EXPECT_EQ(again.mem, inline_cv.mem);
    lv_draw_deinit();
    lv_image_decoder_deinit();
}

} // namespace
