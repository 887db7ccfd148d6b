// Dates and times in the host's country order and separators, for the
// prompt's $D and $T and for the DIR listing. The country record is queried
// afresh at every call.
#pragma once

#include <cstdint>

#include "host/host.h"

// Weekday abbreviation, ". ", then day, month and year in the country's
// order (first field blank-padded, the others zero-padded, full year).
// Writes a zero byte and returns its position.
char* FormatDate(const DateTime& dateTime, char* destination);

// Hours (blank-padded), minutes, seconds with the country's time separator,
// then the hundredths after "." (12-hour format) or "," (24-hour format).
// Writes a zero byte and returns its position.
char* FormatTime(const DateTime& dateTime, char* destination);

// The date and time columns of a DIR line from a directory entry's packed
// last-write date and time: 8 characters of date (two-digit year), two
// blanks, hours and minutes (5 characters). Writes 15 characters and a zero
// byte; returns the position of the zero byte.
char* FormatListingDateTime(uint16_t packedDate, uint16_t packedTime, char* destination);
