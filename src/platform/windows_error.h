// Windows' error codes (GetLastError) as the errno values that every
// message of the program words (errno_text), on Windows only.
#pragma once

// The errno value nearest to Windows error `code` (EIO for one without).
int errno_from_windows(unsigned long code);
