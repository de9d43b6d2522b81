/*
 * Draws the front and back panel pictures of a folder side by side with text above them, either as
 * a PNG sheet with one row per moment or as a looping GIF. make_sheet and make_gif both load the
 * shot lists and the font first, then take the layout from the oldest picture of each panel. For
 * each time, compose picks the two shots and gets their pixels through the cache in Panels, so a
 * picture is decoded once however often it is shown. The GIF path also maps the pixels to a fixed
 * palette and holds each frame back until its delay is known.
 */
#include "frames_render.h"

#include "frames_io.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <gif_lib.h>
#include <pcf_reader.h>

namespace frames_tool {

namespace {

// Used as the outer margin and as the space between the panels, in pixels before any shrinking.
constexpr int kGap = 16;
constexpr uint32_t kBackground = 0x202428;
constexpr uint32_t kPanelEdge = 0x505860;
constexpr uint32_t kText = 0xF0F0F0;
constexpr uint32_t kTimeText = 0xA0C8FF;

// The map points into font.glyphs, so the font must not change after load, and a copy of a loaded
// Text would still point into the original.
struct Text {
    PcfFont font;
    std::map<uint32_t, const FontGlyph*> glyphs;
    int line_height = 0;

    bool load(const std::string& path, std::string* error) {
        if (!pcf_read_file(path, &font, error)) {
            return false;
        }
        for (const FontGlyph& glyph : font.glyphs) {
            // If a code occurs twice, the later glyph wins.
            glyphs[glyph.code] = &glyph;
        }
        line_height = font.ascent + font.descent;
        return true;
    }

    // Draws ASCII text with its top at `y`; returns the pen position after it.
    int draw(Picture* picture, int x, int y, const std::string& text, uint32_t rgb) const {
        const int base = y + font.ascent;
        for (unsigned char c : text) {
            // Reading the bytes as unsigned keeps values from 0x80 up from turning negative. A
            // character without a glyph is skipped and takes no space.
            auto it = glyphs.find(c);
            if (it == glyphs.end()) {
                continue;
            }
            const FontGlyph& g = *it->second;
            // ofs_y counts upwards from the baseline while picture rows count downwards. For 'g'
            // in the 6x13 font at y = 0 the baseline is 11, so the top is 11 + 2 - 8 = 5.
            const int top = base - g.ofs_y - g.box_h;
            for (int row = 0; row < g.box_h; row++) {
                for (int col = 0; col < g.box_w; col++) {
                    if (g.pixels[(size_t)row * g.box_w + col]) {
                        // Going through fill clips each pixel, so text that runs past the edge is
                        // cut off.
                        fill(picture, x + g.ofs_x + col, top + row, 1, 1, rgb);
                    }
                }
            }
            x += g.advance;
        }
        return x;
    }
};

std::string seconds(uint64_t ns) {
    char text[32];
    // Rounds to milliseconds: 1234567000 ns prints as "1.235 s".
    std::snprintf(text, sizeof(text), "%.3f s", (double)ns / 1e9);
    return text;
}

struct Panels {
    std::vector<Shot> front;
    std::vector<Shot> back;
    std::map<std::string, Picture> cache;

    bool load(const std::string& dir, std::string* error) {
        front = list_shots(dir, "front");
        back = list_shots(dir, "back");
        // Both lists must have an entry, since compose and panel_sizes use their shots without
        // checking again.
        if (front.empty() || back.empty()) {
            *error = dir + ": no pictures of both panels (front_*ms.png, back_*ms.png)";
            return false;
        }
        return true;
    }

