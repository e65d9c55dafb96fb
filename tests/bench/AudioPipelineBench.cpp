// What recording costs: one hour through the whole pipeline (48 kHz stereo
// microphone converted, metered and mixed with 16 kHz system audio, then AAC
// encoded into the fragmented MP4) beside the AAC writer alone on the same
// number of samples, and the microphone path's cost per buffer on the audio
// thread. VELTO_BENCH_MINUTES shortens the long runs.

#include "audio/AacFileWriter.h"
#include "audio/MixPipeline.h"
#include "audio/PcmBuffer.h"
#include "audio/SwrConverter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace velto {
namespace {

constexpr std::uint32_t micFrames = 4096;
const AudioFormat micFormat{48000, 2, SampleFormat::float32};

double benchMinutes() {
  const char* text = std::getenv("VELTO_BENCH_MINUTES");
  return text ? std::atof(text) : 60.0;
}

// One second of a tone (whole cycles, so it loops seamlessly) plus room for
// one more buffer, so any slice [offset, offset + n) is contiguous.
std::vector<float> loopedTone(double frequency, int rate, int channels, std::size_t extraFrames, float amplitude) {
  std::vector<float> data((std::size_t(rate) + extraFrames) * std::size_t(channels));
  for (std::size_t i = 0; i < data.size() / std::size_t(channels); ++i) {
    const auto value = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i % std::size_t(rate)) / rate));
    for (int c = 0; c < channels; ++c) data[i * std::size_t(channels) + std::size_t(c)] = value;
  }
  return data;
}

void BM_WholePipeline(benchmark::State& state) {
  const auto mic = loopedTone(440, 48000, 2, micFrames, 0.5f);
  const auto system = loopedTone(1000, 16000, 1, 2000, 0.3f);
  const auto totalFrames = std::size_t(benchMinutes() * 60 * 48000);
  QTemporaryDir dir;
  for (auto _ : state) {
    auto pipeline = std::make_shared<MixPipeline>(std::make_shared<SerialQueue>("com.velto.meet.filewrite"));
    pipeline->setConverter(SwrConverter::make(micFormat, processingFormat()));
    pipeline->openFile(std::move(*AacFileWriter::create(dir.filePath(QStringLiteral("bench.m4a")))));
    std::size_t systemDelivered = 0;
    std::size_t buffers = 0;
    for (std::size_t at = 0; at < totalFrames; at += micFrames) {
      const std::size_t systemDue = (at + micFrames) / 3;
      const std::size_t count = systemDue - systemDelivered;
      const std::size_t offset = systemDelivered % 16000;
      // The system path as the back end runs it: a delivered block becomes a PcmBuffer.
      auto pcm = makePCMBuffer(system.data() + offset, count * sizeof(float), std::uint32_t(count), processingFormat());
      pipeline->handleSystemBuffer(*pcm);
      systemDelivered = systemDue;
      pipeline->processMicBuffer({mic.data() + (at % 48000) * 2, micFrames}, micFormat);
      // Keep the producer about ten seconds ahead at most, as real time would.
      if (++buffers % 128 == 0) pipeline->fileQueue().sync([] {});
    }
    pipeline->closeFile();
  }
  state.counters["audio_seconds"] = double(totalFrames) / 48000;
}
BENCHMARK(BM_WholePipeline)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

void BM_AacEncoderAlone(benchmark::State& state) {
  // The mixed signal the pipeline writes: 440 Hz at 0.5 plus 1000 Hz at 0.3.
  std::vector<float> mixed = loopedTone(440, 16000, 1, 2000, 0.5f);
  const auto other = loopedTone(1000, 16000, 1, 2000, 0.3f);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] += other[i];
  const auto totalSamples = std::size_t(benchMinutes() * 60 * 16000);
  QTemporaryDir dir;
  for (auto _ : state) {
    auto writer = std::move(*AacFileWriter::create(dir.filePath(QStringLiteral("alone.m4a"))));
    for (std::size_t at = 0; at < totalSamples; at += 1365)
      benchmark::DoNotOptimize(writer->write(std::span(mixed).subspan(at % 16000, 1365)));
    benchmark::DoNotOptimize(writer->finish());
  }
  state.counters["audio_seconds"] = double(totalSamples) / 16000;
}
BENCHMARK(BM_AacEncoderAlone)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

// The audio thread's share: convert one 4096-frame 48 kHz stereo buffer,
// meter it and queue it (no file, so the queue's side is negligible).
void BM_ProcessMicBuffer(benchmark::State& state) {
  const auto mic = loopedTone(440, 48000, 2, micFrames, 0.5f);
  auto pipeline = std::make_shared<MixPipeline>(std::make_shared<SerialQueue>("com.velto.meet.filewrite"));
  pipeline->setConverter(SwrConverter::make(micFormat, processingFormat()));
  std::size_t at = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    pipeline->processMicBuffer({mic.data() + at * 2, micFrames}, micFormat);
    at = (at + micFrames) % 48000;
    if (++count % 4096 == 0) {
      state.PauseTiming();
      pipeline->fileQueue().sync([] {});
      state.ResumeTiming();
    }
  }
  pipeline->fileQueue().sync([] {});
  // One buffer is 85.3 ms of audio: CPU time per buffer / 85.3 ms is the share of a core.
}
BENCHMARK(BM_ProcessMicBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velto
