// PSNR of two window grabs, for tests that compare what a window shows with a reference.
#pragma once

#include <QImage>
#include <algorithm>
#include <cmath>

namespace vx::ui::testing {

// PSNR (dB) of a against b over the rectangle inset by margin, from row top on (99 when equal,
// 0 when the sizes differ or nothing is left to compare).
inline double Psnr(const QImage& a, const QImage& b, int margin, int top = 0) {
  if (a.size() != b.size()) return 0;
  double se = 0;
  long n = 0;
  for (int y = std::max(top, margin); y < a.height() - margin; ++y)
    for (int x = margin; x < a.width() - margin; ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        se += double(d) * d;
        ++n;
      }
    }
  if (n == 0) return 0;
  const double mse = se / double(n);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vx::ui::testing