    // Returns null when the file cannot be read, and does not cache the failure. Map entries stay
    // in place when others are added, so compose can keep the front picture's pointer while the
    // back one loads.
    const Picture* picture(const Shot& shot, std::string* error) {
        auto it = cache.find(shot.path);
        if (it != cache.end()) {
            return &it->second;
        }
        Picture picture;
        if (!read_png(shot.path, &picture, error)) {
            return nullptr;
        }
        return &cache.emplace(shot.path, std::move(picture)).first->second;
    }
};

// Front and back as they were at `time_ns`, side by side on the background with a thin frame.
bool compose(Panels& panels, uint64_t time_ns, Picture* out, int x, int y, const Shot** front,
             const Shot** back, std::string* error) {
    *front = shot_at(panels.front, time_ns);
    *back = shot_at(panels.back, time_ns);
    const Picture* f = panels.picture(**front, error);
    // The back is read only if the front succeeded, so one check of b covers both.
    const Picture* b = f ? panels.picture(**back, error) : nullptr;
    if (!b) {
        return false;
    }
    const int height = std::max(f->height, b->height);
    // The lower panel is centred on the higher one: heights 64 and 32 put the second 16 pixels
    // down.
    const int fy = y + (height - f->height) / 2;
    // The edge is a filled rectangle one pixel larger on every side. The picture must be drawn
    // after it, leaving only the rim.
    fill(out, x - 1, fy - 1, f->width + 2, f->height + 2, kPanelEdge);
    blit(out, *f, x, fy);
    const int bx = x + f->width + kGap;
    const int by = y + (height - b->height) / 2;
    fill(out, bx - 1, by - 1, b->width + 2, b->height + 2, kPanelEdge);
    blit(out, *b, bx, by);
    return true;
}

bool panel_sizes(Panels& panels, int* width, int* height, std::string* error) {
    // The layout fits as long as later pictures have the same size as these first ones.
    const Picture* f = panels.picture(panels.front.front(), error);
    const Picture* b = f ? panels.picture(panels.back.front(), error) : nullptr;
    if (!b) {
        return false;
    }
    *width = f->width + kGap + b->width;
    *height = std::max(f->height, b->height);
    return true;
}

} // namespace

bool make_sheet(const std::string& dir, const std::vector<Moment>& moments,
                const std::string& font_path, const std::string& out, std::string* error) {
    Panels panels;
    Text text;
    int panels_w = 0;
    int panels_h = 0;
    // The order matters: panel_sizes takes the first shot of each list, which exists only after
    // load has succeeded.
    if (!panels.load(dir, error) || !text.load(font_path, error) ||
        !panel_sizes(panels, &panels_w, &panels_h, error)) {
        return false;
    }
    if (moments.empty()) {
        *error = "no moments to show";
        return false;
    }
    // A row is the caption line, 8 pixels, the panels and a gap. With a 13-pixel line and panels
    // 64 high that is 101, and two rows make a sheet of 16 + 202 = 218.
    const int row_h = text.line_height + 8 + panels_h + kGap;
    Picture sheet;
    sheet.width = panels_w + 2 * kGap;
    sheet.height = kGap + row_h * (int)moments.size();
    sheet.rgb.assign((size_t)sheet.width * sheet.height * 3, 0);
    fill(&sheet, 0, 0, sheet.width, sheet.height, kBackground);
    int y = kGap;
    for (const Moment& moment : moments) {
        const Shot* front = nullptr;
        const Shot* back = nullptr;
        if (!compose(panels, moment.time_ns, &sheet, kGap, y + text.line_height + 8, &front, &back,
                     error)) {
            return false;
        }
        // draw returns where the caption ended, so the times follow it. They are those of the
        // shots shown, which may differ from the moment asked for.
        int x = text.draw(&sheet, kGap, y, moment.caption, kText);
        text.draw(&sheet, x + 24, y,
                  "front at " + seconds(front->time_ns) + ", back at " + seconds(back->time_ns),
                  kTimeText);
        y += row_h;
    }
    return write_png(out, sheet, error);
}

namespace {

// 6 x 6 x 6 colours and 40 greys: the LED matrix's colours and the OLED's grey levels.
ColorMapObject* gif_palette() {
    // The caller owns the map and frees it with GifFreeMapObject.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    // An index is red * 36 + green * 6 + blue, in steps of 51: 100 splits into 2, 4, 4, so 102,
    // 204, 204. gif_index relies on this order.
    for (int i = 0; i < 216; i++) {
        map->Colors[i].Red = (GifByteType)(i / 36 * 51);
        map->Colors[i].Green = (GifByteType)(i / 6 % 6 * 51);
        map->Colors[i].Blue = (GifByteType)(i % 6 * 51);
    }
    for (int i = 0; i < 40; i++) {
        // Spreads 40 levels evenly over 0 to 255 with rounding: the second is 7 and the last
        // exactly 255.
        const GifByteType level = (GifByteType)((i * 255 + 19) / 39);
        map->Colors[216 + i].Red = map->Colors[216 + i].Green = map->Colors[216 + i].Blue = level;
    }
    return map;
}

GifByteType gif_index(const uint8_t* rgb) {
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    // Nearly equal channels go to the finer grey ramp: 100, 104, 98 has mean 100, which is level
    // 15, index 231.
    if (std::max({r, g, b}) - std::min({r, g, b}) < 12) {
        return (GifByteType)(216 + ((r + g + b) / 3 * 39 + 127) / 255);
    }
    // Other colours take the nearest step of the cube: 200, 30, 0 gives 4, 1, 0, so index 150.
    auto step = [](int v) { return (v + 25) / 51; };
    return (GifByteType)(step(r) * 36 + step(g) * 6 + step(b));
}

bool gif_frame(GifFileType* gif, const Picture& picture, int delay_cs) {
    GraphicsControlBlock gcb = {};
    // Each frame covers the whole image, so the previous one can stay in place underneath. The
    // delay is in hundredths of a second.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = delay_cs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    // The control extension applies to the image that follows it, so it has to be written first.
    // The null colour map makes the frame use the global palette.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)length, extension) != GIF_OK ||
        EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) != GIF_OK) {
        return false;
    }
    std::vector<GifByteType> line((size_t)picture.width);
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            line[x] = gif_index(&picture.rgb[((size_t)y * picture.width + x) * 3]);
        }
        if (EGifPutLine(gif, line.data(), picture.width) != GIF_OK) {
            return false;
        }
    }
    return true;
}

} // namespace

