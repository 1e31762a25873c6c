#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AudioInput.h"
#include "Scene.h"

namespace velto::render {

// What every source of a scene plays, block by block. Each file is opened
// and decoded once however many sources play it: sources that play one file
// at different start times read one stream through a ring that spans the
// gap between them, so memory stays bounded by the gaps, never by the length.
class SourceFeeds {
 public:
  // Opens every file and test signal of the scene. Throws RenderError for a
  // file that cannot be read, or standard input wanted at two times too far
  // apart to hold in between.
  SourceFeeds(const Scene& scene, const NoticeSink& notice);
  ~SourceFeeds();
  SourceFeeds(const SourceFeeds&) = delete;
  SourceFeeds& operator=(const SourceFeeds&) = delete;

  // Source s's kFrames samples for the block starting at scene frame first,
  // its gain applied, silence outside its span. Blocks come in order.
  // Returns the block's energy (sum of squares).
  double fetch(size_t s, int64_t first, float* out);
  // The scene frame after every source's last sample, once every stream has
  // ended; until then none.
  std::optional<int64_t> contentEnd() const;
  // The same as the headers announce it, for progress; -1 when unknown.
  int64_t expectedContentEnd() const { return expected_end_; }

  // Sources farther apart than this in one file read the file twice
  // (frames: 43.7 s at 48 kHz, 8 MiB of samples).
  static constexpr int64_t kMaxShareFrames = int64_t{1} << 21;
  // All rings together hold at most this many samples (16 MiB).
  static constexpr int64_t kRingBudgetFrames = int64_t{1} << 22;

 private:
  struct Stream;
  struct Feed {
    Stream* stream;  // not owned: one of streams_
    int64_t start_frame;
    float gain;
  };
  std::vector<std::unique_ptr<Stream>> streams_;
  std::vector<Feed> feeds_;
  int64_t expected_end_ = -1;
};

}  // namespace velto::render
