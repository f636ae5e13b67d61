// The configuration the simulated radio of --demo holds: a V460 of a small
// transport company, with two dozen channels in the band (repeater pairs and
// simplex, CTCSS tones), three scan groups, a keypad with its nine memory
// keys, and five-tone selcall set up, so that a first read fills every form
// and every section of the report.
#pragma once

struct RadioRecord;

// The demo configuration into r (every field set; r's old contents are
// overwritten).
void demo_record(RadioRecord& r);
