// Writers of the graphics library's two font formats: the binary ".font" file its loader reads,
// and C source of a text-format font compiled into the firmware.
#ifndef CORVINA_FONT_WRITERS_H
#define CORVINA_FONT_WRITERS_H

#include "font_model.h"

#include <cstdint>
#include <string>
#include <vector>

// False (with the reason) when the font does not fit the format: glyph ids beyond 16 bits,
// pixel values beyond bpp, or glyph boxes outside the line.
bool font_check(const FontModel& font, std::string* error);

bool font_write_binary(const FontModel& font, std::vector<uint8_t>* out, std::string* error);

struct FontCOptions {
    std::string include = "font/lv_font_fmt_txt.h";
    std::string source_note; // where the glyphs came from, for the header comment
};

bool font_write_c(const FontModel& font, const FontCOptions& options, std::string* out,
                  std::string* error);

#endif