bool make_gif(const std::string& dir, uint32_t step_ms, int shrink_by, const std::string& font_path,
              const std::string& out, std::string* error) {
    Panels panels;
    Text text;
    int panels_w = 0;
    int panels_h = 0;
    if (!panels.load(dir, error) || !text.load(font_path, error) ||
        !panel_sizes(panels, &panels_w, &panels_h, error)) {
        return false;
    }
    // Runs one second past the newest shot of either panel, so the final state is seen too.
    const uint64_t end_ns =
        std::max(panels.front.back().time_ns, panels.back.back().time_ns) + 1000000000ULL;
    Picture canvas;
    canvas.width = panels_w + 2 * kGap;
    canvas.height = text.line_height + 8 + panels_h + 2 * kGap;

    int code = 0;
    // The false lets an existing file be replaced.
    GifFileType* gif = EGifOpenFileName(out.c_str(), false, &code);
    if (!gif) {
        *error = out + ": " + GifErrorString(code);
        return false;
    }
    const int width = canvas.width / shrink_by;
    const int height = canvas.height / shrink_by;
    ColorMapObject* palette = gif_palette();
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, palette) == GIF_OK;
    // The screen descriptor keeps its own copy of the palette, so this one can go at once, whether
    // or not the call succeeded.
    GifFreeMapObject(palette);
    EGifSetGifVersion(gif, true);
    // Plays in a loop.
    const GifByteType loop_app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block 1 followed by a 16-bit count of 0, which means repeat for ever.
    const GifByteType loop_count[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof(loop_app), loop_app) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof(loop_count), loop_count) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;

    // A frame's delay is written before its pixels, so a frame waits here until the next different
    // one shows how long it lasts. pending_cs is 0 only while nothing is held.
    Picture pending;
    int pending_cs = 0;
    // step_ms must be above 0 for t to reach the end.
    for (uint64_t t = 0; ok && t <= end_ns; t += (uint64_t)step_ms * 1000000ULL) {
        canvas.rgb.assign((size_t)canvas.width * canvas.height * 3, 0);
        fill(&canvas, 0, 0, canvas.width, canvas.height, kBackground);
        const Shot* front = nullptr;
        const Shot* back = nullptr;
        if (!compose(panels, t, &canvas, kGap, kGap + text.line_height + 8, &front, &back, error)) {
            ok = false;
            break;
        }
        text.draw(&canvas, kGap, kGap, "device time " + seconds(t), kText);
        Picture frame = shrink_by > 1 ? shrink(canvas, shrink_by) : canvas;
        if (pending_cs > 0 && frame.rgb == pending.rgb) {
            // Each step lasts a tenth of a second in the GIF whatever step_ms is: 100 plays at
            // device speed and 500 five times as fast.
            pending_cs += 10;
            continue;
        }
        if (pending_cs > 0) {
            ok = gif_frame(gif, pending, pending_cs);
        }
        pending = std::move(frame);
        pending_cs = 10;
    }
    // The loop leaves its last frame unwritten. It is shown two seconds longer before the GIF
    // starts again, so 10 becomes 210.
    if (ok && pending_cs > 0) {
        ok = gif_frame(gif, pending, pending_cs + 200);
    }
    // A message already set, as when a picture could not be read, is kept. gif->Error must be read
    // here, before closing frees gif.
    if (!ok && error->empty()) {
        *error = out + ": " + GifErrorString(gif->Error);
    }
    // Closing also happens after a failure, to release the file, but its own error counts only if
    // all went well before.
    if (EGifCloseFile(gif, &code) != GIF_OK && ok) {
        *error = out + ": " + GifErrorString(code);
        ok = false;
    }
    return ok;
}

} // namespace frames_tool
