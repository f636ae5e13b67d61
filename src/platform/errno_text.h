// The system's words for an error number, for every message that names one.
#pragma once

#include <string>

// strerror's words for err, safe from any thread ("No space left on device").
std::string errno_text(int err);
