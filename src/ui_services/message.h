// The message line (two rows at the bottom of the screen), the beep
// convention and the "please wait" notice.
#pragma once

// Format like printf and show on the message window. wait = 1: show with
// ".. press any key .." and return after a key (the window is hidden again);
// wait = 0: show and return at once.
void show_message(int wait, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void hide_message();

// The "please wait" notice of forms that take long to build.
void please_wait();
bool please_wait_open();
// Close the notice (if open) and make `restore` current again (if >= 0).
void please_wait_close(int restore);

// Windows built at start-up and kept for the whole run.
int background_window();
int message_window();
int help_window();
