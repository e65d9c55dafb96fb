#pragma once

#include "audio/AudioPlatform.h"
#include "audio/ffmpeg/FFmpegHandles.h"

#include <QString>

namespace velto {

// The recording file: FFmpeg's "aac" encoder at 16000 Hz, mono, 32 kbit/s in
// an MP4 (.m4a) container.
//
// The file is written as a fragmented MP4 (an empty moov up front, then one
// self-contained fragment every half second, each flushed to the file at
// once). A plain MP4 keeps its index in memory until the end, so a process
// that dies mid-recording would leave nothing decodable; this way a kill at
// any moment loses at most the half second not yet in a fragment (beside the
// half second the mix holds back for late deliveries). Half-second fragments
// cost 2.5 % in file size against whole seconds.
//
// Samples gather for a whole fragment before the encoder runs over them and
// the fragment is cut: half a second at a time costs far less than a few frames at
// every delivery, which is most of what recording costs.
class AacFileWriter final : public AudioFileWriter {
 public:
  static constexpr int bitRate = 32000;
  static constexpr int fragmentSamples = 8000;  // half a second

  // Creates the file at once.
  static std::expected<std::unique_ptr<AacFileWriter>, PlatformError> create(const QString& path);
  ~AacFileWriter() override;  // finishes the file

  // Encodes in encoder-sized frames and cuts a fragment once a fragment's
  // samples have gathered; a remainder waits in the FIFO. After a failed file
  // write every later write fails too and the file keeps what was written
  // before (the usual cause is a full disk).
  std::expected<void, PlatformError> write(std::span<const float> samples) override;

  // Encodes what is left, writes the end of the file and closes it.
  // Called by the destructor when not called before.
  std::expected<void, PlatformError> finish();

 private:
  AacFileWriter() = default;
  std::expected<void, PlatformError> encode(AVFrame* frame);
  std::expected<void, PlatformError> encodeWholeFrames();
  void cutFragment();
  std::expected<void, PlatformError> encodeFromFifo(int samples);

  ffmpeg::OutputContext m_format;
  ffmpeg::CodecContext m_codec;
  ffmpeg::AudioFifo m_fifo;
  ffmpeg::Frame m_frame;
  ffmpeg::Packet m_packet;
  AVStream* m_stream = nullptr;
  int64_t m_nextPts = 0;
  bool m_finished = true;  // until create() has set everything up
  int m_failure = 0;  // the first file error; later writes report it again
};

}  // namespace velto
