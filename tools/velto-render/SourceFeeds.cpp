#include "SourceFeeds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "BlockFormat.h"
#include "RenderError.h"

namespace velto::render {

// One decoded stream and the most recent samples it produced, in a ring
// long enough for the latest and the earliest of its readers.
struct SourceFeeds::Stream {
  std::unique_ptr<MonoStream> source;
  std::vector<float> ring;
  int64_t decoded = 0;  // samples produced so far; the ring holds the last ring.size()
  bool ended = false;

  // Decodes until the stream holds frame `until` (exclusive) or ends.
  void decodeTo(int64_t until) {
    const int64_t size = static_cast<int64_t>(ring.size());
    while (!ended && decoded < until) {
      const int64_t at = decoded % size;
      const size_t want = static_cast<size_t>(std::min(until - decoded, size - at));
      const size_t got = source->read(ring.data() + at, want);
      decoded += static_cast<int64_t>(got);
      if (got < want) ended = true;
    }
  }
};

namespace {

// What makes two sources play the same file: the same inode, or standard input.
std::string fileIdentity(const std::string& path) {
  if (path == "-") return "-";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "path:" + path;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

SourceFeeds::SourceFeeds(const Scene& scene, const NoticeSink& notice) {
  const size_t n = scene.sources.size();
  feeds_.resize(n);
  std::vector<int64_t> start(n);
  for (size_t s = 0; s < n; ++s) {
    start[s] = std::llround(scene.sources[s].start_s * kRateHz);
    feeds_[s].start_frame = start[s];
    feeds_[s].gain = static_cast<float>(std::pow(10.0, scene.sources[s].gain_db / 20.0));
  }

  // Sources grouped by file; within a file, by start, so each stream serves
  // a run of sources whose starts lie within kMaxShareFrames.
  std::map<std::string, std::vector<size_t>> by_file;
  for (size_t s = 0; s < n; ++s) {
    if (!scene.sources[s].file.empty()) by_file[fileIdentity(scene.sources[s].file)].push_back(s);
  }
  int64_t ring_budget = kRingBudgetFrames;
  auto addStream = [this](std::unique_ptr<MonoStream> source, int64_t spread) {
    auto stream = std::make_unique<Stream>();
    stream->source = std::move(source);
    // The latest reader may be a block ahead of the others in one round.
    stream->ring.assign(static_cast<size_t>(spread + 2 * kFrames), 0.0f);
    streams_.push_back(std::move(stream));
    return streams_.back().get();
  };
  for (auto& [identity, members] : by_file) {
    std::sort(members.begin(), members.end(), [&](size_t a, size_t b) { return start[a] < start[b]; });
    const std::string& path = scene.sources[members.front()].file;
    size_t first = 0;
    while (first < members.size()) {
      size_t last = first;
      while (last + 1 < members.size()) {
        const int64_t spread = start[members[last + 1]] - start[members[first]];
        if (spread > kMaxShareFrames || spread > ring_budget) break;
        ++last;
      }
      const int64_t spread = start[members[last]] - start[members[first]];
      if (first > 0 && identity == "-") {
        throw RenderError("standard input is played at times too far apart (more than " +
                          std::to_string(kMaxShareFrames / static_cast<int64_t>(kRateHz)) +
                          " s, or too many) to be read once");
      }
      ring_budget -= spread;
      Stream* stream = addStream(openAudioFile(path, first == 0 ? notice : NoticeSink([](const std::string&) {})),
                                 spread);
      for (size_t m = first; m <= last; ++m) feeds_[members[m]].stream = stream;
      first = last + 1;
    }
  }
  for (size_t s = 0; s < n; ++s) {
    const SourceSpec& spec = scene.sources[s];
    if (spec.file.empty()) feeds_[s].stream = addStream(makeTestSignal(spec.signal, spec.signal_duration_s), 0);
  }

  expected_end_ = 0;
  for (const Feed& f : feeds_) {
    const int64_t frames = f.stream->source->expectedFrames();
    if (frames < 0) {
      expected_end_ = -1;
      break;
    }
    expected_end_ = std::max(expected_end_, f.start_frame + frames);
  }
}

SourceFeeds::~SourceFeeds() = default;

double SourceFeeds::fetch(size_t s, int64_t first, float* out) {
  const Feed& feed = feeds_[s];
  Stream& stream = *feed.stream;
  std::fill(out, out + kFrames, 0.0f);
  const int64_t from = std::max<int64_t>(first - feed.start_frame, 0);  // in the stream's frames
  const int64_t to = first + kFrames - feed.start_frame;
  if (to <= 0) return 0.0;
  stream.decodeTo(to);
  const int64_t size = static_cast<int64_t>(stream.ring.size());
  double energy = 0.0;
  for (int64_t f = from; f < std::min(to, stream.decoded); ++f) {
    const float x = stream.ring[static_cast<size_t>(f % size)] * feed.gain;
    out[f + feed.start_frame - first] = x;
    energy += static_cast<double>(x) * x;
  }
  return energy;
}

std::optional<int64_t> SourceFeeds::contentEnd() const {
  int64_t end = 0;
  for (const Feed& f : feeds_) {
    if (!f.stream->ended) return std::nullopt;
    end = std::max(end, f.start_frame + f.stream->decoded);
  }
  return end;
}

}  // namespace velto::render
