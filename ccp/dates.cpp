// Dates and times in the country's order for the prompt and the DIR listing.
#include "ccp/dates.h"

#include <cstring>

#include "console/console.h"

namespace {

// Date orders by the country's date format; an unknown format takes the
// first entry.
struct DateOrder {
    uint16_t dateFormat;
    char fields[3];  // 'd' day, 'm' month, 'y' year
};
constexpr DateOrder dateOrders[] = {
    {0, {'m', 'd', 'y'}},
    {1, {'d', 'm', 'y'}},
    {2, {'y', 'm', 'd'}},
};

// The separator before the hundredths by the country's time format; an
// unknown format takes the first entry.
struct HundredthsSeparator {
    uint8_t timeFormat;
    char separator;
};
constexpr HundredthsSeparator hundredthsSeparators[] = {
    {0, '.'},
    {1, ','},
};

constexpr char weekdayNames[] = "SoMoDiMiDoFrSa";

// When the host cannot supply the country record it keeps its previous
// contents; before the first successful query these are the German
// conventions the host gives in the C locale.
CountryInfo countryInfo = {1, {'.', 0}, {':', 0}, 1};

const CountryInfo& QueryCountry() {
    CountryInfo fresh = countryInfo;
    if (DosGetCtryInfo(&fresh) == NO_ERROR) countryInfo = fresh;
    return countryInfo;
}

const DateOrder& FindDateOrder(uint16_t dateFormat) {
    for (const DateOrder& entry : dateOrders)
        if (entry.dateFormat == dateFormat) return entry;
    return dateOrders[0];
}

char FindHundredthsSeparator(uint8_t timeFormat) {
    for (const HundredthsSeparator& entry : hundredthsSeparators)
        if (entry.timeFormat == timeFormat) return entry.separator;
    return hundredthsSeparators[0].separator;
}

// A two-character field: values up to 9 get the pad character first.
char* WriteField(char* destination, unsigned value, char pad) {
    if (value <= 9) *destination++ = pad;
    FormatDecimal(uint16_t(value), &destination);
    return destination;
}

// Copies text to destination without the count characters at skip.
char* WriteSkipping(char* destination, const char* text, const char* skip, size_t count) {
    for (const char* c = text; *c != '\0'; ++c)
        if (c < skip || c >= skip + count) *destination++ = *c;
    return destination;
}

}  // namespace

char* FormatDate(const DateTime& dateTime, char* destination) {
    const CountryInfo& country = QueryCountry();
    const DateOrder& order = FindDateOrder(country.dateFormat);
    unsigned weekday = dateTime.weekday % 7;
    *destination++ = weekdayNames[2 * weekday];
    *destination++ = weekdayNames[2 * weekday + 1];
    *destination++ = '.';
    *destination++ = ' ';
    for (int i = 0; i < 3; ++i) {
        if (i > 0) *destination++ = country.dateSeparator[0];
        char pad = i == 0 ? ' ' : '0';
        switch (order.fields[i]) {
        case 'd': destination = WriteField(destination, dateTime.day, pad); break;
        case 'm': destination = WriteField(destination, dateTime.month, pad); break;
        default: FormatDecimal(dateTime.year, &destination); break;
        }
    }
    *destination = '\0';
    return destination;
}

char* FormatTime(const DateTime& dateTime, char* destination) {
    const CountryInfo& country = QueryCountry();
    char separator = FindHundredthsSeparator(country.timeFormat);
    destination = WriteField(destination, dateTime.hours, ' ');
    *destination++ = country.timeSeparator[0];
    destination = WriteField(destination, dateTime.minutes, '0');
    *destination++ = country.timeSeparator[0];
    destination = WriteField(destination, dateTime.seconds, '0');
    *destination++ = separator;
    destination = WriteField(destination, dateTime.hundredths, '0');
    *destination = '\0';
    return destination;
}

char* FormatListingDateTime(uint16_t packedDate, uint16_t packedTime, char* destination) {
    DateTime dateTime{};
    dateTime.day = uint8_t(packedDate & 0x1F);
    dateTime.month = uint8_t(packedDate >> 5 & 0x0F);
    dateTime.year = uint16_t(1980 + (packedDate >> 9));
    dateTime.hours = uint8_t(packedTime >> 11);
    dateTime.minutes = uint8_t(packedTime >> 5 & 0x3F);
    dateTime.seconds = uint8_t((packedTime & 0x1F) * 2);

    // The date without the weekday and its ". ", the year cut to its last
    // two digits where it stands (years 1980 to 2107 have four digits).
    char scratch[32];
    FormatDate(dateTime, scratch);
    const DateOrder& order = FindDateOrder(countryInfo.dateFormat);
    const char* field = scratch + 4;
    for (int i = 0; i < 3; ++i) {
        if (order.fields[i] == 'y') {
            destination = WriteSkipping(destination, scratch + 4, field, 2);
            break;
        }
        field += 3;  // two characters and the separator
    }
    *destination++ = ' ';
    *destination++ = ' ';
    FormatTime(dateTime, scratch);
    memcpy(destination, scratch, 5);  // hours, separator, minutes
    destination += 5;
    *destination = '\0';
    return destination;
}
