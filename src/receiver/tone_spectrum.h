// Finds the two tones of an FSK signal (or the one tone of a steady mark) in an averaged power
// spectrum of the raw input, transformed with FFTW.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace receiver {

class ToneSpectrum {
 public:
  explicit ToneSpectrum(double rate);
  void Add(const float* samples, size_t count);
  // Centre and shift of the strongest pair of keyed tones with a shift in [minShift, maxShift];
  // given `nearHz`, of two signals or more the one whose centre lies nearest it
  // (ChooseTonePair()). False until a pair stands clearly above the noise (four times the
  // median power). A tone whose power hardly changes from frame to frame (a carrier beside the
  // signal) is not one of them. `strength`, if given, is how far the weaker tone of the best
  // pair stands above the median power (0 when there is too little to go on).
  bool Estimate(double minShift, double maxShift, double smoothHz, double& centre, double& shift,
                double nearHz = -1, double* strength = nullptr);
  // Whether the latest frame on its own shows tones at `low` and `high` Hz above its noise (a
  // signal already found is then known to be still there between the frames looked at; noise
  // alone shows both in about one frame in fifty).
  bool LatestFrameShows(double low, double high, double smoothHz) const;
  // The strongest tone between `low` and `high` Hz; false unless it stands clearly above the
  // noise (a teleprinter's idle mark before the first character, for instance).
  bool StrongestTone(double low, double high, double smoothHz, double& hertz) const;
  // The partner of a tone at `toneHz` (a steady mark that begins to key): the strongest keyed
  // tone minShift to maxShift from it, at least `bar` times the median power; false if none,
  // or if the tone itself does not key (a carrier).
  bool PartnerTone(double toneHz, double minShift, double maxShift, double smoothHz, double bar,
                   double& partnerHz) const;
  void Reset();
  int Frames() const { return frames_; }
  double FrameSeconds() const { return double(size_) / rate_; }
  // Transforms one frame in `frames` and lets the others go by (a signal already found is only
  // checked now and then).
  void SetStride(int frames) { stride_ = std::max(1, frames); }
  // The next frame begins now rather than after the frames still to be let go by.
  void EndSkip() { skip_ = 0; }
  // Whether a frame begins again where the level steps (on by default; see EndPiece()).
  void RestartAtSteps(bool on) { restartAtSteps_ = on; }

 private:
  void Transform();
  // Samples into the frame being filled (or let go by, between frames one in `stride_`).
  void Frame(const float* samples, size_t count);
  // A piece of the level's complete: a step up or down begins the frame again.
  void EndPiece();
  // Estimate() for tones closer than a baud (shifts of minD to maxD bins), which make one hump.
  bool EstimateHump(int lowBin, int highBin, int minD, int maxD, double smoothHz, double& centre, double& shift,
                    double* strength) const;
  // Where the tone lies near `bin` (in Hz): the centre of weight of the power within `half`
  // bins of it.
  double Centroid(int bin, int half) const;
  // Bins either side of a bin that smoothing over `smoothHz` takes in (one at least).
  int HalfWidthBins(double smoothHz) const;
  // The averaged power smoothed over `smoothHz`, its median between lowBin and highBin (the bins
  // of 200 to 3600 Hz); false while there is too little to go on.
  bool Smoothed(double smoothHz, std::vector<double>& smooth, double& median, int& lowBin, int& highBin) const;
  // Per bin from lowBin to highBin: whether the power within `half` bins of it changes from
  // frame to frame as that of a keyed tone does (its variance more than `minSpread` times the
  // square of its mean).
  std::vector<bool> Keyed(int lowBin, int highBin, int half, double minSpread) const;
  // Keyed() over the smoothing of Smoothed(), with the spread a keyed tone shows at that baud
  // rate (smoothHz is half of it).
  std::vector<bool> KeyedTones(int lowBin, int highBin, double smoothHz) const;
  // FFTW's buffers and plan for a real-input transform of one frame.
  struct FftPlan {
    explicit FftPlan(size_t size);
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    double* in;
    double (*out)[2];  // size / 2 + 1 bins, real and imaginary
    void* plan;
  };
  double rate_;
  size_t size_;
  size_t pieceSamples_;  // the level is followed piece by piece
  std::vector<float> window_;
  std::vector<float> pending_;
  FftPlan fft_;
  std::vector<double> power_;   // averaged, per bin
  std::vector<double> square_;  // the square of each frame's power, averaged alike
  std::vector<double> latest_;  // the latest frame's, per bin
  int frames_ = 0;
  int stride_ = 1;
  size_t skip_ = 0;  // samples still to let go by
  // Level steps (a tone that starts or stops): the energy of the piece being summed, and the
  // level of those before it, per piece.
  double pieceEnergy_ = 0, level_ = 0;
  size_t pieceFill_ = 0;
  // Samples since the frame last began again at a step: at most once a frame, so that keying
  // (CW's marks, steps every few tens of milliseconds) still lets whole frames through.
  size_t sinceRestart_ = 0;
  bool restartAtSteps_ = true;
};

}  // namespace receiver
