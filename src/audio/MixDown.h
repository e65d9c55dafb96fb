#pragma once

#include "audio/Limiter.h"
#include "audio/MicrophoneCleaner.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace velto {

// Sums the two sides of each piece of the file into what is written: the
// microphone first cleaned of the call's echo (with a cleaner), then the
// Limiter over the sum. Keeps the cleaner's and the limiter's state from one
// piece to the next; used on the file queue only.
class MixDown {
 public:
  explicit MixDown(std::unique_ptr<MicrophoneCleaner> cleaner = nullptr);

  // The pieces given to sum() are whole multiples of this, but the last.
  std::size_t frameSamples() const;

  // The two sides of the same moments, as long as each other. The span lives
  // until the next call.
  std::span<const float> sum(std::span<const float> microphone, std::span<const float> callAudio);

  // The way from the speakers to the microphone changed: the cleaner learns it anew.
  void restartCleaner();

 private:
  std::unique_ptr<MicrophoneCleaner> m_cleaner;
  Limiter m_limiter{16000};
  std::vector<float> m_out;
};

}  // namespace velto
