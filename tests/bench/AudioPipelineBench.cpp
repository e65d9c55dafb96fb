// What recording costs: one hour through the whole pipeline (48 kHz stereo
// microphone converted, metered and mixed with 16 kHz system audio on the
// mix's clock, limited, then AAC encoded into the fragmented MP4) beside the
// AAC writer alone on the same number of samples of the same mixed signal,
// for tones and for two voices speaking (made with espeak-ng; skipped without
// it), and the microphone path's cost per buffer on the audio thread.
// VELTO_BENCH_MINUTES shortens the long runs.

#include "audio/ffmpeg/AacFileWriter.h"
#include "audio/MicrophoneCleaner.h"
#include "audio/MixPipeline.h"
#include "audio/PcmBuffer.h"
#include "audio/ffmpeg/SwrConverter.h"

#include "DecodedAudio.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <thread>

namespace velto {
namespace {

constexpr std::uint32_t micFrames = 4095;  // what the back end delivers at 48 kHz: a whole number of 16 kHz samples
const AudioFormat micFormat{48000, 2, SampleFormat::float32};

double benchMinutes() {
  const char* text = std::getenv("VELTO_BENCH_MINUTES");
  return text ? std::atof(text) : 60.0;
}

// What both sides carry, looped: the microphone at 48 kHz stereo, the call
// audio at 16 kHz mono, and their sum at 16 kHz (what the encoder alone gets).
// Each ends with room for one more buffer, so a slice [offset, offset + n)
// with offset within the loop is contiguous.
struct Signals {
  std::vector<float> microphone;  // interleaved stereo
  std::size_t microphoneFrames = 0;  // one loop
  std::vector<float> callAudio;
  std::vector<float> mixed;
  std::size_t samples = 0;  // one loop at 16 kHz
};

std::vector<float> looped(std::vector<float> one, std::size_t extra) {
  const std::size_t length = one.size();
  for (std::size_t i = 0; i < extra; ++i) one.push_back(one[i % length]);
  return one;
}

// One second of each tone: whole cycles, so it loops seamlessly.
Signals tones() {
  Signals s;
  std::vector<float> mic16(16000), call(16000), mic48(96000);
  for (std::size_t i = 0; i < 48000; ++i)
    mic48[2 * i] = mic48[2 * i + 1] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
  for (std::size_t i = 0; i < 16000; ++i) {
    mic16[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
    call[i] = float(0.3 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 16000));
  }
  s.microphoneFrames = 48000;
  s.samples = 16000;
  s.microphone = looped(mic48, 2 * micFrames);
  s.callAudio = looped(call, 2000);
  for (std::size_t i = 0; i < 16000; ++i) mic16[i] += call[i];
  s.mixed = looped(mic16, 2000);
  return s;
}

// A man on the microphone and a woman on the call, each reading a paragraph,
// the same length (the shorter padded with silence).
std::optional<Signals> speech() {
  QTemporaryDir dir;
  const QString text =
      QStringLiteral("Thanks for joining. Let us go through the release plan for next week, then the open questions "
                     "from the customer call, and finally who takes which part of the migration. The build is green "
                     "again since Tuesday, the two flaky tests are fixed, and the installer now asks before it "
                     "replaces an old configuration. Does anyone see a reason to move the date?");
  QProcess make;
  make.setWorkingDirectory(dir.path());
  make.start(QStringLiteral("sh"),
             {QStringLiteral("-c"),
              QStringLiteral("espeak-ng -v en-us+m3 -s 150 -w a.wav \"$0\" && espeak-ng -v en+f3 -s 165 -w b.wav \"$0\" "
                             "&& sox a.wav -e floating-point -b 32 -r 48000 -c 2 a48.wav "
                             "&& sox a.wav -e floating-point -b 32 -r 16000 -c 1 a16.wav "
                             "&& sox b.wav -e floating-point -b 32 -r 16000 -c 1 b16.wav"),
              text});
  if (!make.waitForFinished(60000) || make.exitCode() != 0) return std::nullopt;
  const auto a48 = test::decodeAudioFile(dir.filePath(QStringLiteral("a48.wav")));
  const auto a16 = test::decodeAudioFile(dir.filePath(QStringLiteral("a16.wav")));
  const auto b16 = test::decodeAudioFile(dir.filePath(QStringLiteral("b16.wav")));
  if (!a48 || !a16 || !b16 || a16->samples.empty() || b16->samples.empty()) return std::nullopt;
  Signals s;
  s.samples = std::max(a16->samples.size(), b16->samples.size());
  s.microphoneFrames = s.samples * 3;
  std::vector<float> mic48(2 * s.microphoneFrames), mic16(s.samples), call(s.samples);
  for (std::size_t i = 0; i < std::min(a48->samples.size(), s.microphoneFrames); ++i)
    mic48[2 * i] = mic48[2 * i + 1] = a48->samples[i];
  std::copy(a16->samples.begin(), a16->samples.end(), mic16.begin());
  std::copy(b16->samples.begin(), b16->samples.end(), call.begin());
  s.microphone = looped(mic48, 2 * micFrames);
  s.callAudio = looped(call, 2000);
  for (std::size_t i = 0; i < s.samples; ++i) mic16[i] += call[i];
  s.mixed = looped(mic16, 2000);
  return s;
}

const std::optional<Signals>& signalsFor(int kind) {
  static const std::optional<Signals> made[2] = {tones(), speech()};
  return made[kind];
}

// The sources deliver as the servers do, each buffer stamped with when its
// last sample was captured, on a clock that moves with the audio delivered.
void BM_WholePipeline(benchmark::State& state) {
  const auto& signals = signalsFor(int(state.range(0)));
  if (!signals) return state.SkipWithError("espeak-ng and sox make the speech");
  const auto totalFrames = std::size_t(benchMinutes() * 60 * 48000);
  const auto origin = MixPipeline::Clock::time_point(std::chrono::hours(1000));
  const auto at = [origin](std::size_t frames48k) {
    return origin + std::chrono::duration_cast<MixPipeline::Clock::duration>(std::chrono::duration<double>(double(frames48k) / 48000));
  };
  std::atomic<MixPipeline::Clock::rep> clock = origin.time_since_epoch().count();
  QTemporaryDir dir;
  for (auto _ : state) {
    auto pipeline = std::make_shared<MixPipeline>(std::make_shared<SerialQueue>("com.velto.meet.filewrite"),
                                                  [&clock] { return MixPipeline::Clock::time_point(MixPipeline::Clock::duration(clock.load())); });
    pipeline->setConverter(SwrConverter::make(micFormat, processingFormat()));
    pipeline->openFile(std::move(*AacFileWriter::create(dir.filePath(QStringLiteral("bench.m4a")))));
    std::size_t systemDelivered = 0;
    std::size_t buffers = 0;
    for (std::size_t frame = 0; frame < totalFrames; frame += micFrames) {
      const std::size_t end = frame + micFrames;
      const std::size_t systemDue = end / 3;
      const std::size_t count = systemDue - systemDelivered;
      // The system path as the back end runs it: a delivered block becomes a PcmBuffer.
      auto pcm = makePCMBuffer(signals->callAudio.data() + systemDelivered % signals->samples, count * sizeof(float),
                               std::uint32_t(count), processingFormat());
      pcm->capturedEnd = at(end);
      pipeline->handleSystemBuffer(*pcm);
      systemDelivered = systemDue;
      pipeline->processMicBuffer({signals->microphone.data() + (frame % signals->microphoneFrames) * 2, micFrames, at(end)},
                                 micFormat);
      clock = at(end).time_since_epoch().count();
      // The file queue writes what is due every 0.1 s of real time: keep the
      // sources no more than a few seconds ahead of it, well within what
      // they hold, as real time would.
      if (++buffers % 32 == 0)
        while (pipeline->samplesWritten() + 3 * 16000 < systemDelivered)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pipeline->closeFile(at(totalFrames));
  }
  state.counters["audio_seconds"] = double(totalFrames) / 48000;
}
BENCHMARK(BM_WholePipeline)->ArgName("speech")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

void BM_AacEncoderAlone(benchmark::State& state) {
  const auto& signals = signalsFor(int(state.range(0)));
  if (!signals) return state.SkipWithError("espeak-ng and sox make the speech");
  const auto totalSamples = std::size_t(benchMinutes() * 60 * 16000);
  QTemporaryDir dir;
  for (auto _ : state) {
    auto writer = std::move(*AacFileWriter::create(dir.filePath(QStringLiteral("alone.m4a"))));
    for (std::size_t at = 0; at < totalSamples; at += 1365)
      benchmark::DoNotOptimize(writer->write(std::span(signals->mixed).subspan(at % signals->samples, 1365)));
    benchmark::DoNotOptimize(writer->finish());
  }
  state.counters["audio_seconds"] = double(totalSamples) / 16000;
}
BENCHMARK(BM_AacEncoderAlone)->ArgName("speech")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

// The microphone cleaner alone on the same minutes of the two voices, the
// microphone hearing the call 40 ms later at half its level (laptop
// speakers): echo cancellation, then with noise suppression as well.
// Its CPU beside BM_WholePipeline's is what the canceller adds to a recording.
void BM_MicrophoneCleaner(benchmark::State& state) {
  const auto& signals = signalsFor(1);
  if (!signals) return state.SkipWithError("espeak-ng and sox make the speech");
  const auto totalSamples = std::size_t(benchMinutes() * 60 * 16000);
  constexpr std::size_t frame = MicrophoneCleaner::frameSamples;
  constexpr std::size_t echoDelay = 640;
  const std::size_t loop = signals->samples;
  std::vector<float> microphone(loop), call(signals->callAudio.begin(), signals->callAudio.begin() + std::ptrdiff_t(loop));
  for (std::size_t i = 0; i < loop; ++i)
    microphone[i] = signals->mixed[i] - call[i] + 0.5f * call[(i + loop - echoDelay) % loop];
  std::array<float, frame> micFrame{}, callFrame{};
  for (auto _ : state) {
    auto cleaner = defaultMicrophoneCleaner({.echoCancellation = true, .noiseSuppression = state.range(0) == 1});
    if (!cleaner) return state.SkipWithError("built without audio processing");
    for (std::size_t at = 0; at + frame <= totalSamples; at += frame) {
      for (std::size_t i = 0; i < frame; ++i) {
        micFrame[i] = microphone[(at + i) % loop];
        callFrame[i] = call[(at + i) % loop];
      }
      cleaner->process(micFrame, callFrame);
      benchmark::DoNotOptimize(micFrame);
    }
  }
  state.counters["audio_seconds"] = double(totalSamples) / 16000;
}
BENCHMARK(BM_MicrophoneCleaner)->ArgName("noise")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

// The audio thread's share: convert one 4095-frame 48 kHz stereo buffer,
// meter it and queue it (no file, so the queue's side is negligible).
void BM_ProcessMicBuffer(benchmark::State& state) {
  const auto& mic = signalsFor(0)->microphone;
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
