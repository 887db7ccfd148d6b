// Dates and times in the country's order: the prompt's $D/$T texts and the
// DIR columns.
#include "ccp/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returned by the DosGetCtryInfo fake only while fakeCountryStatus is NO_ERROR.
CountryInfo fakeCountry;
APIRET fakeCountryStatus = NO_ERROR;

// Each separator is a one-character string terminated by its own zero byte.
CountryInfo Country(uint16_t dateFormat, char dateSeparator, char timeSeparator, uint8_t timeFormat) {
    return {dateFormat, {dateSeparator, 0}, {timeSeparator, 0}, timeFormat};
}

// Monday 5 March 1992, 13:05:59.07.
DateTime MondayAfternoon() {
    DateTime t{};
    t.hours = 13, t.minutes = 5, t.seconds = 59, t.hundredths = 7;
    t.day = 5, t.month = 3, t.year = 1992, t.weekday = 1;
    return t;
}

// Packs a date into the directory-entry layout: years since 1980 in bits 9-15, month in bits 5-8,
// day in bits 0-4. For 5 March 1992: 12<<9 | 3<<5 | 5 = 6245.
uint16_t PackDate(unsigned year, unsigned month, unsigned day) {
    return uint16_t((year - 1980) << 9 | month << 5 | day);
}
// Seconds are stored halved, so 58 becomes 29; the listing shows only hours and minutes anyway.
uint16_t PackTime(unsigned hours, unsigned minutes, unsigned seconds) {
    return uint16_t(hours << 11 | minutes << 5 | seconds / 2);
}

std::string Date(const DateTime& t) {
    char text[40];
    // FormatDate returns a pointer to the terminating zero it writes, which the next line checks.
    char* end = FormatDate(t, text);
    EXPECT_EQ(*end, '\0');
    return std::string(text, end);
}
std::string Time(const DateTime& t) {
    char text[40];
    char* end = FormatTime(t, text);
    return std::string(text, end);
}
std::string Listing(uint16_t date, uint16_t time) {
    char text[40];
    char* end = FormatListingDateTime(date, time, text);
    return std::string(text, end);
}

}  // namespace

// On failure *info is left untouched and only the error is returned.
APIRET DosGetCtryInfo(CountryInfo* info) {
    if (fakeCountryStatus == NO_ERROR) *info = fakeCountry;
    return fakeCountryStatus;
}

// Format code 1 orders day-month-year, 0 month-day-year, 2 year-month-day, and the unknown code 7
// falls back to month-day-year. The DIR columns use a two-digit year (1992 shows as 92) and
// blank-pad a leading single-digit field.
TEST(Dates, FollowTheCountrysOrderAndSeparators) {
    struct Case {
        CountryInfo country;
        const char* date;     // FormatDate
        const char* listing;  // DIR columns of the same moment
        const char* why;
    } cases[] = {
        {Country(1, '.', ':', 1), "Mo.  5.03.1992", " 5.03.92  13:05", "day-month-year: first field blank-padded"},
        {Country(0, '/', ':', 1), "Mo.  3/05/1992", " 3/05/92  13:05", "month-day-year"},
        {Country(2, '-', ':', 1), "Mo. 1992-03-05", "92-03-05  13:05", "year-month-day: year cut where it stands"},
        {Country(7, '/', ':', 1), "Mo.  3/05/1992", " 3/05/92  13:05", "an unknown format is month-day-year"},
    };
    for (const Case& c : cases) {
        fakeCountry = c.country;
        EXPECT_EQ(Date(MondayAfternoon()), c.date) << c.why;
        EXPECT_EQ(Listing(PackDate(1992, 3, 5), PackTime(13, 5, 58)), c.listing) << c.why;
    }
}

// Time format 1 separates the hundredths with a comma; 0 and the unknown 9 use a dot. The hour
// stays 13 in every case.
TEST(Dates, TimeFormatChoosesOnlyTheHundredthsSeparator) {
    fakeCountry = Country(1, '.', ':', 1);
    EXPECT_EQ(Time(MondayAfternoon()), "13:05:59,07");
    fakeCountry = Country(1, '.', ':', 0);
    EXPECT_EQ(Time(MondayAfternoon()), "13:05:59.07") << "no conversion to a 12-hour clock";
    fakeCountry = Country(1, '.', '.', 9);
    EXPECT_EQ(Time(MondayAfternoon()), "13.05.59.07") << "unknown time format takes the first entry";
}

// Weekday 0 is Sunday ("So") through 6 ("Sa"). Year 2107 is 127 years after 1980, the largest
// value the seven year bits hold, and it shows as 07.
TEST(Dates, PadsSingleDigitsAndNamesEveryWeekday) {
    fakeCountry = Country(1, '.', ':', 1);
    DateTime t{};
    t.day = 1, t.month = 1, t.year = 2000;
    const char* names[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    for (uint8_t day = 0; day < 7; ++day) {
        t.weekday = day;
        EXPECT_EQ(Date(t).substr(0, 3), std::string(names[day]) + ".");
    }
    EXPECT_EQ(Time(t), " 0:00:00,00");
    EXPECT_EQ(Listing(PackDate(2000, 1, 1), PackTime(9, 5, 0)), " 1.01.00   9:05") << "year 2000 shows as 00";
    EXPECT_EQ(Listing(PackDate(2107, 12, 31), PackTime(0, 0, 0)), "31.12.07   0:00");
}

// The first call caches the year-month-day country. The second sees a failing host call, so the
// format 0 waiting in fakeCountry is never read and the cached order stays.
TEST(Dates, KeepThePreviousCountryWhenTheHostFails) {
    fakeCountry = Country(2, '-', ':', 1);
    fakeCountryStatus = NO_ERROR;
    Date(MondayAfternoon());
    fakeCountry = Country(0, '/', ':', 1);
    fakeCountryStatus = ERROR_INVALID_FUNCTION;
    EXPECT_EQ(Date(MondayAfternoon()), "Mo. 1992-03-05");
    // Restored so later tests in this binary see a working host call.
    fakeCountryStatus = NO_ERROR;
}
