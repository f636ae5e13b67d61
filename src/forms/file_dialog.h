// The data file dialogue of the interactive program: the name prompt, the
// directory listing, the overwrite question and the messages, around the
// core's load and save of the working configuration.
#pragma once

struct FileFaults;

int file_dialog(int mode);                // 1 load, 2 save; 1 when a file was loaded or saved
int list_directory(const char* pattern);  // 1 when at least one file matched

// The file name buffer of the dialogue (45 characters and a terminator).
char* filename_buffer();
void files_reset_state();

// Faults the dialogue's loads and saves run with (none in a normal run);
// tests set them to reach the failure paths, files_reset_state clears them.
FileFaults& file_faults();
