#include "number/decimal_digits.h"

namespace number {

DecimalDigits roundDigits(DecimalDigits d, int c) {
  if (c < static_cast<int>(d.digits.size())) {
    const bool roundUp = d.digits[c] >= '5';
    d.digits.resize(c);
    if (roundUp) {
      int i = c - 1;
      while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
      if (i >= 0) {
        ++d.digits[i];
      } else {
        d.digits = "1";
        ++d.exponent;
      }
    } else if (c == 0) {
      d.digits = "0";
      d.exponent = 1;
    }
  }
  const auto last = d.digits.find_last_not_of('0');
  d.digits.erase(last == base::Text::npos ? 1 : last + 1);
  return d;
}

}  // namespace number
