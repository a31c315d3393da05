// The clock header: date and time texts, one draw per second, cursor and colours kept.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "catalogue/message_catalogue.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "settings/station_settings.h"
#include "shell/clock_header.h"
#include "support/test_machine.h"

namespace {

// A catalogue held in memory, so that a test can give the months any names.
std::vector<uint8_t> g_catalogueText;

void UseMonthNames(const std::map<int, std::string>& months) {
  g_catalogueText.assign(1, 0);  // offset 0: the empty text
  for (uint16_t& offset : MessageIndex) offset = 0;
  for (const auto& [month, name] : months) {
    MessageIndex[20 + month] = uint16_t(g_catalogueText.size());
    g_catalogueText.push_back(uint8_t(name.size()));
    g_catalogueText.insert(g_catalogueText.end(), name.begin(), name.end());
  }
  MessageText = g_catalogueText.data();
  MessageTextLength = uint16_t(g_catalogueText.size());
}

// Machine time 0 stands for this local date and time (fast pace: start plus machine time).
void StartAt(int year, int month, int day, int hours, int minutes, int seconds) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hours;
  fields.tm_min = minutes;
  fields.tm_sec = seconds;
  fields.tm_isdst = -1;
  machine::SetStartWallTime(double(std::mktime(&fields)) + 0.25);
}

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetMachine();
    UseMonthNames({{1, "Jan "}, {3, "Mar "}, {5, "Mai "}, {6, "Junio "}, {9, "September "},
                   {12, "Dec "}});
    BackColour = 1;
    machine::SetTextMode3();
    machine::SetTextColour(15);
    machine::SetBackgroundColour(BackColour);
    LastClockSecond = -1;
  }
  void TearDown() override {
    MessageText = nullptr;
    MessageTextLength = 0;
  }
  static std::string Header() { return test_support::ScreenRow(1).substr(9, 20); }
};

struct TimeCase {
  int hours, minutes, seconds;
  const char* text;
};

TEST_F(Clock, TimeTextHasBlankPaddedHoursAndZeroPaddedMinutesAndSeconds) {
  const TimeCase cases[] = {{9, 5, 7, " 9:05:07"}, {14, 30, 0, "14:30:00"},
                            {0, 0, 59, " 0:00:59"}, {23, 59, 9, "23:59:09"}};
  for (const TimeCase& c : cases) {
    SetUp();
    StartAt(2026, 3, 25, c.hours, c.minutes, c.seconds);
    ShowClock();
    EXPECT_EQ(TimeText, c.text);
    EXPECT_EQ(LastClockSecond, c.seconds);
  }
}

struct DateCase {
  int year, month, day;
  const char* text;
};

TEST_F(Clock, DateTextIsDayMonthYearCutAt12) {
  const DateCase cases[] = {
      {2026, 3, 3, " 3 Mar 2026"},
      {2025, 12, 25, "25 Dec 2025"},
      {2026, 6, 3, " 3 Junio 202"},   // a six-letter month shortens the year
      {2026, 9, 30, "30 September"},  // a long one drops it
      {1999, 1, 1, " 1 Jan 1999"},
  };
  for (const DateCase& c : cases) {
    SetUp();
    StartAt(c.year, c.month, c.day, 12, 0, 0);
    ComposeDate();
    EXPECT_EQ(DateText, c.text);
  }
}

TEST_F(Clock, DrawsAtColumn10OnceASecondAndKeepsCursorAndColours) {
  StartAt(2026, 3, 3, 9, 5, 7);
  machine::MoveCursor(17, 12);
  ShowClock();
  EXPECT_EQ(Header(), " 3 Mar 2026  9:05:07");
  EXPECT_EQ(test_support::ScreenRow(1).substr(0, 9), std::string(9, ' '));
  EXPECT_EQ(test_support::ScreenAttribute(10, 1), 0x71);  // BackColour on light grey
  EXPECT_EQ(machine::CursorColumn(), 17);
  EXPECT_EQ(machine::CursorRow(), 12);
  EXPECT_EQ(machine::CurrentAttribute(), 0x1F);

  // A second call in the same second does not draw: a mark on the header survives it.
  machine::MoveCursor(10, 1);
  machine::WriteChar('#');
  machine::MoveCursor(17, 12);
  machine::AdvanceTime(machine::SecondsToCounts(0.5));
  ShowClock();
  EXPECT_EQ(test_support::ScreenRow(1)[9], '#');
  machine::AdvanceTime(machine::SecondsToCounts(0.5));
  ShowClock();
  EXPECT_EQ(Header(), " 3 Mar 2026  9:05:08");
}

TEST_F(Clock, ShorterDateLeavesTheEndOfThePreviousHeader) {
  StartAt(2026, 9, 3, 10, 0, 0);
  ShowClock();
  EXPECT_EQ(test_support::ScreenRow(1).substr(9, 21), " 3 September 10:00:00");
  StartAt(2026, 5, 3, 10, 0, 1);
  ShowClock();
  // " 3 Mai 2026 10:00:01" is one shorter: the last "0" of the old time stays in column 30.
  EXPECT_EQ(test_support::ScreenRow(1).substr(9, 21), " 3 Mai 2026 10:00:010");
}

}  // namespace
