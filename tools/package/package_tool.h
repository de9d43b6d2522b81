// The two commands of corvina-package; each returns the exit status, with a message on stderr
// when it fails.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "package_builder.h"

namespace package_tool {

// Fixed names inside a package folder.
constexpr const char* kManifest = "manifest.json";
constexpr const char* kDfu = "firmware.dfu";
constexpr const char* kNwp = "si917_nwp.rps";
constexpr const char* kM4 = "si917_m4.rps";
constexpr const char* kResources = "resources.tar";
constexpr const char* kStage = "updater.bin";

struct BuildOptions {
    std::string out, nwp, m4, resources, stage, name = "Corvina update";
    std::vector<std::pair<uint32_t, std::string>> firmware;
    uint32_t target = package::kTarget;
};

int build(const BuildOptions& options);

struct StageOptions {
    std::string dir, card, at = "/ext/update", groups;
};

int stage(const StageOptions& options);

// "corvina-package: MESSAGE" on stderr; returns 1.
int fail(const std::string& message);

} // namespace package_tool
