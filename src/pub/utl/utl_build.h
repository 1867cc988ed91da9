// The library's fixed build description, for the modules that report it as
// it stands (the call interface's client version attribute).
#pragma once

// 'V', the four version parts, "-Build(", the build date, '-', the build
// number, ')' and the edition: 39 characters.
const char *utl_build_description(void);
