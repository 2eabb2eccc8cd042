/*
 * Turns the text of an HTTP date into seconds since 1970 by trying three fixed layouts in turn.
 * Each attempt walks the text once with a fresh Cursor, whose failure flag is sticky, so the
 * readers run straight through and look at the outcome only at the end. The attempts share one
 * Fields record, which holds usable values only after a reader has returned true. The readers
 * check the layout alone; ranges, the calendar and the weekday are checked afterwards in
 * parse_http_date.
 */
#include "main/clock/http_date.h"

#include <array>
#include <chrono>

namespace hollet::clock {
namespace {

constexpr std::string_view kInvalidDate = "The clock header is not a valid HTTP date.";

// Sunday comes first so that the index equals the C weekday encoding, which parse_http_date
// compares against.
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The weekday counts from 0 for Sunday, the month from 1.
struct Fields {
  int weekday = -1;
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads the input left to right; any mismatch sets `ok` false for good.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool ok() const { return ok_; }
  // Text left over after the last literal counts as a failure, so "... GMT " with a trailing blank
  // is refused.
  bool at_end() const { return ok_ && pos_ == text_.size(); }

  void literal(std::string_view expected) {
    // pos_ moves only past matched text and so never exceeds the size, which keeps substr from
    // throwing; at the end it yields an empty view that doesn't match.
    if (ok_ && text_.substr(pos_, expected.size()) == expected)
      pos_ += expected.size();
    else
      ok_ = false;
  }

  // Exactly `width` digits; a leading space counts as a zero when `space_padded`.
  int digits(std::size_t width, bool space_padded = false) {
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // '\0' stands in for the end of the text or an earlier failure; being neither digit nor
      // space, it fails the read.
      const char c = ok_ && pos_ < text_.size() ? text_[pos_] : '\0';
      if (c >= '0' && c <= '9')
        value = value * 10 + (c - '0');
      else if (!(c == ' ' && space_padded && i == 0))
        ok_ = false;
      if (!ok_) return 0;
      ++pos_;
    }
    return value;
  }

  // Returns the index of the name found at the current position, or -1. It matches a prefix: on
  // "Sunday, " the short table accepts "Sun", and the following literal then fails.
  template <std::size_t N>
  int name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; ok_ && i < N; ++i) {
      if (text_.substr(pos_, names[i].size()) == names[i]) {
        pos_ += names[i].size();
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return -1;
  }

  // Accepts any two digits, so "99:99:99" gets through here and is refused in parse_http_date.
  void time(Fields& fields) {
    fields.hour = digits(2);
    literal(":");
    fields.minute = digits(2);
    literal(":");
    fields.second = digits(2);
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The two day-first forms: "Sun, 06 Nov 1994 08:49:37 GMT" (IMF-fixdate) and
// "Sunday, 06-Nov-94 08:49:37 GMT" (RFC 850, where years 70-99 are 19xx, 00-69 are 20xx).
template <std::size_t N>
bool read_day_first(std::string_view text, Fields& f, const std::array<std::string_view, N>& days,
                    std::string_view separator, std::size_t year_width) {
  Cursor c(text);
  f.weekday = c.name(days);
  c.literal(", ");
  f.day = static_cast<unsigned>(c.digits(2));
  c.literal(separator);
  // A failed name gives -1 and so month 0; at_end() is false by then, so the value goes unused.
  f.month = static_cast<unsigned>(c.name(kMonths) + 1);
  c.literal(separator);
  f.year = c.digits(year_width);
  if (year_width == 2) f.year += f.year < 70 ? 2000 : 1900;
  c.literal(" ");
  c.time(f);
  c.literal(" GMT");
  return c.at_end();
}

// "Sun Nov  6 08:49:37 1994"
bool read_asctime(std::string_view text, Fields& f) {
  Cursor c(text);
  f.weekday = c.name(kShortDays);
  c.literal(" ");
  f.month = static_cast<unsigned>(c.name(kMonths) + 1);
  c.literal(" ");
  // Accepts both " 6" and "06" as day 6.
  f.day = static_cast<unsigned>(c.digits(2, true));
  c.literal(" ");
  c.time(f);
  c.literal(" ");
  f.year = c.digits(4);
  return c.at_end();
}

}  // namespace

std::expected<std::int64_t, std::string> parse_http_date(std::string_view text) {
  Fields f;
  if (!read_day_first(text, f, kShortDays, " ", 4) && !read_day_first(text, f, kLongDays, "-", 2) &&
      !read_asctime(text, f))
    return std::unexpected(std::string(kInvalidDate));
  using namespace std::chrono;
  // ok() refuses dates such as 31 February, and must come before the conversion to sys_days, which
  // is meaningful only for a real date.
  const year_month_day date{year{f.year}, month{f.month}, day{f.day}};
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::unexpected(std::string(kInvalidDate));
  const sys_days days{date};
  if (weekday{days}.c_encoding() != static_cast<unsigned>(f.weekday)) return std::unexpected(std::string(kInvalidDate));
  // 6 November 1994 is day 9075, so 9075 * 86400 + 8 * 3600 + 49 * 60 + 37 = 784111777. The 64-bit
  // factor keeps late years from overflowing an int.
  return days.time_since_epoch().count() * std::int64_t{86'400} + f.hour * 3'600 + f.minute * 60 + f.second;
}

}  // namespace hollet::clock
