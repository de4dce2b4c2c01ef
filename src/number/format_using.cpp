#include <cstdint>
#include <cstdlib>
#include <string>

#include "number/decimal_digits.h"

namespace number {
namespace {

// Where the numeric field of a format stands and what it asks for.
struct NumericField {
  base::Text::size_type begin = base::Text::npos;  // npos when the format has no '#'
  int width = 0;                                   // every '#' and ',' of the run is one position
  bool grouping = false;                           // a ',' anywhere in the run
};

// The numeric field: from the first '#' over every following '#' and ','.
NumericField findField(const base::Text& format) {
  NumericField field;
  field.begin = format.find('#');
  if (field.begin == base::Text::npos) return field;
  const auto end = format.find_first_not_of("#,", field.begin);
  const base::Text run =
      format.substr(field.begin, end == base::Text::npos ? base::Text::npos : end - field.begin);
  field.width = static_cast<int>(run.size());
  field.grouping = run.find(',') != base::Text::npos;
  return field;
}

// The digits of a whole number d followed by zeros up to its exponent, with a ',' between groups
// of three from the right when grouping.
base::Text integerText(const DecimalDigits& d, bool grouping) {
  const base::Text plain = d.digits + base::Text(d.exponent - d.digits.size(), '0');
  if (!grouping) return plain;
  base::Text grouped;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i != 0 && (plain.size() - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  return grouped;
}

// "%", the sign position, m = width - 1 places of digits and zeros, "D", the exponent's sign and
// its two digits, '%' standing for the tens digit from 100 on.
base::Text exponentLayout(const DecimalDigits& d, int width) {
  const int places = width - 1;
  const DecimalDigits r = roundDigits(d, places);
  const int e = r.exponent - places;
  base::Text text = "%";
  text += d.sign == '-' ? '-' : ' ';
  const base::Text mantissa = r.digits.substr(0, places);
  text += mantissa + base::Text(places - mantissa.size(), '0');
  text += e >= 0 ? "D+" : "D-";
  const int magnitude = std::abs(e);
  text += magnitude >= 100 ? '%' : static_cast<char>('0' + magnitude / 10 % 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

// The whole number `whole` of the value d in a field of `width` positions, or the overflow forms.
base::Text fieldText(const DecimalDigits& d, const DecimalDigits& whole, int width, bool grouping) {
  const bool zero = whole.digits == "0";
  const base::Text number =
      (d.sign == '-' ? "-" : "") + (zero ? base::Text("0") : integerText(whole, grouping));
  const int length = static_cast<int>(number.size());
  if (length <= width) return base::Text(width - length, ' ') + number;
  if (length <= width + 4) return "%" + number;
  return exponentLayout(d, width);
}

// x as a whole number (rounded half up) in a field of `width` positions, or the overflow forms.
base::Text fieldText(double x, int width, bool grouping) {
  const DecimalDigits d = toDecimalDigits(x);
  const DecimalDigits whole = d.exponent >= 0 ? roundDigits(d, d.exponent) : DecimalDigits{};
  return fieldText(d, whole, width, grouping);
}

// n, every digit of it, in a field of `width` positions, or the overflow forms.
base::Text fieldText(std::uint64_t n, int width, bool grouping) {
  DecimalDigits d;
  if (n != 0) {
    d.digits = std::to_string(n);
    d.exponent = static_cast<std::int16_t>(d.digits.size());
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
  }
  return fieldText(d, d, width, grouping);
}

// `format` with its numeric field filled by the field text of x.
template <class Number>
base::Text formatNumber(const base::Text& format, Number x) {
  const NumericField field = findField(format);
  if (field.begin == base::Text::npos) return format;
  return format.substr(0, field.begin) + fieldText(x, field.width, field.grouping) +
         format.substr(field.begin + field.width);
}

}  // namespace

base::Text formatUsing(const base::Text& format, double x) { return formatNumber(format, x); }

base::Text formatWholeUsing(const base::Text& format, std::uint64_t n) {
  return formatNumber(format, n);
}

}  // namespace number
