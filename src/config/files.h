// Data files: the file dialogue, load and save of the six-block image.
#pragma once

int file_dialog(int mode);               // 1 load, 2 save; 1 when a file was loaded or saved
int read_data_file(const char* name);    // into RadioData; 1 ok
int write_data_file(const char* name);   // RadioData to the file; 1 ok
int list_directory(const char* pattern); // 1 when at least one file matched
int test_loaded_data();                  // 1 when the loaded data passes; sets selectedModel
int filename_is_legal(const char* name);

// The file name buffer of the dialogue (45 characters and a terminator).
char* filename_buffer();
void files_reset_state();

// Remove the temporary file of a save in progress, if there is one. A save
// registers it as an exit hook while its temporary file exists; it only
// calls unlink on a prepared buffer, so a signal handler may run it.
void files_remove_temporary();
