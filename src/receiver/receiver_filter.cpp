#include "receiver/receiver_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace receiver {
namespace {

using Complex = std::complex<double>;

// Section with zeros at z = 1 and z = -1 (the band-pass's zeros at DC and at half the sample
// rate) and the poles p and conj(p), or the two real poles p and q.
Biquad SectionFromPoles(Complex p, Complex q) {
  Biquad s;
  s.b0 = 1;
  s.b1 = 0;
  s.b2 = -1;
  s.a1 = -(p + q).real();
  s.a2 = (p * q).real();
  return s;
}

Complex Response(const Biquad& s, double omega) {
  const Complex z1 = std::polar(1.0, -omega);
  const Complex z2 = z1 * z1;
  return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}

}  // namespace

void BandPassFilter::Design(double rate, double low, double high, int order) {
  order = std::clamp(order, 1, 8);
  const double nyquist = rate / 2;
  low = std::clamp(low, 1.0, nyquist * 0.95);
  high = std::clamp(high, low * 1.01, nyquist * 0.98);
  // Analog prototype edges, pre-warped for the bilinear transform.
  const double wl = 2 * rate * std::tan(M_PI * low / rate);
  const double wh = 2 * rate * std::tan(M_PI * high / rate);
  const double w0 = std::sqrt(wl * wh);
  const double bw = wh - wl;

  // Each pole p of the low-pass prototype becomes the two roots of s^2 - p bw s + w0^2 = 0;
  // poles from the lower half-plane are the conjugates and give no sections of their own.
  std::vector<Biquad> sections;
  auto toZ = [rate](Complex s) { return (2 * rate + s) / (2 * rate - s); };
  for (int k = 0; k < order; ++k) {
    const Complex p = std::polar(1.0, M_PI * (2.0 * k + order + 1) / (2.0 * order));
    if (p.imag() < -1e-12) continue;
    const Complex root = std::sqrt(p * p * bw * bw - 4 * w0 * w0);
    const Complex s1 = (p * bw + root) / 2.0;
    const Complex s2 = (p * bw - root) / 2.0;
    if (std::fabs(p.imag()) <= 1e-12) {
      // The real prototype pole: a conjugate pair, or two real poles when the band is wide.
      sections.push_back(SectionFromPoles(toZ(s1), toZ(s2)));
    } else {
      sections.push_back(SectionFromPoles(toZ(s1), std::conj(toZ(s1))));
      sections.push_back(SectionFromPoles(toZ(s2), std::conj(toZ(s2))));
    }
  }
  // Unit gain at the centre.
  const double omega0 = 2 * std::atan(w0 / (2 * rate));
  Complex h = 1;
  for (const Biquad& s : sections) h *= Response(s, omega0);
  const double g = 1 / std::abs(h);
  sections.front().b0 *= g;
  sections.front().b2 *= g;

  // Keep the running state of sections that stay.
  for (size_t i = 0; i < sections.size() && i < sections_.size(); ++i) {
    sections[i].z1 = sections_[i].z1;
    sections[i].z2 = sections_[i].z2;
  }
  sections_ = std::move(sections);
  rate_ = rate;
}

void BandPassFilter::Reset() {
  for (Biquad& s : sections_) s.z1 = s.z2 = 0;
}

namespace {

// All sections in one pass over the samples: the recursion of each section is a chain of
// dependent multiply-adds, and with the sections side by side in one loop the processor works
// on several chains at once instead of waiting on one.
template <size_t N>
void ProcessSections(Biquad* sections, float* samples, size_t count) {
  double b0[N], b1[N], b2[N], a1[N], a2[N], z1[N], z2[N];
  for (size_t k = 0; k < N; ++k) {
    b0[k] = sections[k].b0;
    b1[k] = sections[k].b1;
    b2[k] = sections[k].b2;
    a1[k] = sections[k].a1;
    a2[k] = sections[k].a2;
    z1[k] = sections[k].z1;
    z2[k] = sections[k].z2;
  }
  for (size_t i = 0; i < count; ++i) {
    double x = samples[i];
    for (size_t k = 0; k < N; ++k) {
      const double y = b0[k] * x + z1[k];
      z1[k] = b1[k] * x - a1[k] * y + z2[k];
      z2[k] = b2[k] * x - a2[k] * y;
      x = y;
    }
    samples[i] = float(x);
  }
  for (size_t k = 0; k < N; ++k) {
    // Denormals after a long silence would slow the loop down.
    sections[k].z1 = std::fabs(z1[k]) < 1e-30 ? 0 : z1[k];
    sections[k].z2 = std::fabs(z2[k]) < 1e-30 ? 0 : z2[k];
  }
}

}  // namespace

void BandPassFilter::Process(float* samples, size_t count) {
  Biquad* s = sections_.data();
  switch (sections_.size()) {
    case 0: return;
    case 1: return ProcessSections<1>(s, samples, count);
    case 2: return ProcessSections<2>(s, samples, count);
    case 3: return ProcessSections<3>(s, samples, count);
    case 4: return ProcessSections<4>(s, samples, count);
    case 5: return ProcessSections<5>(s, samples, count);
    case 6: return ProcessSections<6>(s, samples, count);
    case 7: return ProcessSections<7>(s, samples, count);
    default: break;
  }
  // More sections than that: eight at a time.
  for (size_t k = 0; k < sections_.size(); k += 8) {
    const size_t n = std::min<size_t>(8, sections_.size() - k);
    if (n == 8) ProcessSections<8>(s + k, samples, count);
    else for (size_t j = 0; j < n; ++j) ProcessSections<1>(s + k + j, samples, count);
  }
}

double BandPassFilter::GainAt(double hertz) const {
  if (sections_.empty()) return 1;
  Complex h = 1;
  for (const Biquad& s : sections_) h *= Response(s, 2 * M_PI * hertz / rate_);
  return std::abs(h);
}

}  // namespace receiver
