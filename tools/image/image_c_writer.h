// C source of a compiled-in image: the payload array and an lv_image_dsc_t over it.
#ifndef CORVINA_IMAGE_C_WRITER_H
#define CORVINA_IMAGE_C_WRITER_H

#include "image_format.h"

#include <string>
#include <vector>

struct ImageCOptions {
    std::string name;                            // C identifier of the descriptor
    std::string include = "draw/lv_image_dsc.h"; // header declaring lv_image_dsc_t
    std::string source_note;
};

bool image_write_c(const ImageHeader& header, const std::vector<uint8_t>& payload,
                   const ImageCOptions& options, std::string* out, std::string* error);

#endif
