// The interactive program's commands on its working configuration that the
// main menu and the forms' keys share: printing the report (the menu's print
// command and F5) and the whole-configuration test before programming.
#pragma once

class Printer;

// Print RadioData on the printer in use, with the messages on the message line.
void print_report();
// The readiness test and the wake-up wait of the printer in use.
int printer_ready();
int printer_wake();

// The printer in use: the one made from program_options().printer (made
// again when the option changes), unless a test has installed another one.
Printer& printer_now();
void set_printer(Printer* printer);  // nullptr: back to the real target

// Validate RadioData, with the messages on the message line; 1 when every
// rule holds.
int validate_all_data();
