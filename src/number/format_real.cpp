#include <cstdlib>
#include <string>

#include "number/decimal_digits.h"

namespace number {

base::Text formatReal(double x) {
  const DecimalDigits d = toDecimalDigits(x);
  const int n = static_cast<int>(d.digits.size());
  const int k = d.exponent;
  base::Text text(1, d.sign);
  if (k > 16 || n - k > 16) {
    text += d.digits[0];
    if (n > 1) text += '.' + d.digits.substr(1);
    const int e = k - 1;
    text += e >= 0 ? "D+" : "D-";
    const base::Text magnitude = std::to_string(std::abs(e));
    if (magnitude.size() < 2) text += '0';
    text += magnitude;
  } else if (k <= 0) {
    text += '.' + base::Text(-k, '0') + d.digits;
  } else if (k >= n) {
    text += d.digits + base::Text(k - n, '0');
  } else {
    text += d.digits.substr(0, k) + '.' + d.digits.substr(k);
  }
  return text + ' ';
}

}  // namespace number
