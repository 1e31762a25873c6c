#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velto {

// The built-in stereo room response convolved onto both ears, wet and
// unscaled, at the convolvers' constant delay of 96 samples and with their
// fade in from silence over the first 256 samples. The module runs both
// ears through one non-uniform convolver; the reference build runs the two
// uniform convolvers of the plain definition.
class ReverbRoom {
 public:
  // Throws std::bad_alloc, also when the shared spectra could not be built.
  ReverbRoom();
  // Builds the room's spectra, shared by every room, if the library's
  // loading has not yet; false when they could not be built.
  static bool loadSharedSpectra();
  ~ReverbRoom();
  ReverbRoom(const ReverbRoom&) = delete;
  ReverbRoom& operator=(const ReverbRoom&) = delete;

  // count is kBlockFrames; the arrays are non-null.
  void process(const float* input, float* left, float* right, int32_t count);
  // Requests what process touches (see dsp/Prefetch.h).
  void prefetchState() const;
  // Back to a new room's state: no input heard, the fade in from silence
  // starting again. Allocates nothing.
  void reset();

 private:
  struct Convolvers;
  std::unique_ptr<Convolvers> convolvers_;
};

// The built-in response as floats, the left channel then the right.
std::vector<float> roomTaps();

}  // namespace velto
