// Start-up, the main menu and the whole program run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/kit.h"

class Backend;

// Every piece of process-wide state (configuration, forms, radio link, file
// dialogue, message line, shell, screen kit) back to that of a freshly
// started program.
void reset_program_state();

// Start-up steps before the banner: form keys, yes/no letters, colours from
// "ZEPRAD.CNF", attribute slots, background, clear_new, message and help
// windows. Needs a backend (kit_set_backend) for the colour test.
void startup_environment();
void show_banner();
// The main menu until "exit"; returns normally when "exit" is chosen.
void main_menu_loop();

// The whole program on `backend` with the given arguments (argv[0] first):
// parses the options, runs start-up and the menu; returns the exit status.
// subcommands: the command line's subcommands ("read, program, ..."), which
// --help names.
int zeprad_main(int argc, char** argv, Backend* backend, const std::string& subcommands = "read, program, verify");

// The colour table as loaded at start-up (eight PC attribute values).
const short* colour_table();

// The main menu as it is built for the current data (Edit items hidden as
// the data says), and the codes of the movable Edit items it set: memory,
// GROUP options, membership, parameters, SELCALL setup, identity,
// parameters (-1 when hidden).
std::vector<MenuTitle> build_main_menu();
const int16_t* movable_menu_codes();
