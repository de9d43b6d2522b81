// A file-system driver over the host's stdio, so the library's loaders read files in tests.
#pragma once

void stdio_fs_driver_register(char letter);
