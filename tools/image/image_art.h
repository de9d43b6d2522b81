// Pictures drawn as text: a few named colours, then one line of characters per pixel row.
//   # comment (only before the pixels)
//   colour . 00000000      character, then RRGGBBAA in hex
//   colour # ffffffff
//   pixels
//   ..##..
// Indexed output takes the used colours in the order they were declared.
#ifndef CORVINA_IMAGE_ART_H
#define CORVINA_IMAGE_ART_H

#include "image_format.h"

#include <string>

bool image_art_parse(const std::string& text, RgbaImage* img, std::string* error);

#endif
