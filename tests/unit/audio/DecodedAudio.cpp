/*
 * Decodes the first audio stream of a file with FFmpeg into one channel of floats, then measures
 * how strongly given tones sound in it. decodeAudioFile opens the file, picks the best audio
 * stream and opens its decoder, then feeds it packet by packet, pulling each decoded frame into
 * the sample list. toneMagnitude runs a Goertzel filter over 100 ms blocks and averages the
 * results, toneBySecond applies it to each whole second, and waitForTonesAtEnd decodes a growing
 * file again and again until its last second carries every tone.
 */
#include "DecodedAudio.h"

#include "audio/ffmpeg/FFmpegHandles.h"
#include "support/Wait.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace velto::test {

std::expected<DecodedAudio, QString> decodeAudioFile(const QString& path, int channel) {
  // Starts null so avformat_open_input allocates the context itself.
  AVFormatContext* raw = nullptr;
  const QByteArray name = path.toUtf8();
  if (int result = avformat_open_input(&raw, name.constData(), nullptr, nullptr); result < 0)
    return std::unexpected(ffmpeg::errorText(result));
  // From here the context is held by ffmpeg::InputContext for every later return.
  ffmpeg::InputContext format(raw);
  if (int result = avformat_find_stream_info(format.get(), nullptr); result < 0)
    return std::unexpected(ffmpeg::errorText(result));
  const AVCodec* codec = nullptr;
  // The two -1 values let FFmpeg choose the stream on its own; it also sets codec to a decoder for
  // that stream.
  const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return std::unexpected(u"no audio stream"_s);
  ffmpeg::CodecContext decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar);
  if (int result = avcodec_open2(decoder.get(), codec, nullptr); result < 0)
    return std::unexpected(ffmpeg::errorText(result));

  DecodedAudio audio;
  audio.codec = QString::fromUtf8(codec->name);
  audio.container = QString::fromUtf8(format->iformat->name);
  audio.sampleRate = decoder->sample_rate;
  audio.channels = decoder->ch_layout.nb_channels;
  // The stream's duration is counted in its time_base: for example, 160000 at 1/16000 gives 10 s.
  // When the duration is unknown, statedEnd stays 0.
  if (const AVStream* audioStream = format->streams[stream]; audioStream->duration != AV_NOPTS_VALUE)
    audio.statedEnd = double(audioStream->duration) * av_q2d(audioStream->time_base);
  // Checked only after the metadata is filled in, before any decoding starts.
  if (channel < 0 || channel >= audio.channels) return std::unexpected(u"no channel %1"_s.arg(channel));
  ffmpeg::Packet packet(av_packet_alloc());
  ffmpeg::Frame frame(av_frame_alloc());
  // Takes every frame the decoder has ready; the receive call turns negative when it needs more
  // input or has reached the end.
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      const int count = frame->nb_samples;
      // Planar float keeps each channel in its own plane data[channel], read with stride 1. Packed
      // float interleaves all channels in data[0], read from offset channel with stride equal to
      // the channel count: for stereo channel 1, that is elements 1, 3, 5 and so on. Frames in any
      // other sample format add nothing to the samples.
      if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
        const bool packed = frame->format == AV_SAMPLE_FMT_FLT;
        const auto* data = reinterpret_cast<const float*>(frame->data[packed ? 0 : channel]) + (packed ? channel : 0);
        const int stride = packed ? frame->ch_layout.nb_channels : 1;
        for (int i = 0; i < count; ++i) audio.samples.push_back(data[i * stride]);
      }
      // Releases the frame's buffers so the same frame can take the next one.
      av_frame_unref(frame.get());
    }
  };
  // A file cut short (a killed recorder) ends in a read error; keep what decoded.
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    // Packets from other streams are skipped, and a packet the decoder rejects is not followed by
    // a drain.
    if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0) drain();
    av_packet_unref(packet.get());
  }
  // A null packet tells the decoder the input has ended, so the drain after it collects the frames
  // it was still holding.
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return audio;
}

namespace {

// Runs the Goertzel recurrence; the final expression is the squared DFT magnitude at that
// frequency. The max guards against a rounding result just below zero, and dividing by the sample
// count brings a sine of amplitude A to about A/2.
double goertzel(std::span<const float> samples, double sampleRate, double frequency) {
  if (samples.empty()) return 0;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
  double previous = 0, beforePrevious = 0;
  for (float sample : samples) {
    const double current = sample + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  return std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

}  // namespace

double toneMagnitude(std::span<const float> samples, double sampleRate, double frequency) {
  // A block is a tenth of a second, at least one sample: 1600 samples at 16 kHz. Fewer than two
  // blocks are measured as one window. A trailing partial block is dropped: with 4000 samples,
  // only blocks at 0 and 1600 count.
  const auto block = std::max<std::size_t>(1, std::size_t(sampleRate / 10));
  if (samples.size() < 2 * block) return goertzel(samples, sampleRate, frequency);
  double sum = 0;
  std::size_t blocks = 0;
  for (std::size_t at = 0; at + block <= samples.size(); at += block, ++blocks)
    sum += goertzel(samples.subspan(at, block), sampleRate, frequency);
  return sum / double(blocks);
}

std::vector<double> toneBySecond(const DecodedAudio& audio, double frequency) {
  std::vector<double> magnitudes;
  // With a sample rate of zero the result is empty, and a final partial second is left out.
  const auto second = std::size_t(audio.sampleRate);
  for (std::size_t at = 0; second > 0 && at + second <= audio.samples.size(); at += second)
    magnitudes.push_back(toneMagnitude(std::span(audio.samples).subspan(at, second), audio.sampleRate, frequency));
  return magnitudes;
}

bool waitForTonesAtEnd(const QString& path, std::initializer_list<double> frequencies, std::chrono::milliseconds timeout) {
  const QDeadlineTimer deadline(timeout);
  // Each pass first runs the event loop for 500 ms so the recorder can write, then decodes the
  // whole file afresh. A failed decode or less than one second of audio simply waits for the next
  // pass.
  while (!deadline.hasExpired()) {
    spinEventLoop(std::chrono::milliseconds(500));
    const auto sofar = decodeAudioFile(path);
    if (!sofar || sofar->samples.size() < std::size_t(sofar->sampleRate)) continue;
    const auto lastSecond = std::span(sofar->samples).last(std::size_t(sofar->sampleRate));
    // The test tones (-12 dBFS) come back at 0.06 to 0.25 depending on the server.
    if (std::ranges::all_of(frequencies, [&](double f) { return toneMagnitude(lastSecond, sofar->sampleRate, f) > 0.02; }))
      return true;
  }
  // Reached once the deadline passes; every check comes after a 500 ms wait.
  return false;
}

}  // namespace velto::test
