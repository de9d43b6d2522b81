// File-backed disks for the FAT library's disk I/O, plus helpers shared by the tests.
#pragma once

#include "ff.h"

#include <cstdint>
#include <string>
#include <vector>

// Attaches an image file as physical drive pdrv (the file is created or resized to sectors).
void file_disk_attach(uint8_t pdrv, const std::string& path, uint32_t sectors);
// Attaches an existing image file, keeping its size.
void file_disk_open(uint8_t pdrv, const std::string& path);
void file_disk_detach(uint8_t pdrv);
void file_disk_set_protect(uint8_t pdrv, bool on);
// Reads fail from the given sector on (UINT32_MAX: never).
void file_disk_fail_reads_from(uint8_t pdrv, uint32_t sector);
uint64_t file_disk_write_count(uint8_t pdrv);

// Folder for image files of one test ($VELA_TEST_TMP or the build's testtmp).
std::string test_tmp_dir();
std::string test_image_path(const std::string& name);

// Runs a shell command; returns its exit status and output.
int run_command(const std::string& cmd, std::string* out = nullptr);
bool have_tool(const char* name);

// The fixed time stamp get_fattime reports in the tests.
uint32_t test_fattime();

std::vector<uint8_t> read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& data);
