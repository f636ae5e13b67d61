#include "config/files.h"

static char filename[46];
char* filename_buffer() { return filename; }
void files_reset_state() { filename[0] = '\0'; }
int file_dialog(int) { return 0; }
int read_data_file(const char*) { return 0; }
int write_data_file(const char*) { return 0; }
int list_directory(const char*) { return 0; }
int test_loaded_data() { return 0; }
int filename_is_legal(const char*) { return 1; }
