// The configuration the simulated radio of --demo holds: a V460 of a small
// transport company, with two dozen channels in the band (repeater pairs and
// simplex, CTCSS tones), three scan groups, a keypad with its nine memory
// keys, and five-tone selcall set up, so that a first read fills every form
// and every section of the report.
#pragma once

struct RadioRecord;

// The demo configuration into r (every field set; r's old contents are
// overwritten). It is src/radio/demo_config.toml, built in, through the
// TOML importer.
void demo_record(RadioRecord& r);

// The text of src/radio/demo_config.toml.
extern const char* const DEMO_CONFIG_TOML;
