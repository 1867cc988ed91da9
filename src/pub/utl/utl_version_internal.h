// The library's fixed build description and what the tool version line needs
// of it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace wv::version
{

// 'V', the four version parts, "-Build(", the build date, '-', the build
// number, ')' and the edition. The call interface reports it as its client
// version text of 39 characters and sends the part between 'V' and "-Build".
inline constexpr char kBuildDescription[] = "V8.1.4.128-Build(2025.01.10-2516340)ENT";
static_assert(sizeof kBuildDescription == 40);

// The build host's number and the pack number of this build.
inline constexpr char kBuildHostNo[] = "017";
inline constexpr int32_t kPackNo = 1;

// The tool version line, "version: <compile stamp> Pack<n>\n", into buf of
// capacity bytes (cut and terminated when longer); returns its full length.
int32_t tool_version_line(char *buf, size_t capacity);

} // namespace wv::version
