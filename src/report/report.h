// The printed report of the whole configuration.
#pragma once

void print_report();
